import { get, writable } from 'svelte/store';
import {
	fetchNotifications,
	invokeCommand,
	isDesktopShell,
	markAllNotificationsRead,
	markNotificationRead,
	type NotificationItem
} from '$lib/api';
import { alertTwoTone } from '$lib/services/sounds';

/** The back office's notifications in the header's bell. */
export interface BellNotification extends NotificationItem {
	pid?: string;
	title?: string;
	message?: string;
	notification_type?: string;
	is_read?: boolean | null;
	created_at?: string;
}

export interface BellState {
	open: boolean;
	notifications: BellNotification[];
	unreadCount: number;
	/** False until the first successful poll: what is there at start raises no alarm. */
	primed: boolean;
}

export const BELL_POLL_MS = 20000;
export const BELL_LIMIT = 20;

const initial = (): BellState => ({ open: false, notifications: [], unreadCount: 0, primed: false });
const state = writable<BellState>(initial());

let seen = new Set<string>();
/** Polls may overlap (the timer, an opened panel): only the newest answer is shown. */
let pollsStarted = 0;
let newestApplied = 0;

const isUnread = (n: BellNotification) => n.is_read === false;

export function badgeText(count: number): string {
	return count > 99 ? '99+' : String(count);
}

/** "HH:MM" in the shop's time; the back office writes UTC. */
export function notificationTime(createdAt: unknown): string {
	if (typeof createdAt !== 'string' || createdAt === '') return '';
	// SQLite's "YYYY-MM-DD HH:MM:SS" carries no zone: it is UTC as well.
	const text = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2})?$/.test(createdAt)
		? createdAt.replace(' ', 'T') + 'Z'
		: createdAt;
	const when = new Date(text);
	if (Number.isNaN(when.getTime())) return '';
	return new Intl.DateTimeFormat('hu-HU', {
		hour: '2-digit',
		minute: '2-digit',
		hour12: false,
		timeZone: 'Europe/Budapest'
	}).format(when);
}

/** One operating-system notification; every failure is swallowed. */
export async function raiseSystemNotification(title: string, body: string): Promise<void> {
	try {
		if (isDesktopShell()) {
			let granted = (await invokeCommand('plugin:notification|is_permission_granted')) === true;
			if (!granted) {
				granted = (await invokeCommand('plugin:notification|request_permission')) === 'granted';
			}
			if (granted) {
				await invokeCommand('plugin:notification|notify', { options: { title, body } });
				return;
			}
		}
		if (typeof Notification !== 'undefined' && Notification.permission === 'granted') {
			new Notification(title, { body, icon: '/logo.png' });
		}
	} catch {
		// A missing notification is no reason to bother the cashier.
	}
}

export async function pollNotifications(): Promise<void> {
	const ticket = ++pollsStarted;
	let page;
	try {
		page = await fetchNotifications(false, BELL_LIMIT);
	} catch {
		return;
	}
	if (ticket < newestApplied) return;
	newestApplied = ticket;
	const notifications = page.notifications as BellNotification[];
	const before = get(state);
	if (before.primed) {
		const fresh = notifications.filter((n) => isUnread(n) && !seen.has(String(n.pid)));
		if (fresh.length > 0) {
			alertTwoTone();
			void raiseSystemNotification(String(fresh[0].title ?? ''), String(fresh[0].message ?? ''));
		}
	}
	seen = new Set(notifications.map((n) => String(n.pid)));
	state.update((s) => ({ ...s, notifications, unreadCount: page.unread_count, primed: true }));
}

export function toggleBell(): void {
	const open = !get(state).open;
	state.update((s) => ({ ...s, open }));
	if (open) void pollNotifications();
}

export function closeBell(): void {
	if (get(state).open) state.update((s) => ({ ...s, open: false }));
}

/**
 * Marks the notification read (an unread one only), closes the panel and
 * answers where to go: the web orders, the repairs, or nowhere.
 */
export async function openNotification(item: BellNotification): Promise<string | null> {
	if (isUnread(item) && item.pid !== undefined) {
		try {
			await markNotificationRead(String(item.pid));
			state.update((s) => ({
				...s,
				notifications: s.notifications.map((n) => (n.pid === item.pid ? { ...n, is_read: true } : n)),
				unreadCount: Math.max(0, s.unreadCount - 1)
			}));
		} catch (error) {
			console.warn('[bell] marking a notification read failed:', error);
		}
	}
	closeBell();
	if (item.notification_type === 'new_order') return '/web-orders';
	if (item.notification_type === 'new_repair') return '/repairs';
	return null;
}

export async function markAllRead(): Promise<void> {
	try {
		await markAllNotificationsRead();
		state.update((s) => ({
			...s,
			notifications: s.notifications.map((n) => ({ ...n, is_read: true })),
			unreadCount: 0
		}));
	} catch (error) {
		console.warn('[bell] marking every notification read failed:', error);
	}
}

export const bell = {
	subscribe: state.subscribe,
	current: () => get(state),
	/** Back to the start state; for tests. */
	reset(): void {
		seen = new Set();
		pollsStarted = 0;
		newestApplied = 0;
		state.set(initial());
	}
};
