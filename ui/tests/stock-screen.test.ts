// The stock screen's sections rendered and typed into as a cashier would: the
// adjustment dialog, the quick intake and the stock-taking counts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { InventoryRow } from '$lib/api';
import { dialogRequest, respondDialog } from '$lib/services/dialog';

import StockPage from '../routes/stock/+page.svelte';
import IntakeTab from '$lib/stock/IntakeTab.svelte';
import AuditTab from '$lib/stock/AuditTab.svelte';

const SETTINGS: Record<string, string> = { api_url: 'https://bo.example', backend_token: 'cashier-token' };

const row = (product_id: number, sku: string, extra: Partial<InventoryRow> = {}): InventoryRow => ({
	product_id,
	product_pid: `p-${product_id}`,
	product_name: `Termék ${product_id}`,
	sku,
	price: 2990,
	category_id: 1,
	quantity: 7,
	...extra
});

type Handler = (args: Record<string, unknown>) => unknown;
let calls: { name: string; args: Record<string, unknown> }[];

/** The shell: settings, catalog reads, and the commands a test gives. */
function shell(commands: Record<string, Handler> = {}) {
	calls = [];
	return installBridge((name, args) => {
		calls.push({ name, args });
		if (name === 'get_setting') return SETTINGS[String(args.key)] ?? null;
		if (name in commands) return commands[name](args);
		switch (name) {
			case 'get_products':
			case 'get_categories':
			case 'list_stock_movements':
			case 'list_stock_audits':
				return [];
			case 'pull_catalog':
				return { categories: 0, products: 0, customers: 0 };
		}
		throw `unexpected command ${name}`;
	});
}
const called = (name: string) => calls.filter((c) => c.name === name).map((c) => c.args);

beforeEach(() => {
	localStorage.clear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	vi.unstubAllGlobals();
	vi.useRealTimers();
	respondDialog(false);
});

describe('stock screen tabs', () => {
	it('pressing the tab already shown does its work again: focus the scanner, reload the movements, reload the stock-takings', async () => {
		shell({ get_inventory: () => [row(1, 'SKU-1')] });
		const user = userEvent.setup();
		render(StockPage);
		await screen.findByTestId('stock-adjust');

		const scanner = screen.getByTestId('intake-code') as HTMLInputElement;
		const focused = vi.spyOn(scanner, 'focus');
		await user.click(screen.getByTestId('tab-intake'));
		// The switch focuses at once and once more a moment later; both have run.
		await waitFor(() => expect(focused).toHaveBeenCalledTimes(2));
		await user.type(scanner, 'ABC-1');
		scanner.blur();
		await user.click(screen.getByTestId('tab-intake'));
		await waitFor(() => expect(document.activeElement).toBe(scanner));
		expect([scanner.selectionStart, scanner.selectionEnd]).toEqual([0, 5]);

		for (const [tab, command] of [
			['tab-movements', 'list_stock_movements'],
			['tab-audit', 'list_stock_audits']
		]) {
			await user.click(screen.getByTestId(tab));
			const before = called(command).length;
			await user.click(screen.getByTestId(tab));
			await waitFor(() => expect(called(command).length).toBe(before + 1));
		}
	});
});

describe('stock list: the adjustment dialog', () => {
	const shown = row(1, 'VAR-T-A', { product_pid: 'v-a', product_name: 'Tok A' });

	async function openDialog(adjust: Handler) {
		shell({
			get_inventory: () => [shown],
			get_product_variants: () => [{ id: 21, pid: 'v-a', product_id: 1, sku: 'VAR-T-A', name: 'Tok A', price: 2990, stock_quantity: 7, is_active: true }],
			adjust_inventory: adjust
		});
		const user = userEvent.setup();
		render(StockPage);
		await user.click(await screen.findByTestId('stock-adjust'));
		return { user, dialog: screen.getByTestId('adjust-dialog') };
	}

	it.each([
		['0.5', 'Változás (+/-): Csak egész számot adjon meg.'],
		['-9', 'Nincs elegendő készlet']
	])('refuses a change of %s with the reason shown inside the dialog', async (typed, reason) => {
		const { user, dialog } = await openDialog((args) => {
			const after = 7 + Number(args.quantityChange);
			if (after < 0) throw 'Nincs elegendő készlet';
			return after;
		});
		const save = within(dialog).getByTestId('adjust-save');
		expect((save as HTMLButtonElement).disabled).toBe(true);
		await user.type(within(dialog).getByTestId('adjust-change'), `{Control>}a{/Control}${typed}`);
		expect((save as HTMLButtonElement).disabled).toBe(false);
		await user.click(save);
		// Where the cashier is looking: in the dialog, not on the line behind its backdrop.
		expect((await within(dialog).findByRole('alert')).textContent).toContain(reason);
		expect(screen.getByTestId('adjust-dialog')).toBe(dialog);
		const booked = called('adjust_inventory');
		if (typed === '0.5') expect(booked).toEqual([]);
		else expect(booked.map((a) => a.quantityChange)).toEqual([-9]);
	});

	it.each([
		['the cursor the dialog opens with', '4', 4],
		['the cursor the dialog opens with', '-4', -4],
		['a tap', '4', 4],
		['a tap', '-4', -4]
	])('the 0 the change opens with is replaced by what is typed after %s: "%s"', async (how, typed, booked) => {
		const { user, dialog } = await openDialog((args) => 7 + Number(args.quantityChange));
		const field = within(dialog).getByTestId('adjust-change') as HTMLInputElement;
		expect(document.activeElement).toBe(field);
		expect(field.value).toBe('0');
		if (how === 'a tap') await user.click(field);
		await user.keyboard(typed);
		expect(field.value).toBe(typed);
		await user.click(within(dialog).getByTestId('adjust-save'));
		await waitFor(() => expect(screen.queryByTestId('adjust-dialog')).toBeNull());
		expect(called('adjust_inventory').map((a) => a.quantityChange)).toEqual([booked]);
	});

	it('books a whole change, closes and says so', async () => {
		const { user, dialog } = await openDialog((args) => 7 + Number(args.quantityChange));
		const field = within(dialog).getByTestId('adjust-change');
		await user.clear(field);
		expect((within(dialog).getByTestId('adjust-save') as HTMLButtonElement).disabled).toBe(true);
		await user.type(field, '3');
		await user.click(within(dialog).getByTestId('adjust-save'));
		await waitFor(() => expect(screen.queryByTestId('adjust-dialog')).toBeNull());
		expect(called('adjust_inventory')).toEqual([{ productId: 1, quantityChange: 3, reason: 'Kézi módosítás' }]);
		expect(screen.getByTestId('stock-message').textContent).toContain('Készlet módosítva');
	});
});

/** A small back office behind fetch: product search, quick update, catalogue lookup. */
function backOffice(products: Record<string, unknown>[]) {
	const updates: Record<string, unknown>[] = [];
	let searchGate: Promise<void> | null = null;
	const searched: string[] = [];
	const reply = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
	vi.stubGlobal(
		'fetch',
		vi.fn(async (input: string, init?: RequestInit) => {
			const url = new URL(input);
			if (url.pathname === '/api/products' && (init?.method ?? 'GET') === 'GET') {
				const code = url.searchParams.get('search') ?? '';
				searched.push(code);
				if (searchGate) await searchGate;
				return reply(products.filter((p) => p.sku === code));
			}
			if (url.pathname === '/api/products/quick-update') {
				const body = JSON.parse(String(init?.body));
				updates.push(body);
				return reply({ ...body });
			}
			return reply({ message: 'nincs' }, 404);
		})
	);
	return {
		updates,
		searched,
		holdSearches() {
			let release = () => {};
			searchGate = new Promise<void>((resolve) => (release = resolve));
			return () => {
				searchGate = null;
				release();
			};
		}
	};
}

function renderIntake(inventory: InventoryRow[], commands: Record<string, Handler> = {}) {
	shell({
		get_product_variants: () => [],
		adjust_inventory: (args) => 7 + Number(args.quantityChange),
		lookup_catalog_barcode: (args) => ({ status: 'not_found', barcode: args.barcode, message: 'Nem található' }),
		...commands
	});
	const showMessage = vi.fn();
	const view = render(IntakeTab, { props: { inventory, active: true, showMessage, loadInventory: async () => {} } });
	return { user: userEvent.setup(), showMessage, view };
}

const lastMessage = (showMessage: ReturnType<typeof vi.fn>) => showMessage.mock.calls.at(-1);

describe('quick intake', () => {
	it.each([
		// local category, back-office category, what the update carries, the journal's source
		[16, 116, {}, 'Készletnövelés'],
		[5, 16, { category_id: 73, is_active: false }, 'Készletnövelés (Bolti jóváhagyásra átadva)']
	])(
		'a product in local category %i and back-office category %i is booked as the back office numbers it',
		async (local, remote, extra, source) => {
			const office = backOffice([{ id: 900, pid: 'bo-5', sku: 'CAT-1', total_stock: 4, category_id: remote }]);
			const { user } = renderIntake([row(5, 'CAT-1', { category_id: local, quantity: 4 })]);
			await user.type(screen.getByTestId('intake-code'), 'CAT-1{Enter}');
			await user.type(await screen.findByTestId('intake-qty'), '{Control>}a{/Control}2{Enter}');
			await waitFor(() => expect(screen.getAllByTestId('journal-entry')).toHaveLength(1));
			expect(office.updates).toEqual([{ barcode: 'CAT-1', stock_quantity: 6, pid: 'bo-5', store_price: 2990, ...extra }]);
			expect(screen.getByTestId('journal-entry').textContent).toContain(source);
			expect(called('adjust_inventory')).toEqual([{ productId: 5, quantityChange: 2, reason: 'Gyors készletnövelés' }]);
		}
	);

	it('a phone scan arriving during a lookup is looked up after it, not dropped', async () => {
		const office = backOffice([]);
		const { user, showMessage, view } = renderIntake([row(8, 'KNOWN-8', { product_name: 'Ismert tok' })]);
		const release = office.holdSearches();
		await user.type(screen.getByTestId('intake-code'), 'UNKNOWN-1{Enter}');
		await waitFor(() => expect(office.searched).toEqual(['UNKNOWN-1']));
		const phone = (view.component as unknown as { lookupFromPhone: (code: string) => Promise<void> }).lookupFromPhone('KNOWN-8');
		expect(showMessage).toHaveBeenCalledWith('📱 Mobilról beolvasva: KNOWN-8');
		release();
		await phone;
		expect(called('lookup_catalog_barcode')).toEqual([{ barcode: 'UNKNOWN-1' }]);
		expect((await screen.findByTestId('intake-card-name')).textContent).toContain('Ismert tok');
		expect((screen.getByTestId('intake-code') as HTMLInputElement).value).toBe('KNOWN-8');
	});

	it('refuses a fraction of a piece to add, with a message, and books nothing', async () => {
		const office = backOffice([{ id: 900, pid: 'bo-5', sku: 'CAT-1', total_stock: 4, category_id: 3 }]);
		const { user, showMessage } = renderIntake([row(5, 'CAT-1')]);
		await user.type(screen.getByTestId('intake-code'), 'CAT-1{Enter}');
		await user.type(await screen.findByTestId('intake-qty'), '{Control>}a{/Control}0.5{Enter}');
		expect(lastMessage(showMessage)).toEqual(['Hozzáadandó (db): Csak egész számot adjon meg.', true]);
		expect(office.updates).toEqual([]);
		expect(called('adjust_inventory')).toEqual([]);
		expect(screen.getByTestId('intake-card')).toBeTruthy();
	});

	it('a new product\'s starting stock is whole pieces, refused with a message otherwise', async () => {
		backOffice([]);
		const created: Record<string, unknown>[] = [];
		const { user, showMessage } = renderIntake([], {
			quick_create_product: (args) => {
				created.push(args.payload as Record<string, unknown>);
				return { pid: 'new-2', id: 902, name: 'Fólia' };
			}
		});
		await user.type(screen.getByTestId('intake-code'), '5990000000024{Enter}');
		await user.type(await screen.findByTestId('intake-name'), 'Fólia');
		await user.type(screen.getByTestId('intake-price'), '990');
		await user.type(screen.getByTestId('intake-stock'), '{Control>}a{/Control}1.5{Enter}');
		expect(lastMessage(showMessage)).toEqual(['Kezdő készlet (db): Csak egész számot adjon meg.', true]);
		expect(created).toEqual([]);
		await user.type(screen.getByTestId('intake-stock'), '{Control>}a{/Control}2{Enter}');
		await waitFor(() => expect(created).toHaveLength(1));
		expect(created[0]).toMatchObject({ price: 990, stock_quantity: 2 });
	});

	it('the journal editor refuses an emptied piece count instead of taking it for 0', async () => {
		const office = backOffice([{ id: 900, pid: 'bo-5', sku: 'CAT-1', total_stock: 4, category_id: 3 }]);
		const { user, showMessage } = renderIntake([row(5, 'CAT-1')]);
		await user.type(screen.getByTestId('intake-code'), 'CAT-1{Enter}');
		await user.type(await screen.findByTestId('intake-qty'), '{Enter}');
		await waitFor(() => expect(screen.getAllByTestId('journal-entry')).toHaveLength(1));
		await user.click(screen.getByTitle('Tétel szerkesztése (ár, név, darabszám)'));
		const entry = screen.getByTestId('journal-entry');
		await user.clear(within(entry).getByRole('textbox', { name: 'Készlet (db)' }));
		await user.click(within(entry).getByRole('button', { name: 'Mentés' }));
		expect(lastMessage(showMessage)).toEqual(['Érvényes darabszám megadása kötelező! Adjon meg egy számot.', true]);
		expect(office.updates).toHaveLength(1);
		expect(called('adjust_inventory')).toHaveLength(1);
	});

	it('Enter in the price field saves the new product, and a missing price is asked for', async () => {
		backOffice([]);
		const created: Record<string, unknown>[] = [];
		const { user, showMessage } = renderIntake([], {
			quick_create_product: (args) => {
				created.push(args.payload as Record<string, unknown>);
				return { pid: 'new-1', id: 901, name: 'Új tok' };
			}
		});
		await user.type(screen.getByTestId('intake-code'), '5990000000017{Enter}');
		await user.type(await screen.findByTestId('intake-name'), 'Új tok{Enter}');
		const price = screen.getByTestId('intake-price');
		await waitFor(() => expect(document.activeElement).toBe(price));
		await user.keyboard('{Enter}');
		expect(lastMessage(showMessage)).toEqual(['Érvényes eladási ár megadása kötelező! Adjon meg egy számot.', true]);
		expect(created).toEqual([]);
		expect(screen.getByTestId('intake-form')).toBeTruthy();

		await user.type(price, '2990{Enter}');
		await waitFor(() => expect(created).toHaveLength(1));
		expect(created[0]).toMatchObject({ name: 'Új tok', sku: '5990000000017', price: 2990, stock_quantity: 1 });
		await waitFor(() =>
			expect(lastMessage(showMessage)).toEqual(['✓ Új tok rögzítve! A termék jóváhagyásra vár az adminisztrációban.'])
		);
	});
});

describe('stock-taking counts', () => {
	const audit = { pid: 'a1b2c3d4-0000-4000-8000-000000000001', status: 'open', started_at: '2026-12-17 10:00:00', finished_at: null, notes: null, discrepancy_items: 0 };
	type AuditItem = { product_id: number; product_name: string; expected_quantity: number; counted_quantity: number | null; difference: number | null; note: string | null };
	const items: AuditItem[] = [
		{ product_id: 1, product_name: 'Alma tok', expected_quantity: 7, counted_quantity: null, difference: null, note: null },
		{ product_id: 2, product_name: 'Körte fólia', expected_quantity: 3, counted_quantity: null, difference: null, note: null }
	];
	let saved: { productId: number; counted: number }[];
	// The counts the backend holds, as its count, clear and finalise commands leave them.
	let stored: Record<number, number | null>;
	let finalisedWith: Record<number, number | null> | null;

	async function openAudit(shown = items) {
		vi.useFakeTimers({ shouldAdvanceTime: true });
		saved = [];
		stored = Object.fromEntries(shown.map((i) => [i.product_id, i.counted_quantity]));
		finalisedWith = null;
		const line = (productId: number) => {
			const item = shown.find((i) => i.product_id === productId)!;
			const counted = stored[productId];
			return { ...item, counted_quantity: counted, difference: counted === null ? null : counted - item.expected_quantity };
		};
		const current = () => ({ audit: finalisedWith ? { ...audit, status: 'finalized' } : audit, items: shown.map((i) => line(i.product_id)) });
		shell({
			get_stock_audit: current,
			set_audit_item_count: (args) => {
				saved.push({ productId: Number(args.productId), counted: Number(args.counted) });
				stored[Number(args.productId)] = Number(args.counted);
				return line(Number(args.productId));
			},
			clear_audit_item_count: (args) => {
				stored[Number(args.productId)] = null;
				return line(Number(args.productId));
			},
			finalize_stock_audit: () => {
				finalisedWith = { ...stored };
				return current();
			}
		});
		const showMessage = vi.fn();
		const view = render(AuditTab, {
			props: {
				audits: [audit],
				inventory: [row(1, 'ALMA-1'), row(2, 'KORTE-2')],
				productList: [],
				showMessage,
				loadInventory: async () => {},
				loadAudits: async () => {},
				loadMovements: async () => {}
			}
		});
		const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
		await user.click(screen.getByRole('button', { name: 'Megnyitás' }));
		await screen.findByTestId('audit-editor');
		const rowOf = (productId: number) =>
			screen.getAllByTestId('audit-row').find((r) => r.dataset.product === String(productId)) as HTMLElement;
		return { user, showMessage, view, rowOf, count: (id: number) => within(rowOf(id)).getByTestId('audit-count') };
	}
	const savesOf = (productId: number) => saved.filter((s) => s.productId === productId).map((s) => s.counted);

	it('an emptied count field stores nothing, not the number typed just before', async () => {
		const { user, rowOf, count } = await openAudit();
		await user.type(count(1), '5');
		await user.clear(count(1));
		await vi.advanceTimersByTimeAsync(1000);
		expect(savesOf(1)).toEqual([]);
		expect(within(rowOf(1)).getByTestId('audit-diff').textContent).toContain('Még nincs számolva');
	});

	it.each([
		['"Mind megvan"', 7],
		['a phone count', 9],
		['the bulk match', 7]
	])('%s after a typed count is what stays stored', async (action, stored) => {
		const { user, rowOf, count, view } = await openAudit();
		await user.type(count(1), '3');
		if (action === '"Mind megvan"') {
			await user.click(within(rowOf(1)).getByRole('button', { name: 'Mind megvan' }));
		} else if (action === 'a phone count') {
			await (view.component as unknown as { phoneCount: (c: string, q: unknown, n: unknown) => Promise<void> }).phoneCount('ALMA-1', 9, null);
		} else {
			// The bulk match sets what is still uncounted: the typed row is emptied first.
			await user.clear(count(1));
			await user.click(screen.getByRole('button', { name: /Hátralévők egyeztetése/ }));
			await waitFor(() => expect(get(dialogRequest)).not.toBeNull());
			respondDialog(true);
		}
		await vi.advanceTimersByTimeAsync(1000);
		expect(savesOf(1).at(-1)).toBe(stored);
		expect(savesOf(1)).not.toContain(3);
		expect((within(rowOf(1)).getByTestId('audit-count') as HTMLInputElement).value).toBe(String(stored));
	});

	const refusalAt = (row: HTMLElement) => within(row).queryByTestId('audit-count-problem')?.textContent ?? null;

	it('refuses a fraction of a piece at its row and keeps the count', async () => {
		const { user, rowOf, count } = await openAudit();
		await user.type(count(2), '0.5');
		await vi.advanceTimersByTimeAsync(1000);
		expect(refusalAt(rowOf(2))).toBe('„0.5”: Csak egész számot adjon meg.');
		expect(savesOf(2)).toEqual([]);
		expect(within(rowOf(2)).getByTestId('audit-diff').textContent).toContain('Még nincs számolva');

		await user.clear(count(2));
		await user.type(count(2), '4');
		await vi.advanceTimersByTimeAsync(1000);
		expect(savesOf(2)).toEqual([4]);
		expect(within(rowOf(2)).getByTestId('audit-diff').textContent).toContain('+1 db többlet');
		expect(refusalAt(rowOf(2))).toBeNull();
	});

	const shownOrder = () => screen.getAllByTestId('audit-row').map((r) => Number(r.dataset.product));

	it.each([
		['20', 20],
		['12', 12],
		['5 000', 5000]
	])('keeps a row where it is, with the focus, while "%s" is typed into it, and stores %i', async (typed, stored) => {
		const { user, rowOf, count } = await openAudit();
		expect(shownOrder()).toEqual([1, 2]);
		await user.click(count(2));
		// The keys go wherever the focus is, as a keyboard's do.
		await user.keyboard(typed);
		expect(document.activeElement).toBe(count(2));
		expect(shownOrder()).toEqual([1, 2]);
		expect((count(2) as HTMLInputElement).value).toBe(typed);
		expect(within(rowOf(2)).getByText('Frissen beolvasva')).toBeTruthy();
		await vi.advanceTimersByTimeAsync(1000);
		expect(savesOf(2)).toEqual([stored]);
	});

	it.each([
		['-5', '„-5”: A legkisebb megadható érték: 0 db.'],
		['abc', '„abc”: Csak számot adjon meg.']
	])('refuses a typed "%s" at its row and stores nothing', async (typed, message) => {
		const { user, rowOf, count } = await openAudit();
		await user.click(count(2));
		await user.keyboard(typed);
		expect(document.activeElement).toBe(count(2));
		await vi.advanceTimersByTimeAsync(1000);
		expect(refusalAt(rowOf(2))).toBe(message);
		expect(savesOf(2)).toEqual([]);
		expect(within(rowOf(2)).getByTestId('audit-diff').textContent).toContain('Még nincs számolva');
	});

	// A row counted 20 before; the cashier taps its count, types as below and leaves it with Tab.
	it.each([
		['1,5', 'over it', '„1,5”: Csak egész számot adjon meg.'],
		['-5', 'over it', '„-5”: A legkisebb megadható érték: 0 db.'],
		['abc', 'over it', '„abc”: Csak számot adjon meg.'],
		['1,5', 'after a Backspace', '„1,5”: Csak egész számot adjon meg.'],
		['abc', 'after a Backspace', '„abc”: Csak számot adjon meg.']
	])('"%s" typed into a count of 20 %s and left with Tab keeps 20, with the refusal at the row', async (typed, how, refusal) => {
		const counted = [items[0], { ...items[1], counted_quantity: 20, difference: 17 }];
		const { user, showMessage, rowOf, count } = await openAudit(counted);
		const field = count(2) as HTMLInputElement;
		expect(field.value).toBe('20');
		await user.click(field);
		await user.keyboard(how === 'over it' ? typed : `{Backspace}${typed}`);
		expect(refusalAt(rowOf(2))).toBe(refusal);
		await user.tab();
		expect(document.activeElement).not.toBe(field);
		expect((count(2) as HTMLInputElement).value).toBe('20');
		expect(within(rowOf(2)).getByTestId('audit-diff').textContent).toContain('+17 db többlet');
		// The refusal stays where the cashier is, past the few seconds a message line shows.
		await vi.advanceTimersByTimeAsync(5000);
		expect(refusalAt(rowOf(2))).toBe(refusal);
		expect(count(2).getAttribute('aria-invalid')).toBe('true');
		// Nothing but the count it had (20) may stand stored.
		expect(savesOf(2).filter((n) => n !== 20)).toEqual([]);
		expect(showMessage).not.toHaveBeenCalledWith(expect.stringContaining('Csak'), true);

		// The next count typed there is taken, and the refusal goes.
		await user.click(count(2));
		await user.keyboard('18');
		await user.tab();
		await vi.advanceTimersByTimeAsync(1000);
		expect(savesOf(2).at(-1)).toBe(18);
		expect(refusalAt(rowOf(2))).toBeNull();
	});

	// An uncounted row: "1", a pause past the delayed save (1 is stored), then ",5" and Tab.
	it.each([['left as it is', false], ['finalised at once', true]])(
		'a refused "1,5" in an uncounted row whose "1" was saved leaves it uncounted, stored too, %s',
		async (_, finalise) => {
			const { user, rowOf, count } = await openAudit();
			await user.click(count(2));
			await user.keyboard('1');
			await vi.advanceTimersByTimeAsync(600);
			expect(stored[2]).toBe(1);
			await user.keyboard(',5');
			await user.tab();
			expect(refusalAt(rowOf(2))).toBe('„1,5”: Csak egész számot adjon meg.');
			expect(within(rowOf(2)).getByTestId('audit-diff').textContent).toContain('Még nincs számolva');
			expect((count(2) as HTMLInputElement).value).toBe('');
			if (finalise) {
				await user.click(screen.getByTestId('audit-finalize'));
				await waitFor(() => expect(get(dialogRequest)).not.toBeNull());
				respondDialog(true);
				await waitFor(() => expect(finalisedWith).not.toBeNull());
				// Finalising sets the stock of every stored count: none may stand for this row.
				expect(finalisedWith![2]).toBeNull();
			} else {
				await vi.advanceTimersByTimeAsync(1000);
				expect(stored[2]).toBeNull();
			}
			expect(savesOf(2)).toEqual([1]);
		}
	);

	it('a count of 20 typed over with "1", saved, then emptied, is stored as 20 again, and an uncounted row as uncounted', async () => {
		const counted = [items[0], { ...items[1], counted_quantity: 20, difference: 17 }];
		const { user, count } = await openAudit(counted);
		for (const id of [1, 2]) {
			await user.click(count(id));
			await user.keyboard('1');
			await vi.advanceTimersByTimeAsync(600);
			expect(stored[id]).toBe(1);
			await user.keyboard('{Backspace}');
			await user.tab();
		}
		await vi.advanceTimersByTimeAsync(1000);
		expect(stored).toEqual({ 1: null, 2: 20 });
	});

	it('moves a typed row to the top with the next scan, and a scanned row at once', async () => {
		const { user, count } = await openAudit();
		await user.click(count(2));
		await user.keyboard('4');
		expect(shownOrder()).toEqual([1, 2]);
		await user.type(screen.getByTestId('audit-scan'), 'ALMA-1{Enter}');
		await waitFor(() => expect(shownOrder()).toEqual([1, 2]));
		await user.type(screen.getByTestId('audit-scan'), 'KORTE-2{Enter}');
		await waitFor(() => expect(shownOrder()).toEqual([2, 1]));
		await vi.advanceTimersByTimeAsync(1000);
		expect(savesOf(2)).toEqual([5]);
	});

	it('keeps a typed row shown under a filter it no longer matches, until the filter is chosen again', async () => {
		const { user, count } = await openAudit();
		await user.click(screen.getByRole('button', { name: /Még hátravan \(2\)/ }));
		await user.click(count(2));
		await user.keyboard('3');
		expect(document.activeElement).toBe(count(2));
		expect(shownOrder()).toEqual([1, 2]);
		await user.click(screen.getByRole('button', { name: /Még hátravan \(1\)/ }));
		expect(shownOrder()).toEqual([1]);
	});
});
