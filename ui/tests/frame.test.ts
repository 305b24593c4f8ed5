import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';

const location = vi.hoisted(() => ({ url: new URL('http://localhost/') }));
const goto = vi.hoisted(() => vi.fn(async () => {}));
vi.mock('$app/state', () => ({ page: location }));
// As the router does: every callback registered runs after each navigation.
const navigated = vi.hoisted(() => ({ callbacks: [] as (() => void)[] }));
const afterNavigate = vi.hoisted(() => vi.fn((callback: () => void) => void navigated.callbacks.push(callback)));
vi.mock('$app/navigation', () => ({ goto, afterNavigate }));

import Layout from '../routes/+layout.svelte';
import AppHeader from '$lib/components/AppHeader.svelte';
import { pressBesidePanel } from './fixtures/pressBeside';
import { auth } from '$lib/stores/auth';
import { shift } from '$lib/stores/shift';
import { isAboutOpen } from '$lib/stores/about';
import { activePrintDocument } from '$lib/stores/printDocument';
import { openKeyboard, virtualKeyboardStore } from '$lib/keyboard/store';
import { confirmDialog } from '$lib/services/dialog';
import { pendingPayments, resetLedger } from '$lib/restaurant/ledger';

function at(path: string) {
	location.url = new URL(`http://localhost${path}`);
}

function backend(settings: Record<string, string>, activeShift: unknown = null) {
	return installBridge((name, args) => {
		switch (name) {
			case 'get_setting':
				return settings[String(args.key)] ?? null;
			case 'save_setting':
				return null;
			case 'get_active_shift':
				return activeShift;
			case 'get_pending_sync_count':
				return 0;
			case 'cashier_logout':
				return null;
		}
		throw `unexpected command ${name}`;
	});
}

const screenSnippet = createRawSnippet(() => ({ render: () => '<p data-testid="screen">képernyő</p>' }));

beforeEach(() => {
	auth.reset();
	shift.reset();
	isAboutOpen.set(false);
	activePrintDocument.set(null);
	goto.mockClear();
	// Each test is a new start of the program: the kept payments are read again.
	resetLedger();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
});

describe('route gate', () => {
	it('signed out on /stock: boot screen, then the sign-in screen', async () => {
		at('/stock');
		backend({});
		render(Layout, { children: screenSnippet });
		expect(screen.getByTestId('boot-screen').textContent).toContain('POS inicializálása...');
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/login'));
		expect(screen.queryByTestId('screen')).toBeNull();
	});

	it('signed out on /web-orders: the screen shows, the header has no navigation', async () => {
		at('/web-orders');
		backend({});
		render(Layout, { children: screenSnippet });
		await screen.findByTestId('screen');
		expect(screen.queryByTestId('main-nav')).toBeNull();
		expect(screen.queryByTestId('shift-badge')).toBeNull();
		expect(screen.queryByTestId('header-cashier-name')).toBeNull();
		expect(screen.queryByTestId('sign-out')).toBeNull();
		expect(goto).not.toHaveBeenCalled();
	});

	it('signed in: the screen, the name and the till badge', async () => {
		at('/stock');
		const invoke = backend({ backend_token: 'tok', cashier_name: 'Kovács Anna' }, { pid: 's', status: 'open' });
		render(Layout, { children: screenSnippet });
		await screen.findByTestId('screen');
		expect(screen.getByTestId('header-cashier-name').textContent).toBe('Kovács Anna');
		await waitFor(() => expect(screen.getByTestId('shift-badge').textContent?.trim()).toBe('Kassza: Nyitva'));
		expect(screen.getByTestId('shift-badge').title).toBe('Kassza nyitva - kattintson a részletekért vagy záráshoz');
		expect(invoke.mock.calls.some(([name]) => name === 'get_active_shift')).toBe(true);
		expect(goto).not.toHaveBeenCalled();
	});

	it('renders the print root only while a document is printed', async () => {
		at('/web-orders');
		backend({});
		const { container } = render(Layout, { children: screenSnippet });
		expect(document.getElementById('pos-print-root')).toBeNull();
		activePrintDocument.set('<h1>Nyugta</h1>');
		await waitFor(() => expect(document.getElementById('pos-print-root')?.innerHTML).toContain('<h1>Nyugta</h1>'));
		expect(document.getElementById('layout-root')?.nextElementSibling?.id).toBe('pos-print-root');
		activePrintDocument.set(null);
		await waitFor(() => expect(document.getElementById('pos-print-root')).toBeNull());
		expect(container).toBeTruthy();
	});
});

describe('the on-screen keyboard across screens', () => {
	it('closes when the screen changes', async () => {
		at('/customers');
		backend({});
		auth.markLoggedIn('Anna');
		navigated.callbacks.length = 0;
		render(Layout, { props: { children: screenSnippet } });
		await screen.findByTestId('screen');
		const field = document.createElement('input');
		field.setAttribute('data-osk', 'name');
		document.body.append(field);
		openKeyboard(field);
		expect(get(virtualKeyboardStore).isOpen).toBe(true);

		at('/repairs');
		navigated.callbacks.forEach((callback) => callback());
		expect(get(virtualKeyboardStore).isOpen).toBe(false);
		expect(get(virtualKeyboardStore).targetInput).toBeNull();
		field.remove();
	});
});

describe('header', () => {
	it.each([
		['/restaurant/planner', ['nav-restaurant', 'nav-more']],
		['/', ['nav-pos']],
		['/stock', ['nav-stock']]
	])('on %s marks %s active', async (path, active) => {
		at(path);
		backend({});
		auth.markLoggedIn('Anna');
		render(AppHeader);
		const shown = Array.from(document.querySelectorAll('.nav-item.active')).map((e) =>
			e.getAttribute('data-testid')
		);
		expect(shown).toEqual(active);
	});

	it('the clock shows Budapest time in the Hungarian 24-hour form, whatever the machine’s language', async () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		// 09:45:51 UTC is 10:45:51 in Budapest; a machine in English would write "10:45:51 AM".
		vi.setSystemTime(new Date('2026-12-17T09:45:51Z'));
		try {
			at('/');
			backend({});
			render(AppHeader);
			expect(screen.getByTestId('header-clock').textContent?.trim()).toBe('10:45:51');
		} finally {
			vi.useRealTimers();
		}
	});

	it('a closed till reads "Kassza: Zárva" and the badge leads to the register', async () => {
		at('/');
		backend({}, null);
		auth.markLoggedIn('Anna');
		render(AppHeader);
		const badge = await screen.findByTestId('shift-badge');
		expect(badge.textContent?.trim()).toBe('Kassza: Zárva');
		expect(badge.title).toBe('Kassza zárva - kattintson a nyitáshoz');
		await fireEvent.click(badge);
		expect(goto).toHaveBeenCalledWith('/register');
	});

	it('the "Több" menu opens, closes on an outside click and opens the About modal', async () => {
		at('/');
		backend({});
		auth.markLoggedIn('Anna');
		render(AppHeader);
		await fireEvent.click(screen.getByTestId('nav-more'));
		expect(screen.getByTestId('more-menu')).toBeTruthy();
		expect(screen.queryByTestId('pairing-dot')).toBeNull();
		await fireEvent.click(screen.getByTestId('more-menu'));
		expect(screen.getByTestId('more-menu')).toBeTruthy();
		await fireEvent.click(document.body);
		expect(screen.queryByTestId('more-menu')).toBeNull();
		expect(goto).not.toHaveBeenCalled();

		await fireEvent.click(screen.getByTestId('nav-more'));
		await fireEvent.click(screen.getByTestId('menu-settings'));
		expect(goto).toHaveBeenCalledWith('/settings');
		expect(screen.queryByTestId('more-menu')).toBeNull();

		await fireEvent.click(screen.getByTestId('nav-more'));
		await fireEvent.click(screen.getByTestId('menu-about'));
		expect(get(isAboutOpen)).toBe(true);
	});

	it('a press beside the open "Több" menu closes it and presses nothing beneath; the next press reaches the screen', async () => {
		at('/');
		backend({});
		auth.markLoggedIn('Anna');
		await pressBesidePanel({ whole: true, opener: 'nav-more', panel: 'more-menu', layer: 'more-beside' });
		expect(goto).not.toHaveBeenCalled();
	});

	it('sign-out signs out through the backend and goes to the sign-in screen', async () => {
		at('/');
		const invoke = backend({});
		auth.markLoggedIn('Anna');
		render(AppHeader);
		await fireEvent.click(screen.getByTestId('sign-out'));
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/login'));
		expect(invoke).toHaveBeenCalledWith('cashier_logout', {}, undefined);
		expect(get(auth).isAuthenticated).toBe(false);
		expect(screen.queryByTestId('sign-out')).toBeNull();
	});
});

describe('About modal', () => {
	it.each([
		['Rendben', () => fireEvent.click(screen.getByText('Rendben'))],
		['the close button', () => fireEvent.click(screen.getByLabelText('Bezárás'))],
		['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
		['the overlay', () => fireEvent.click(screen.getByTestId('about-overlay'))]
	])('closes with %s', async (_case, close) => {
		at('/web-orders');
		backend({});
		render(Layout, { children: screenSnippet });
		isAboutOpen.set(true);
		const dialog = await screen.findByRole('dialog');
		expect(dialog.getAttribute('aria-labelledby')).toBe('about-title');
		expect(screen.getByText('Verzió 0.1.2')).toBeTruthy();
		await fireEvent.click(dialog);
		expect(get(isAboutOpen)).toBe(true);
		await close();
		expect(get(isAboutOpen)).toBe(false);
	});

	it('stands above a question of the till; one Escape answers the question and closes About and the keyboard', async () => {
		at('/web-orders');
		backend({});
		render(Layout, { children: screenSnippet });
		await screen.findByTestId('screen');
		const field = document.createElement('input');
		field.setAttribute('data-osk', 'name');
		document.body.appendChild(field);
		openKeyboard(field);
		isAboutOpen.set(true);
		await screen.findByTestId('about');
		const answer = confirmDialog('Biztosan törlöd?');
		const question = await screen.findByTestId('dialog-overlay');
		const layer = (el: Element) => Number(getComputedStyle(el).zIndex);
		expect(layer(screen.getByTestId('about-overlay'))).toBeGreaterThan(layer(question));

		await fireEvent.keyDown(window, { key: 'Escape' });
		expect(await answer).toBe(false);
		expect(get(isAboutOpen)).toBe(false);
		expect(get(virtualKeyboardStore).isOpen).toBe(false);
		field.remove();
	});
});

describe('a table payment still to settle', () => {
	const kept = (table: string, amount: number, status: string) => ({
		pid: `pid-${table}`,
		status,
		orderId: 7,
		table,
		method: 'card',
		amount,
		since: '2026-01-05T10:00:00.000Z',
		payload: { order_number: `ASZTAL-${table}-#7`, table_number: table, items: [] },
		error: ''
	});

	it.each(['/', '/stock', '/restaurant/planner'])(
		'on %s the screen stays, with a notice that names the table and leads to the restaurant',
		async (path) => {
			at(path);
			backend(
				{
					backend_token: 'tok',
					cashier_name: 'Kovács Anna',
					// An entry the till cannot record (no amounts in its record), with a status it does not know.
					pos_hospitality_pending: JSON.stringify([kept('T-7', 790, 'unknown'), kept('T-3', 2490, 'elveszett')])
				},
				{ pid: 's', status: 'open' }
			);
			render(Layout, { children: screenSnippet });
			const notice = await screen.findByTestId('pending-payments-notice');
			expect(notice.textContent?.replace(/\s+/g, ' ')).toContain('2 éttermi fizetés rendezésre vár: Asztal #T-7 (790 Ft), Asztal #T-3 (2 490 Ft).');
			expect(screen.getByTestId('screen')).toBeTruthy();
			expect(goto).not.toHaveBeenCalled();

			await fireEvent.click(screen.getByTestId('pending-payments-notice-open'));
			expect(goto).toHaveBeenCalledWith('/restaurant');
		}
	);

	it('the restaurant screen shows the entries itself, without the notice', async () => {
		at('/restaurant');
		backend(
			{ backend_token: 'tok', cashier_name: 'Kovács Anna', pos_hospitality_pending: JSON.stringify([kept('T-7', 790, 'taken')]) },
			{ pid: 's', status: 'open' }
		);
		render(Layout, { children: screenSnippet });
		await screen.findByTestId('screen');
		await waitFor(() => expect(get(pendingPayments).map((p) => p.table)).toEqual(['T-7']));
		expect(screen.queryByTestId('pending-payments-notice')).toBeNull();
		expect(goto).not.toHaveBeenCalled();
	});
});
