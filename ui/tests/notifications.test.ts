import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';

const goto = vi.hoisted(() => vi.fn(async () => {}));
vi.mock('$app/navigation', () => ({ goto }));
vi.mock('$lib/services/sounds', () => ({ alertTwoTone: vi.fn(), scanBeep: vi.fn() }));

import { installBridge, removeBridge } from './bridge';
import { alertTwoTone } from '$lib/services/sounds';
import NotificationBell from '$lib/components/NotificationBell.svelte';
import { pressBesidePanel } from './fixtures/pressBeside';
import {
	badgeText,
	bell,
	markAllRead,
	notificationTime,
	openNotification,
	pollNotifications,
	raiseSystemNotification,
	type BellNotification
} from '$lib/stores/notifications';

const note = (pid: string, type: string, is_read: boolean, title = `Cím ${pid}`): BellNotification => ({
	pid,
	title,
	message: `Üzenet ${pid}`,
	notification_type: type,
	is_read,
	created_at: '2026-12-16T18:42:12+00:00'
});

/** A back office whose notification list the test changes between polls. */
function backOffice(initial: BellNotification[], extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
	let list = initial;
	const invoke = installBridge((name, args) => {
		if (extra[name]) return extra[name](args);
		switch (name) {
			case 'fetch_notifications':
				return { notifications: list, unread_count: list.filter((n) => n.is_read === false).length };
			case 'mark_notification_read':
				list = list.map((n) => (n.pid === args.pid ? { ...n, is_read: true } : n));
				return list.find((n) => n.pid === args.pid);
			case 'mark_all_notifications_read':
				list = list.map((n) => ({ ...n, is_read: true }));
				return { updated: 1 };
			case 'plugin:notification|is_permission_granted':
				return true;
			case 'plugin:notification|notify':
				return null;
			case 'get_setting':
				return null;
		}
		throw `unexpected command ${name}`;
	});
	return {
		invoke,
		set: (next: BellNotification[]) => (list = next),
		calls: (name: string) => invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a)
	};
}

beforeEach(() => {
	bell.reset();
	goto.mockClear();
	vi.mocked(alertTwoTone).mockClear();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	cleanup();
	removeBridge();
	vi.useRealTimers();
});

describe('bell poll', () => {
	it('asks for 20, all of them, and takes the count from the answer', async () => {
		const bo = backOffice([note('a', 'new_order', false), note('b', 'system', true)]);
		await pollNotifications();
		expect(bo.calls('fetch_notifications')).toEqual([{ unreadOnly: false, limit: 20 }]);
		expect(bell.current()).toMatchObject({ unreadCount: 1, primed: true });
		expect(bell.current().notifications.map((n) => n.pid)).toEqual(['a', 'b']);
	});

	it('unread ones present at start only prime the bell; new ones later give one tone and one notification', async () => {
		const bo = backOffice([note('a', 'new_order', false)]);
		await pollNotifications();
		expect(alertTwoTone).not.toHaveBeenCalled();
		expect(bo.calls('plugin:notification|notify')).toEqual([]);

		bo.set([
			note('d', 'new_repair', false, 'Első új'),
			note('c', 'new_order', false, 'Második új'),
			note('b', 'system', false, 'Harmadik új'),
			note('a', 'new_order', false)
		]);
		await pollNotifications();
		expect(alertTwoTone).toHaveBeenCalledTimes(1);
		await waitFor(() =>
			expect(bo.calls('plugin:notification|notify')).toEqual([{ options: { title: 'Első új', body: 'Üzenet d' } }])
		);
		expect(bell.current().unreadCount).toBe(4);

		// Nothing new: silence.
		await pollNotifications();
		expect(alertTwoTone).toHaveBeenCalledTimes(1);
	});

	it('a new but already read notification raises nothing', async () => {
		const bo = backOffice([]);
		await pollNotifications();
		bo.set([note('x', 'system', true)]);
		await pollNotifications();
		expect(alertTwoTone).not.toHaveBeenCalled();
	});

	it('a failing poll keeps what the bell showed and does not prime it', async () => {
		let fail = true;
		backOffice([note('a', 'new_order', false)], {
			fetch_notifications: () => {
				if (fail) throw 'Ez a kassza nincs beállítva';
				return { notifications: [note('a', 'new_order', false)], unread_count: 1 };
			}
		});
		await pollNotifications();
		expect(bell.current()).toMatchObject({ primed: false, unreadCount: 0, notifications: [] });
		fail = false;
		await pollNotifications();
		expect(alertTwoTone).not.toHaveBeenCalled();
		expect(bell.current().unreadCount).toBe(1);
	});

	it('an answer that is a bare list is counted by its unread entries', async () => {
		backOffice([], { fetch_notifications: () => [note('a', 'x', false), note('b', 'x', false), note('c', 'x', true)] });
		await pollNotifications();
		expect(bell.current().unreadCount).toBe(2);
	});
});

describe('acknowledging', () => {
	it('an unread order is marked read, the count drops and the web orders open', async () => {
		const bo = backOffice([note('a', 'new_order', false), note('b', 'new_repair', false)]);
		await pollNotifications();
		expect(await openNotification(bell.current().notifications[0])).toBe('/web-orders');
		expect(bo.calls('mark_notification_read')).toEqual([{ pid: 'a' }]);
		expect(bell.current().unreadCount).toBe(1);
		expect(bell.current().notifications[0].is_read).toBe(true);
	});

	it('an already read repair sends nothing and goes to the repairs', async () => {
		const bo = backOffice([note('r', 'new_repair', true)]);
		await pollNotifications();
		expect(await openNotification(bell.current().notifications[0])).toBe('/repairs');
		expect(bo.calls('mark_notification_read')).toEqual([]);
	});

	it('another type stays; a failed mark leaves the count', async () => {
		backOffice([note('s', 'system', false)], {
			mark_notification_read: () => {
				throw 'Olvasottnak jelölés sikertelen (500 Internal Server Error): ';
			}
		});
		await pollNotifications();
		expect(await openNotification(bell.current().notifications[0])).toBeNull();
		expect(bell.current().unreadCount).toBe(1);
	});

	it('the count never goes below zero', async () => {
		backOffice([], { fetch_notifications: () => ({ notifications: [note('a', 'x', false)], unread_count: 0 }) });
		await pollNotifications();
		await openNotification(bell.current().notifications[0]);
		expect(bell.current().unreadCount).toBe(0);
	});

	it('"Mind olvasott" marks every entry read and zeroes the count', async () => {
		const bo = backOffice([note('a', 'x', false), note('b', 'x', false)]);
		await pollNotifications();
		await markAllRead();
		expect(bo.calls('mark_all_notifications_read')).toHaveLength(1);
		expect(bell.current().unreadCount).toBe(0);
		expect(bell.current().notifications.every((n) => n.is_read === true)).toBe(true);
	});
});

describe('system notification', () => {
	it('asks for permission when it is not granted yet', async () => {
		const bo = backOffice([], {
			'plugin:notification|is_permission_granted': () => false,
			'plugin:notification|request_permission': () => 'granted'
		});
		await raiseSystemNotification('Új web rendelés', 'WEB-1');
		expect(bo.calls('plugin:notification|notify')).toEqual([{ options: { title: 'Új web rendelés', body: 'WEB-1' } }]);
	});

	it('a refused permission or a failing plug-in is silent', async () => {
		const bo = backOffice([], {
			'plugin:notification|is_permission_granted': () => false,
			'plugin:notification|request_permission': () => 'denied'
		});
		await expect(raiseSystemNotification('a', 'b')).resolves.toBeUndefined();
		expect(bo.calls('plugin:notification|notify')).toEqual([]);
		backOffice([], {
			'plugin:notification|is_permission_granted': () => {
				throw 'Command not allowed';
			}
		});
		await expect(raiseSystemNotification('a', 'b')).resolves.toBeUndefined();
	});
});

describe('bell in the header', () => {
	it.each([
		[0, null],
		[7, '7'],
		[99, '99'],
		[150, '99+']
	])('an unread count of %i shows %s', (count, text) => {
		expect(count > 0 ? badgeText(count) : null).toBe(text);
	});

	it('shows the count, opens its list, and a click marks the row read and navigates', async () => {
		const bo = backOffice([note('a', 'new_order', false, 'Új web rendelés'), note('b', 'system', true)]);
		render(NotificationBell);
		const badge = await screen.findByTestId('bell-badge');
		expect(badge.textContent).toBe('1');
		expect(screen.getByTestId('bell-button').getAttribute('title')).toBe('Értesítések');

		await fireEvent.click(screen.getByTestId('bell-button'));
		expect(screen.getByTestId('bell-new-count').textContent).toBe('1 új');
		const rows = screen.getAllByTestId('bell-item');
		expect(rows.map((r) => r.getAttribute('data-read'))).toEqual(['false', 'true']);
		expect(rows[0].textContent).toContain('Új web rendelés');
		expect(rows[0].textContent).toContain(notificationTime('2026-12-16T18:42:12+00:00'));
		// Opening polls again.
		await waitFor(() => expect(bo.calls('fetch_notifications').length).toBe(2));

		await fireEvent.click(rows[0]);
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/web-orders'));
		expect(screen.queryByTestId('bell-panel')).toBeNull();
		expect(screen.queryByTestId('bell-badge')).toBeNull();
	});

	it('an empty list says so; a click outside closes the panel, one inside does not', async () => {
		backOffice([]);
		render(NotificationBell);
		await fireEvent.click(screen.getByTestId('bell-button'));
		expect(screen.getByTestId('bell-empty').textContent).toBe('Nincs új értesítés');
		await fireEvent.click(screen.getByTestId('bell-panel'));
		expect(screen.getByTestId('bell-panel')).toBeTruthy();
		await fireEvent.click(document.body);
		expect(screen.queryByTestId('bell-panel')).toBeNull();
	});

	it('a press beside the open panel closes it and presses nothing beneath; the next press reaches the screen', async () => {
		backOffice([note('a', 'new_order', false)]);
		await pressBesidePanel({ whole: false, opener: 'bell-button', panel: 'bell-panel', layer: 'bell-beside' });
	});

	it('"Mind olvasott" in the panel clears the badge', async () => {
		backOffice([note('a', 'x', false), note('b', 'x', false)]);
		render(NotificationBell);
		await screen.findByTestId('bell-badge');
		await fireEvent.click(screen.getByTestId('bell-button'));
		await fireEvent.click(screen.getByTestId('bell-mark-all'));
		await waitFor(() => expect(screen.queryByTestId('bell-badge')).toBeNull());
		expect(screen.queryByTestId('bell-mark-all')).toBeNull();
	});

	it('polls every 20 seconds', async () => {
		vi.useFakeTimers();
		const bo = backOffice([]);
		render(NotificationBell);
		await vi.advanceTimersByTimeAsync(40000);
		expect(bo.calls('fetch_notifications')).toHaveLength(3);
	});
});

describe('notification time', () => {
	it.each([
		['2026-12-16T18:42:12+00:00', '19:42'],
		['2026-07-01 06:05:00', '08:05'],
		['', ''],
		['tegnap', '']
	])('%s → %s', (at, shown) => {
		expect(notificationTime(at)).toBe(shown);
	});
});
