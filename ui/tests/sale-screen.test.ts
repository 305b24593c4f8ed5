import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { tick } from 'svelte';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { Category, Customer, Product } from '$lib/api';

const goto = vi.fn(async () => {});
vi.mock('$app/navigation', () => ({ goto: (...args: unknown[]) => goto(...(args as [])) }));
vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn(), prepareSounds: vi.fn() }));
const lookupBarcode = vi.fn();
const quickCreateProduct = vi.fn();
vi.mock('$lib/services/centralCatalog', () => ({
	lookupBarcode: (...args: unknown[]) => lookupBarcode(...args),
	quickCreateProduct: (...args: unknown[]) => quickCreateProduct(...args)
}));

vi.mock('$lib/stores/companion', async () => {
	const { writable } = await import('svelte/store');
	const state = writable({ pairingCode: null as string | null });
	return { companion: { subscribe: state.subscribe, openModal: vi.fn() } };
});

import SalePage from '../routes/+page.svelte';
import { cart } from '$lib/stores/cart';
import { loyalty } from '$lib/stores/loyalty';
import { products } from '$lib/stores/products';
import { shift } from '$lib/stores/shift';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import { closeKeyboard, virtualKeyboardStore, watchFieldFocus } from '$lib/keyboard/store';

const category = (id: number, parent_id: number | null, name: string): Category => ({ id, pid: `c${id}`, name, slug: null, parent_id });

function product(id: number, name: string, extra: Partial<Product> = {}): Product {
	return {
		id,
		pid: `p${id}`,
		name,
		slug: null,
		sku: `SKU-${id}`,
		price: 1000 * id,
		category_id: 1,
		image_url: null,
		is_active: true,
		barcode: null,
		updated_at: null,
		...extra
	};
}

const CATALOG = [
	product(1, 'Tok fekete', { barcode: '5990000000017', category_id: 2 }),
	product(2, 'Kábel USB-C', { category_id: 3 }),
	product(3, 'Töltő 20 W', { category_id: 3 })
];
const CATEGORIES = [category(1, null, 'Kiegészítők'), category(2, 1, 'Tokok'), category(3, null, 'Töltők')];

const silver: Customer = { id: 9, pid: 'c9', name: 'Kiss Anna', email: null, phone: '+36301234567', address: null, loyalty_number: '12345678', points_balance: 2500, tier: 'silver' };

interface Backend {
	products?: () => unknown;
	shift?: unknown;
}

function backend(options: Backend = {}) {
	return installBridge((name) => {
		switch (name) {
			case 'get_products':
				return (options.products ?? (() => CATALOG))();
			case 'get_categories':
				return CATEGORIES;
			case 'get_product_variants':
				return [];
			case 'get_active_shift':
				return 'shift' in options ? options.shift : { pid: 's', status: 'open' };
			case 'get_setting':
				return null;
			case 'get_customers':
				return [silver];
			case 'get_loyalty_account':
				return { id: 1, pid: 'a', customer_id: 9, points_balance: 2500, total_points_earned: 2500, total_points_redeemed: 0, tier: 'silver', created_at: '', updated_at: '' };
			case 'get_loyalty_transactions':
				return [];
			case 'pull_catalog':
				return { categories: 0, products: 0, customers: 0 };
			case 'get_pending_sync_count':
				return 0;
			case 'get_loyalty_config':
			case 'sync_loyalty_config':
				return null;
		}
		throw `unexpected ${name}`;
	});
}

/** Key presses sent to the page with nothing focused, as a keyboard-wedge scanner types them. */
function typeOnPage(text: string) {
	for (const ch of text) {
		const key = ch === '\n' ? 'Enter' : ch;
		const target = document.activeElement ?? document.body;
		const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
		target.dispatchEvent(event);
		// The field handles the keys it receives itself, as the browser would type them.
		if (!event.defaultPrevented && target instanceof HTMLInputElement && key !== 'Enter') {
			target.value += key;
			target.dispatchEvent(new Event('input', { bubbles: true }));
		}
	}
}

const quantities = () => get(cart).items.map((i) => [i.product_id, i.quantity]);

beforeEach(() => {
	products.reset();
	cart.clear();
	loyalty.clear();
	shift.reset();
	goto.mockClear();
	lookupBarcode.mockReset();
	quickCreateProduct.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	respondDialog(false);
});

describe('sale screen: scanning', () => {
	it('a code typed with nothing focused reaches the cart, in any letter case', async () => {
		backend();
		render(SalePage);
		await screen.findByTestId('product-search');
		(document.activeElement as HTMLElement | null)?.blur();
		typeOnPage('sku-2\n');
		await waitFor(() => expect(quantities()).toEqual([[2, 1]]));
		expect((screen.getByTestId('product-search') as HTMLInputElement).value).toBe('');
	});

	it('two quick scans of one code add two units, never one or three', async () => {
		backend();
		render(SalePage);
		await screen.findByTestId('product-search');
		typeOnPage('5990000000017\n5990000000017\n');
		await waitFor(() => expect(quantities()).toEqual([[1, 2]]));
		await new Promise((r) => setTimeout(r, 20));
		expect(quantities()).toEqual([[1, 2]]);
	});

	it('a scan made while the catalog is still loading is added once it has loaded', async () => {
		let release!: (list: Product[]) => void;
		backend({ products: () => new Promise((r) => (release = r)) });
		render(SalePage);
		expect(screen.getByTestId('sale-loading')).toBeTruthy();
		typeOnPage('SKU-3\n');
		release(CATALOG);
		await waitFor(() => expect(quantities()).toEqual([[3, 1]]));
	});

	it('a code of a product outside the selected category still adds that product', async () => {
		backend();
		products.setCategory(2);
		render(SalePage);
		const field = (await screen.findByTestId('product-search')) as HTMLInputElement;
		field.focus();
		typeOnPage('SKU-3\n');
		await waitFor(() => expect(quantities()).toEqual([[3, 1]]));
		expect(lookupBarcode).not.toHaveBeenCalled();
	});

	it('an unknown barcode goes to the central catalogue; its message shows in the toast', async () => {
		backend();
		lookupBarcode.mockResolvedValue({ status: 'not_found', message: 'Ismeretlen vonalkód' });
		render(SalePage);
		await screen.findByTestId('product-search');
		typeOnPage('4006381333931\n');
		expect(await screen.findByTestId('lookup-toast')).toHaveProperty('textContent', 'Ismeretlen vonalkód');
		expect(lookupBarcode).toHaveBeenCalledWith('4006381333931');
		expect(quantities()).toEqual([]);
	});

	it('a catalogue hit is saved only with a price above 0, once, as an active product', async () => {
		backend();
		lookupBarcode.mockResolvedValue({ status: 'found', product: { barcode: '4006381333931', name: 'Stabilo toll', source: 'EAN-DB' } });
		let finish!: (value: unknown) => void;
		quickCreateProduct.mockImplementation(() => new Promise((r) => (finish = r)));
		render(SalePage);
		await screen.findByTestId('product-search');
		typeOnPage('4006381333931\n');
		await screen.findByTestId('catalog-hit');
		const save = screen.getByTestId('catalog-hit-save') as HTMLButtonElement;
		expect(save.disabled).toBe(true);
		const price = screen.getByTestId('catalog-hit-price');
		await fireEvent.input(price, { target: { value: '990' } });
		expect(save.disabled).toBe(false);
		await fireEvent.click(save);
		await fireEvent.keyDown(price, { key: 'Enter' });
		await fireEvent.click(save);
		expect(quickCreateProduct).toHaveBeenCalledTimes(1);
		expect(quickCreateProduct).toHaveBeenCalledWith(
			expect.objectContaining({ name: 'Stabilo toll', sku: '4006381333931', price: 990, is_active: true })
		);
		finish({ id: 555 });
		await waitFor(() => expect(get(cart).items).toEqual([expect.objectContaining({ product_name: 'Stabilo toll', unit_price: 990, quantity: 1 })]));
	});

	it('keys typed while the catalogue window is open go to its price, not to the search behind it', async () => {
		backend();
		lookupBarcode.mockResolvedValue({ status: 'found', product: { barcode: '4006381333931', name: 'Stabilo toll', source: 'EAN-DB' } });
		render(SalePage);
		await screen.findByTestId('product-search');
		typeOnPage('4006381333931\n');
		await screen.findByTestId('catalog-hit');
		// The lookup's end hands the keys back only once the window has gone.
		await waitFor(() => expect(screen.queryByTestId('lookup-busy')).toBeNull());
		await tick();
		typeOnPage('1290');
		expect((screen.getByTestId('catalog-hit-price') as HTMLInputElement).value).toBe('1290');
		expect((screen.getByTestId('product-search') as HTMLInputElement).value).toBe('');
		expect(get(cart).items).toEqual([]);
	});

	it('a catalogue price typed with a space between its digit groups is saved as that amount', async () => {
		backend();
		lookupBarcode.mockResolvedValue({ status: 'found', product: { barcode: '4006381333931', name: 'Stabilo toll', source: 'EAN-DB' } });
		quickCreateProduct.mockResolvedValue({ id: 555 });
		render(SalePage);
		await screen.findByTestId('product-search');
		typeOnPage('4006381333931\n');
		await screen.findByTestId('catalog-hit');
		await fireEvent.input(screen.getByTestId('catalog-hit-price'), { target: { value: '5 990' } });
		await fireEvent.keyDown(screen.getByTestId('catalog-hit-price'), { key: 'Enter' });
		expect(quickCreateProduct).toHaveBeenCalledWith(expect.objectContaining({ price: 5990 }));
		await waitFor(() => expect(screen.queryByTestId('catalog-hit')).toBeNull());
	});
});

describe('sale screen: cart and paying', () => {
	it('a closed till shows the banner, and paying sends the cashier to the till page', async () => {
		backend({ shift: null });
		render(SalePage);
		await screen.findByTestId('till-closed-banner');
		cart.addItem({ product_id: 1, variant_id: null, product_name: 'Tok', quantity: 1, unit_price: 1000 });
		await waitFor(() => expect(screen.getByTestId('pay-button').textContent).toContain('Kasszanyitás szükséges'));
		await fireEvent.click(screen.getByTestId('pay-button'));
		await waitFor(() => expect(get(dialogRequest)?.message).toMatch(/a napi kassza zárva van!/));
		respondDialog(true);
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/register'));
		expect(get(cart).items).toHaveLength(1);
	});

	it('an open till goes to the checkout', async () => {
		backend();
		render(SalePage);
		cart.addItem({ product_id: 1, variant_id: null, product_name: 'Tok', quantity: 1, unit_price: 1000 });
		await waitFor(() => expect(screen.getByTestId('pay-button').textContent).toContain('Fizetés'));
		await fireEvent.click(screen.getByTestId('pay-button'));
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/checkout'));
	});

	it('a silver customer gets 5 % off in whole forints; removing them removes it', async () => {
		backend();
		render(SalePage);
		await screen.findByTestId('product-search');
		cart.addItem({ product_id: 1, variant_id: null, product_name: 'Tok', quantity: 1, unit_price: 4990 });
		await fireEvent.click(screen.getByTestId('customer-choose'));
		await fireEvent.click(await screen.findByTestId('customer-option'));
		const discount = await screen.findByTestId('cart-tier-discount');
		expect(discount.textContent).toMatch(/Ezüst kedvezmény \(5%\)\s*-250\sFt/);
		expect(screen.getByTestId('cart-total').textContent).toMatch(/^4\s740\sFt$/);
		expect(get(cart)).toMatchObject({ customer_id: 9, customer_name: 'Kiss Anna' });
		await fireEvent.click(screen.getByTestId('customer-remove'));
		await waitFor(() => expect(screen.queryByTestId('cart-tier-discount')).toBeNull());
		expect(get(loyalty).currentCustomer).toBeNull();
	});

	it('registering a new customer from the picker sends once and chooses them', async () => {
		const invoke = backend();
		let answer!: (value: unknown) => void;
		const base = invoke.getMockImplementation()!;
		invoke.mockImplementation((name, args, options) =>
			name === 'create_customer' ? new Promise((r) => (answer = r)) : name === 'sync_with_server' ? Promise.resolve({ synced: 0, failed: 0 }) : base(name, args, options)
		);
		render(SalePage);
		await screen.findByTestId('product-search');
		await fireEvent.click(screen.getByTestId('customer-choose'));
		await fireEvent.click(await screen.findByTestId('new-customer-open'));
		const save = screen.getByTestId('new-customer-save');
		await fireEvent.click(save);
		expect(invoke.mock.calls.filter((c) => c[0] === 'create_customer')).toHaveLength(0);
		await fireEvent.input(screen.getByTestId('new-customer-name'), { target: { value: 'Új Vevő' } });
		await fireEvent.input(screen.getByTestId('new-customer-phone'), { target: { value: '+36 70 111 2222' } });
		await fireEvent.click(save);
		await fireEvent.click(save);
		const creates = invoke.mock.calls.filter((c) => c[0] === 'create_customer');
		expect(creates.map((c) => c[1])).toEqual([{ customer: { name: 'Új Vevő', email: '', phone: '+36 70 111 2222', address: '' } }]);
		answer({ ...silver, id: 10, pid: 'c10', name: 'Új Vevő', tier: 'bronze', points_balance: 0 });
		await waitFor(() => expect(get(cart)).toMatchObject({ customer_id: 10, customer_name: 'Új Vevő' }));
		expect(screen.queryByTestId('customer-picker')).toBeNull();
	});

	it.each([
		['the button under the list', null],
		['the link of a search that found nobody', 'Nincs ilyen vevő']
	])(
		'"Új vevő regisztrálása" (%s) puts the cursor in the name with the on-screen keyboard closed until a field is tapped',
		async (_opener, search) => {
			backend();
			// The frame's on-screen keyboard listens to the whole document.
			const stop = watchFieldFocus(document, () => null);
			onTestFinished(() => {
				stop();
				closeKeyboard();
			});
			const user = userEvent.setup();
			render(SalePage);
			await screen.findByTestId('product-search');
			await user.click(screen.getByTestId('customer-choose'));
			await screen.findByTestId('customer-option');
			if (search === null) {
				await user.click(screen.getByTestId('new-customer-open'));
			} else {
				await user.type(screen.getByTestId('customer-search'), search);
				// The search field is the cashier's own choice: the keyboard opened for it.
				closeKeyboard();
				await user.click(within(screen.getByTestId('customer-list')).getByRole('button', { name: 'Új vevő regisztrálása' }));
			}
			const name = screen.getByTestId('new-customer-name');
			await waitFor(() => expect(document.activeElement).toBe(name));
			expect(get(virtualKeyboardStore).isOpen).toBe(false);

			const phone = screen.getByTestId('new-customer-phone');
			await user.click(phone);
			expect(get(virtualKeyboardStore).isOpen).toBe(false);
			await user.click(name);
			expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, targetInput: name });
		}
	);

	it('a letter typed into the customer search stays there', async () => {
		backend();
		render(SalePage);
		await screen.findByTestId('product-search');
		await fireEvent.click(screen.getByTestId('customer-choose'));
		const search = (await screen.findByTestId('customer-search')) as HTMLInputElement;
		search.focus();
		typeOnPage('k');
		expect(search.value).toBe('k');
		expect((screen.getByTestId('product-search') as HTMLInputElement).value).toBe('');
	});
});
