import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';

import * as authModule from '$lib/stores/auth';

type AuthModule = typeof authModule;

async function freshAuth(): Promise<AuthModule> {
	authModule.auth.reset();
	return authModule;
}

/** A bridge answering settings from a table; a function value answers asynchronously. */
function bridgeWith(settings: Record<string, unknown>, other: Record<string, () => unknown> = {}) {
	return installBridge((name, args) => {
		if (name === 'get_setting') {
			const value = settings[String(args.key)];
			if (value instanceof Error) throw value.message;
			if (typeof value === 'function') return value();
			return value ?? null;
		}
		if (name === 'save_setting') {
			const value = settings.__saveFails;
			if (value) throw String(value);
			return null;
		}
		if (other[name]) return other[name]();
		throw `unexpected command ${name}`;
	});
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => {
	removeBridge();
	vi.useRealTimers();
});

describe('auth start state', () => {
	it('is not ready, signed out, with the default name', async () => {
		const { auth } = await freshAuth();
		expect(get(auth)).toEqual({ cashierName: 'Pénztáros', isAuthenticated: false, ready: false });
	});
});

describe('auth.refresh', () => {
	it.each([
		['a token and a name', { backend_token: 'tok', cashier_name: 'Kovács Anna' }, true, 'Kovács Anna'],
		['no token', { cashier_name: 'Kovács Anna' }, false, 'Kovács Anna'],
		['an empty token counts as signed out', { backend_token: '', cashier_name: 'Anna' }, false, 'Anna'],
		['a blank name falls back', { backend_token: 'tok', cashier_name: '   ' }, true, 'Pénztáros'],
		['a padded name is kept as stored', { backend_token: 'tok', cashier_name: '  Anna ' }, true, '  Anna '],
		['a failing name read falls back', { backend_token: 'tok', cashier_name: new Error('locked') }, true, 'Pénztáros']
	])('%s', async (_case, settings, signedIn, name) => {
		bridgeWith(settings);
		const { auth } = await freshAuth();
		await auth.refresh();
		expect(get(auth)).toEqual({ cashierName: name, isAuthenticated: signedIn, ready: true });
	});

	it('becomes ready and stays signed out when the token read fails', async () => {
		bridgeWith({ backend_token: new Error('keychain refused'), cashier_name: 'Anna' });
		const { auth } = await freshAuth();
		await auth.refresh();
		expect(get(auth)).toEqual({ cashierName: 'Pénztáros', isAuthenticated: false, ready: true });
		expect(console.error).toHaveBeenCalled();
	});

	it('gives up after 5 s and ignores a token that arrives later', async () => {
		vi.useFakeTimers();
		let answer!: (value: string) => void;
		bridgeWith({
			backend_token: () => new Promise<string>((resolve) => (answer = resolve)),
			cashier_name: 'Anna'
		});
		const { auth } = await freshAuth();
		const done = auth.refresh();
		await vi.advanceTimersByTimeAsync(4999);
		expect(get(auth).ready).toBe(false);
		await vi.advanceTimersByTimeAsync(1);
		await done;
		expect(get(auth)).toEqual({ cashierName: 'Pénztáros', isAuthenticated: false, ready: true });

		answer('late-token');
		await vi.advanceTimersByTimeAsync(10);
		expect(get(auth)).toEqual({ cashierName: 'Pénztáros', isAuthenticated: false, ready: true });
	});

	it('takes a token that answers just within the 5 s', async () => {
		vi.useFakeTimers();
		bridgeWith({
			backend_token: () => new Promise((resolve) => setTimeout(() => resolve('tok'), 4990)),
			cashier_name: 'Anna'
		});
		const { auth } = await freshAuth();
		const done = auth.refresh();
		await vi.advanceTimersByTimeAsync(5000);
		await done;
		expect(get(auth)).toEqual({ cashierName: 'Anna', isAuthenticated: true, ready: true });
	});

	it('does not let a sign-in made after a time-out be undone by the late read', async () => {
		vi.useFakeTimers();
		let answer!: (value: string | null) => void;
		bridgeWith({ backend_token: () => new Promise((resolve) => (answer = resolve)) });
		const { auth } = await freshAuth();
		const done = auth.refresh();
		await vi.advanceTimersByTimeAsync(5000);
		await done;
		auth.markLoggedIn('Szabó Péter');
		answer(null);
		await vi.advanceTimersByTimeAsync(10);
		expect(get(auth)).toEqual({ cashierName: 'Szabó Péter', isAuthenticated: true, ready: true });
	});
});

describe('auth operations', () => {
	it.each([
		['a name', 'Tóth Eszter', 'Tóth Eszter'],
		['a padded name, untrimmed', ' Eszter ', ' Eszter '],
		['a blank name keeps the previous one', '  ', 'Pénztáros'],
		['no name keeps the previous one', undefined, 'Pénztáros']
	])('markLoggedIn with %s', async (_case, name, shown) => {
		const { auth } = await freshAuth();
		auth.markLoggedIn(name);
		expect(get(auth)).toEqual({ cashierName: shown, isAuthenticated: true, ready: true });
	});

	it('logout signs out and keeps the name, also when the command fails', async () => {
		for (const fails of [false, true]) {
			const invoke = bridgeWith({}, {
				cashier_logout: () => {
					if (fails) throw 'database is locked';
					return null;
				}
			});
			const { auth } = await freshAuth();
			auth.markLoggedIn('Anna');
			await auth.logout();
			expect(invoke).toHaveBeenCalledWith('cashier_logout', {}, undefined);
			expect(get(auth)).toEqual({ cashierName: 'Anna', isAuthenticated: false, ready: true });
		}
	});

	it('setCashierName stores the name and shows it; a failed save changes nothing', async () => {
		const invoke = bridgeWith({});
		const { auth } = await freshAuth();
		await auth.setCashierName('Új Név');
		expect(invoke).toHaveBeenCalledWith('save_setting', { key: 'cashier_name', value: 'Új Név' }, undefined);
		expect(get(auth).cashierName).toBe('Új Név');

		bridgeWith({ __saveFails: 'disk full' });
		await expect(auth.setCashierName('Másik')).rejects.toBe('disk full');
		expect(get(auth).cashierName).toBe('Új Név');
	});

	it('loadCashierName reloads the stored name', async () => {
		bridgeWith({ cashier_name: 'Kiss Béla' });
		const { auth } = await freshAuth();
		await auth.loadCashierName();
		expect(get(auth)).toMatchObject({ cashierName: 'Kiss Béla', isAuthenticated: false, ready: false });
	});
});
