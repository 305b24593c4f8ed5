import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { InventoryRow } from '$lib/api';

vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn() }));
const findServerProduct = vi.fn();
const quickUpdateProduct = vi.fn();
const quickCreateProduct = vi.fn();
// The back office's calls are faked; its rules (category numbers and the like) are the real ones.
vi.mock('$lib/services/centralCatalog', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/services/centralCatalog')>()),
	findServerProduct: (...args: unknown[]) => findServerProduct(...args),
	lookupBarcode: vi.fn(),
	quickCreateProduct: (...args: unknown[]) => quickCreateProduct(...args),
	quickUpdateProduct: (...args: unknown[]) => quickUpdateProduct(...args)
}));
const adjustRowStock = vi.fn();
vi.mock('$lib/stock/adjust', () => ({ adjustRowStock: (...args: unknown[]) => adjustRowStock(...args) }));
vi.mock('$lib/stores/companion', async () => {
	const { writable } = await import('svelte/store');
	const state = writable({ pairingCode: null as string | null });
	return { companion: { subscribe: state.subscribe, openModal: vi.fn() } };
});

import IntakeTab from '../lib/stock/IntakeTab.svelte';
import { installBridge, removeBridge } from './bridge';

const row: InventoryRow = {
	product_id: 7,
	product_pid: 'p7',
	product_name: 'Tok fekete',
	sku: 'TOK-1',
	price: 2990,
	category_id: 2,
	quantity: 4
};

beforeEach(() => {
	installBridge((name) => (name === 'get_products' ? [] : name === 'get_categories' ? [] : null));
	findServerProduct.mockReset().mockResolvedValue({ pid: 'bo-7', stock_quantity: 4 });
	quickUpdateProduct.mockReset().mockResolvedValue({});
	quickCreateProduct.mockReset().mockResolvedValue({ pid: 'new-1' });
	adjustRowStock.mockReset().mockResolvedValue(undefined);
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
});

async function scanAndType(price: string | null) {
	const showMessage = vi.fn();
	const user = userEvent.setup();
	render(IntakeTab, { inventory: [row], active: true, showMessage, loadInventory: vi.fn() });
	await user.type(screen.getByTestId('intake-code'), 'TOK-1{Enter}');
	const field = (await screen.findByPlaceholderText('pl. 2990')) as HTMLInputElement;
	await user.clear(field);
	if (price !== null) await user.paste(price);
	await user.click(screen.getByTestId('intake-book'));
	return showMessage;
}

describe('stock intake: the typed store price', () => {
	it.each([
		['a typed price is booked as the store price', '3490', 3490],
		['an emptied price keeps the product price', null, undefined]
	])('%s', async (_case, typed, sent) => {
		const showMessage = await scanAndType(typed);
		await waitFor(() => expect(quickUpdateProduct).toHaveBeenCalledTimes(1));
		expect(quickUpdateProduct.mock.calls[0][0].store_price).toBe(sent);
		await waitFor(() => expect(showMessage).toHaveBeenCalledWith('✓ Tok fekete készlete megnövelve (+1 db)'));
	});

	it('a fraction is refused with a message and nothing is booked', async () => {
		const showMessage = await scanAndType('2990.5');
		await waitFor(() => expect(showMessage).toHaveBeenCalledWith('Bolti ár: Csak egész számot adjon meg.', true));
		expect(quickUpdateProduct).not.toHaveBeenCalled();
		expect(adjustRowStock).not.toHaveBeenCalled();
		expect((screen.getByPlaceholderText('pl. 2990') as HTMLInputElement).value).toBe('2990.5');
	});
});

describe('stock intake: the selling price of a new product', () => {
	it.each([
		['a price of 0 is refused', '0', 'Érvényes eladási ár megadása kötelező! A legkisebb megadható érték: 1 Ft.'],
		['an exponent is no price', '1e5', 'Érvényes eladási ár megadása kötelező! Csak számot adjon meg.'],
		['a fraction is refused', '2990,5', 'Érvényes eladási ár megadása kötelező! Csak egész számot adjon meg.']
	])('%s and nothing is created', async (_case, typed, message) => {
		const showMessage = vi.fn();
		const user = userEvent.setup();
		render(IntakeTab, { inventory: [row], active: true, showMessage, loadInventory: vi.fn() });
		await user.click(screen.getByTestId('intake-manual'));
		await user.type(await screen.findByTestId('intake-name'), 'Szilikon tok');
		await user.type(screen.getByTestId('intake-price'), typed);
		await user.type(screen.getByTestId('intake-stock'), '{Enter}');
		await waitFor(() => expect(showMessage).toHaveBeenCalledWith(message, true));
		expect(quickCreateProduct).not.toHaveBeenCalled();
		expect((screen.getByTestId('intake-price') as HTMLInputElement).value).toBe(typed);
	});

	it('a whole price of at least 1 Ft creates the product', async () => {
		const showMessage = vi.fn();
		const user = userEvent.setup();
		render(IntakeTab, { inventory: [row], active: true, showMessage, loadInventory: vi.fn() });
		await user.click(screen.getByTestId('intake-manual'));
		await user.type(await screen.findByTestId('intake-name'), 'Szilikon tok');
		await user.type(screen.getByTestId('intake-price'), '1');
		await user.type(screen.getByTestId('intake-stock'), '{Enter}');
		await waitFor(() => expect(quickCreateProduct).toHaveBeenCalledTimes(1));
		expect(quickCreateProduct.mock.calls[0][0]).toMatchObject({ name: 'Szilikon tok', price: 1, store_price: 1 });
	});
});
