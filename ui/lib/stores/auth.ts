import { get, writable } from 'svelte/store';
import { cashierLogout, getSetting, saveSetting } from '$lib/api';

export interface AuthState {
	cashierName: string;
	isAuthenticated: boolean;
	/** The first refresh has ended, with or without success. */
	ready: boolean;
}

export const DEFAULT_CASHIER_NAME = 'Pénztáros';

/** A keychain prompt or a stuck backend must not keep the till on its boot screen. */
export const AUTH_READ_TIMEOUT_MS = 5000;

const initial = (): AuthState => ({
	cashierName: DEFAULT_CASHIER_NAME,
	isAuthenticated: false,
	ready: false
});

const state = writable<AuthState>(initial());

function isNonBlankText(value: unknown): value is string {
	return typeof value === 'string' && value.trim() !== '';
}

async function readCashierName(): Promise<string> {
	try {
		const stored = await getSetting('cashier_name');
		return isNonBlankText(stored) ? stored : DEFAULT_CASHIER_NAME;
	} catch {
		return DEFAULT_CASHIER_NAME;
	}
}

function readTokenWithin(ms: number): Promise<string | null> {
	return new Promise((resolve, reject) => {
		const timer = setTimeout(
			() => reject(new Error(`reading backend_token took longer than ${ms} ms`)),
			ms
		);
		getSetting('backend_token').then(
			(value) => {
				clearTimeout(timer);
				resolve(value);
			},
			(error) => {
				clearTimeout(timer);
				reject(error);
			}
		);
	});
}

async function refresh(): Promise<void> {
	let token: string | null;
	try {
		token = await readTokenWithin(AUTH_READ_TIMEOUT_MS);
	} catch (error) {
		// A read that answers after the time-out is dropped: the till already went
		// on signed out, and signing it in behind the cashier's back would be worse.
		console.error('Auth refresh failed:', error);
		state.update((s) => ({ ...s, ready: true }));
		return;
	}
	const cashierName = await readCashierName();
	state.set({
		cashierName,
		isAuthenticated: typeof token === 'string' && token !== '',
		ready: true
	});
}

async function loadCashierName(): Promise<void> {
	const cashierName = await readCashierName();
	state.update((s) => ({ ...s, cashierName }));
}

async function setCashierName(name: string): Promise<void> {
	await saveSetting('cashier_name', name);
	state.update((s) => ({ ...s, cashierName: name }));
}

function markLoggedIn(name?: string | null): void {
	state.update((s) => ({
		cashierName: isNonBlankText(name) ? name : s.cashierName,
		isAuthenticated: true,
		ready: true
	}));
}

async function logout(): Promise<void> {
	try {
		await cashierLogout();
	} catch (error) {
		console.error('Cashier logout failed:', error);
	}
	state.update((s) => ({ ...s, isAuthenticated: false }));
}

export const auth = {
	subscribe: state.subscribe,
	refresh,
	loadCashierName,
	setCashierName,
	markLoggedIn,
	logout,
	/** Back to the start-up state; for tests. */
	reset: () => state.set(initial()),
	current: () => get(state)
};
