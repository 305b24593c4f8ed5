import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';

const goto = vi.fn(async () => {});
vi.mock('$app/navigation', () => ({ goto: (...args: unknown[]) => goto(...(args as [])) }));

import LoginPage from '../routes/login/+page.svelte';
import { auth } from '$lib/stores/auth';

const STAFF = [
	{ pid: 'aaaaaaaa-1111', name: 'Kovács Anna', role: 'manager' },
	{ pid: 'bbbbbbbb-2222', name: '  éva  ', role: 'pultos' },
	{ pid: 'cccccccc-3333dddd' }
];

function backend(overrides: { staff?: () => unknown; login?: (args: Record<string, unknown>) => unknown } = {}) {
	return installBridge((name, args) => {
		if (name === 'fetch_staff') return (overrides.staff ?? (() => STAFF))();
		if (name === 'pin_login') {
			if (overrides.login) return overrides.login(args);
			if (args.pin === '1234') return { token: 't', user: { name: 'Kovács Anna' } };
			throw 'Hibás PIN-kód';
		}
		throw `unexpected command ${name}`;
	});
}

async function press(...keys: string[]) {
	for (const key of keys) await fireEvent.click(screen.getByTestId(`pin-key-${key}`));
}

const dots = () => Number(screen.getByTestId('pin-dots').getAttribute('data-length'));

beforeEach(() => {
	auth.reset();
	goto.mockClear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
});

describe('sign-in screen', () => {
	it('lists the staff with initials, names and role labels', async () => {
		backend();
		render(LoginPage);
		expect(screen.getByText('Betöltés...')).toBeTruthy();
		const items = await screen.findAllByTestId('staff-item');
		expect(screen.getByText('Válassza ki a dolgozót')).toBeTruthy();
		expect(items.map((i) => i.querySelector('.avatar')?.textContent)).toEqual(['K', 'É', '?']);
		expect(items.map((i) => i.querySelector('.name')?.textContent)).toEqual(['Kovács Anna', '  éva  ', 'cccccccc']);
		expect(items.map((i) => i.querySelector('.role')?.textContent ?? null)).toEqual(['Menedzser', 'pultos', null]);
	});

	it.each([
		['an empty list', () => [], null],
		['an object instead of a list', () => ({ detail: 'x' }), null],
		['a failed load', () => { throw 'Kapcsolódási hiba: connection refused'; }, 'Kapcsolódási hiba: connection refused']
	])('shows the load failure for %s', async (_case, staff, error) => {
		backend({ staff });
		render(LoginPage);
		expect(await screen.findByText('Nem sikerült betölteni a dolgozókat.')).toBeTruthy();
		expect(screen.queryByTestId('login-error')?.textContent ?? null).toBe(error);
	});

	it('takes at most 8 digits from the pad and enables the button from 4', async () => {
		backend();
		render(LoginPage);
		await fireEvent.click((await screen.findAllByTestId('staff-item'))[0]);
		const submit = screen.getByTestId('login-submit') as HTMLButtonElement;
		await press('1', '2', '3');
		expect(submit.disabled).toBe(true);
		await press('4');
		expect(submit.disabled).toBe(false);
		await press('5', '6', '7', '8', '9');
		expect(dots()).toBe(8);
		await press('backspace');
		expect(dots()).toBe(7);
		await press('clear');
		expect(dots()).toBe(0);
	});

	it('the key named "Törlés" takes back one digit and "C" empties the PIN', async () => {
		backend();
		render(LoginPage);
		await fireEvent.click((await screen.findAllByTestId('staff-item'))[0]);
		await press('1', '2', '3', '4', '5');
		await fireEvent.click(screen.getByRole('button', { name: 'Törlés' }));
		expect(dots()).toBe(4);
		await fireEvent.click(screen.getByRole('button', { name: 'C' }));
		expect(dots()).toBe(0);
	});

	it('pad keys never take the focus, so the keyboard cannot type a digit again', async () => {
		backend();
		render(LoginPage);
		await fireEvent.click((await screen.findAllByTestId('staff-item'))[0]);
		const keys = Array.from(screen.getByTestId('pin-pad').querySelectorAll('button'));
		expect(keys).toHaveLength(12);
		for (const key of keys) {
			expect(key.tabIndex).toBe(-1);
			// A pressed mouse button would otherwise move the focus onto the key.
			expect(key.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }))).toBe(false);
		}
		await press('1', '2', '3', '4');
		expect(document.activeElement === document.body || document.activeElement === null).toBe(true);
		await fireEvent.keyDown(document.body, { key: 'Enter' });
		await fireEvent.keyDown(document.body, { key: ' ' });
		expect(dots()).toBe(4);
	});

	it('a wrong PIN shows the backend text, empties the PIN and keeps the member; C keeps the error, Módosítás clears it', async () => {
		const invoke = backend();
		render(LoginPage);
		await fireEvent.click((await screen.findAllByTestId('staff-item'))[1]);
		await press('9', '9', '9', '9');
		await fireEvent.click(screen.getByTestId('login-submit'));
		expect((await screen.findByTestId('login-error')).textContent).toBe('Hibás PIN-kód');
		expect(invoke).toHaveBeenCalledWith('pin_login', { userPid: 'bbbbbbbb-2222', pin: '9999' }, undefined);
		expect(dots()).toBe(0);
		expect(screen.getByTestId('selected-staff').textContent).toContain('éva');
		expect(get(auth).isAuthenticated).toBe(false);
		expect(goto).not.toHaveBeenCalled();

		await press('1', 'clear');
		expect(screen.getByTestId('login-error').textContent).toBe('Hibás PIN-kód');
		await fireEvent.click(screen.getByTestId('change-staff'));
		expect(screen.queryByTestId('login-error')).toBeNull();
		expect(screen.getAllByTestId('staff-item')).toHaveLength(3);
	});

	it('a right PIN signs in with the member name and opens the sale screen', async () => {
		let release!: () => void;
		backend({
			login: () => new Promise((resolve) => (release = () => resolve({ token: 't' })))
		});
		render(LoginPage);
		await fireEvent.click((await screen.findAllByTestId('staff-item'))[0]);
		await press('1', '2', '3', '4');
		await fireEvent.click(screen.getByTestId('login-submit'));
		const submit = screen.getByTestId('login-submit') as HTMLButtonElement;
		expect(submit.textContent?.trim()).toBe('Belépés...');
		expect(submit.disabled).toBe(true);
		release();
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/'));
		expect(get(auth)).toEqual({ cashierName: 'Kovács Anna', isAuthenticated: true, ready: true });
	});

	it('a member without a name keeps the current cashier name', async () => {
		backend({ login: () => ({ token: 't' }) });
		auth.markLoggedIn('Előző');
		render(LoginPage);
		await fireEvent.click((await screen.findAllByTestId('staff-item'))[2]);
		await press('0', '0', '0', '0');
		await fireEvent.click(screen.getByTestId('login-submit'));
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/'));
		expect(get(auth).cashierName).toBe('Előző');
	});
});
