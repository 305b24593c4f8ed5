// The sale screen's scanning road with the real products and phone-scanner
// stores: a keyboard-wedge scanner's fast bursts, a person typing a search,
// variant codes, unknown codes, and keys pressed while the pairing window is open.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { Category, Product, ProductVariant } from '$lib/api';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));
vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn(), prepareSounds: vi.fn() }));
const lookupBarcode = vi.fn();
vi.mock('$lib/services/centralCatalog', () => ({
	lookupBarcode: (...args: unknown[]) => lookupBarcode(...args),
	quickCreateProduct: vi.fn()
}));

import SalePage from '../routes/+page.svelte';
import PhonePairingModal from '$lib/components/PhonePairingModal.svelte';
import { cart } from '$lib/stores/cart';
import { companion } from '$lib/stores/companion';
import { loyalty } from '$lib/stores/loyalty';
import { products } from '$lib/stores/products';
import { shift } from '$lib/stores/shift';
import { prepareSounds, scanBeep } from '$lib/services/sounds';

/** A scanner's gap between two keys. */
const SCANNER_KEY_MS = 4;
/** A quick typist's gap between two keys. */
const PERSON_KEY_MS = 150;

const CATEGORIES: Category[] = [
	{ id: 1, pid: 'c1', name: 'Tokok', slug: 'tokok', parent_id: null },
	{ id: 2, pid: 'c2', name: 'Telefonok', slug: 'telefonok', parent_id: null }
];

// Codes share long prefixes, as a shop's barcodes and skus do.
const CATALOG: Product[] = Array.from({ length: 400 }, (_, i) => ({
	id: i + 1,
	pid: `p${i + 1}`,
	name: `${['Samsung', 'Apple', 'Xiaomi', 'Nokia'][i % 4]} ${['tok', 'fólia', 'kábel', 'töltő'][(i >> 2) % 4]} ${i + 1}`,
	slug: null,
	sku: `BN-${i + 1}`,
	price: 1000 + i,
	category_id: 1,
	image_url: null,
	is_active: true,
	barcode: `599${String(i + 1).padStart(10, '0')}`,
	updated_at: null
}));
const PHONE: Product = { ...CATALOG[0], id: 900, pid: 'p900', name: 'iPhone 14', sku: 'IPH-001', barcode: null, price: 289990, category_id: 2 };
const PHONE_VARIANTS: ProductVariant[] = ['128 GB', '256 GB', '512 GB'].map((size, i) => ({
	id: 9000 + i,
	pid: `v${9000 + i}`,
	product_id: 900,
	sku: `IPH-001-${i + 1}`,
	name: `iPhone 14 ${size}`,
	price: 289990 + i * 57990,
	stock_quantity: 3,
	is_active: true
}));
const ALL = [...CATALOG, PHONE];

const contains = (text: string | null, query: string) => (text ?? '').toLowerCase().includes(query.toLowerCase());

function backend() {
	return installBridge((name, args) => {
		switch (name) {
			case 'get_products':
				return ALL;
			case 'get_categories':
				return CATEGORIES;
			case 'get_product_variants':
				return args.productId === 900 ? PHONE_VARIANTS : [];
			case 'search_products': {
				// The local search: a product's own texts, or its variants' sku or name.
				const query = String(args.query);
				return ALL.filter(
					(p) =>
						contains(p.name, query) ||
						contains(p.sku, query) ||
						contains(p.barcode, query) ||
						(p.id === 900 && PHONE_VARIANTS.some((v) => contains(v.sku, query) || contains(v.name, query)))
				);
			}
			case 'get_active_shift':
				return { pid: 's', status: 'open' };
			case 'get_setting':
			case 'get_loyalty_config':
			case 'sync_loyalty_config':
				return null;
			case 'pull_catalog':
				return { categories: 0, products: 0, customers: 0 };
			case 'get_pending_sync_count':
				return 0;
			case 'pos_companion_session':
				return { session_id: 'sess-1', pairing_code: '482913', device_name: 'Kassza 1' };
			case 'pos_companion_events':
				return [];
		}
		throw `unexpected ${name}`;
	});
}

const lines = () => get(cart).items.map((i) => [i.product_id, i.variant_id, i.quantity]);
const field = () => screen.getByTestId('product-search') as HTMLInputElement;

/** The user-event keyboard text of codes each followed by Enter. */
const scanKeys = (codes: string[]) => codes.map((code) => `${code}{Enter}`).join('');

/** Opens the screen with real timers, then hands the clock to the test. */
async function openScreen() {
	backend();
	render(SalePage);
	await screen.findByTestId('all-products-card');
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
}

function typist(gap: number) {
	return userEvent.setup({ delay: gap, advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
}

/** Lets the scan queue, the bridge answers and the screen catch up, on the test's clock. */
async function settle(ms = 200) {
	for (let t = 0; t < ms; t += 10) await vi.advanceTimersByTimeAsync(10);
}

/** Every search the grid was filtered by, in order. */
function watchQueries(): string[] {
	const seen: string[] = [];
	const stop = products.subscribe((s) => {
		if (seen.at(-1) !== s.searchQuery) seen.push(s.searchQuery);
	});
	onTestFinished(stop);
	return seen;
}

beforeEach(() => {
	products.reset();
	cart.clear();
	loyalty.clear();
	shift.reset();
	companion.reset();
	localStorage.clear();
	lookupBarcode.mockReset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	cleanup();
	companion.reset();
	removeBridge();
});

describe('a keyboard-wedge scanner at 4 ms a key', () => {
	it('a burst of 20 scans adds each product once and never filters the grid by part of a code', async () => {
		await openScreen();
		const queries = watchQueries();
		const scanned = CATALOG.filter((_, i) => i % 19 === 7).slice(0, 20);
		const codes = scanned.map((p, i) => (i % 2 ? p.barcode! : p.sku!.toLowerCase()));
		expect(new Set(codes).size).toBe(20);

		field().focus();
		await typist(SCANNER_KEY_MS).keyboard(scanKeys(codes));
		await settle();

		expect(lines()).toEqual(scanned.map((p) => [p.id, null, 1]));
		expect(field().value).toBe('');
		// The grid stayed on the categories: no key of a scan paid for a filter.
		expect(queries.filter((q) => q !== '')).toEqual([]);
		expect(screen.getByTestId('all-products-card')).toBeTruthy();
	});

	it('a burst that starts with nothing focused reaches the field and the cart alike', async () => {
		await openScreen();
		(document.activeElement as HTMLElement | null)?.blur();
		await typist(SCANNER_KEY_MS).keyboard(scanKeys(['BN-12', '5990000000013', 'BN-12']));
		await settle();
		expect(lines()).toEqual([
			[12, null, 2],
			[13, null, 1]
		]);
		expect(field().value).toBe('');
	});

	it.each([
		['an unknown barcode', '5999999999999', true],
		['an unknown code of letters', 'XYZ-404', false]
	])('after %s the field is empty and the next scan lands on its own', async (_case, unknown, central) => {
		lookupBarcode.mockResolvedValue({ status: 'not_found' });
		await openScreen();
		field().focus();
		await typist(SCANNER_KEY_MS).keyboard(scanKeys([unknown, 'BN-7']));
		await settle();

		expect(lines()).toEqual([[7, null, 1]]);
		expect(field().value).toBe('');
		expect(lookupBarcode.mock.calls).toEqual(central ? [[unknown]] : []);
		if (central) {
			expect(screen.getByTestId('lookup-toast').textContent).toBe('A vonalkód nem található a központi katalógusban sem.');
		}
	});

	it('an unknown code of letters leaves the grid saying that nothing has it', async () => {
		await openScreen();
		field().focus();
		await typist(SCANNER_KEY_MS).keyboard(scanKeys(['XYZ-404']));
		await settle();
		expect(field().value).toBe('');
		expect(screen.getByText('Nincs találat a megadott keresésre: "XYZ-404"')).toBeTruthy();
		expect(lines()).toEqual([]);
	});

	it('a phone scan put into the field at once is a scan too: known or not, the field is emptied', async () => {
		lookupBarcode.mockResolvedValue({ status: 'not_found' });
		await openScreen();
		const input = field();
		input.focus();
		// As the phone-scanner store fills the focused field: the whole code, then Enter.
		for (const code of ['5999999999999', 'BN-3']) {
			input.value = code;
			input.dispatchEvent(new Event('input', { bubbles: true }));
			input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
			await settle(50);
			expect(input.value, code).toBe('');
		}
		await settle();
		expect(lines()).toEqual([[3, null, 1]]);
	});
});

describe('the first scan after the start', () => {
	it('finds the sound output made while the catalog loaded, so its beep costs no more than a later one', async () => {
		vi.mocked(prepareSounds).mockClear();
		vi.mocked(scanBeep).mockClear();
		let answerProducts!: () => void;
		const invoke = backend();
		const answer = invoke.getMockImplementation()!;
		invoke.mockImplementation((name, args, options) =>
			name === 'get_products' ? new Promise((resolve) => (answerProducts = () => resolve(ALL))) : answer(name, args, options)
		);
		render(SalePage);
		await waitFor(() => expect(answerProducts).toBeTypeOf('function'));
		// Made while the page waits for the catalog, before any key.
		expect(prepareSounds).toHaveBeenCalledTimes(1);
		answerProducts();
		await screen.findByTestId('all-products-card');
		field().focus();
		await userEvent.setup().keyboard(scanKeys(['BN-3']));
		await waitFor(() => expect(lines()).toEqual([[3, null, 1]]));
		expect(scanBeep).toHaveBeenCalledTimes(1);
		expect(prepareSounds).toHaveBeenCalledTimes(1);
	});
});

describe('a scanner slower than the burst rule, at 80 ms a key', () => {
	/** A busy till's scanner: its keys come as slowly as a quick typist's. */
	const SLOW_SCANNER_KEY_MS = 80;

	it.each([
		['an unknown code of letters', 'XYZ-404', false],
		['an unknown barcode', '5999999999999', true]
	])('after %s the next scan is never glued to it and lands on its own', async (_case, unknown, central) => {
		lookupBarcode.mockResolvedValue({ status: 'not_found' });
		await openScreen();
		field().focus();
		const scanner = typist(SLOW_SCANNER_KEY_MS);
		await scanner.keyboard(scanKeys([unknown]));
		// The field is ready for the next code the moment Enter is taken: the code stays
		// shown to say what was not found, but the next key replaces it.
		const input = field();
		const selected = input.value.slice(input.selectionStart ?? 0, input.selectionEnd ?? 0);
		expect(input.value === '' || selected === unknown, `"${input.value}" with "${selected}" selected`).toBe(true);
		await settle();
		if (central) expect(screen.getByTestId('lookup-toast').textContent).toBe('A vonalkód nem található a központi katalógusban sem.');
		else expect(screen.getByText(`Nincs találat a megadott keresésre: "${unknown}"`)).toBeTruthy();

		await scanner.keyboard(scanKeys(['BN-7']));
		await settle();
		expect(lines()).toEqual([[7, null, 1]]);
		expect(field().value).toBe('');
	});

	it('known codes one after the other each add their product', async () => {
		await openScreen();
		field().focus();
		await typist(SLOW_SCANNER_KEY_MS).keyboard(scanKeys(['BN-12', 'IPH-001-2', 'BN-12']));
		await settle();
		expect(lines()).toEqual([
			[12, null, 2],
			[900, PHONE_VARIANTS[1].id, 1]
		]);
		expect(field().value).toBe('');
	});
});

describe('a variant code', () => {
	it.each([
		['scanned', SCANNER_KEY_MS, 'IPH-001-2', PHONE_VARIANTS[1]],
		['typed by hand, any letter case', PERSON_KEY_MS, 'iph-001-3', PHONE_VARIANTS[2]]
	])('%s adds that variant of its product', async (_case, gap, code, variant) => {
		await openScreen();
		field().focus();
		await typist(gap).keyboard(scanKeys([code]));
		await settle();
		expect(get(cart).items).toEqual([
			expect.objectContaining({
				product_id: 900,
				variant_id: variant.id,
				product_name: `iPhone 14 - ${variant.name}`,
				unit_price: variant.price,
				quantity: 1
			})
		]);
		expect(field().value).toBe('');
		expect(lookupBarcode).not.toHaveBeenCalled();
	});
});

describe('a person typing a search', () => {
	it('the grid follows within 100 ms of each key; Enter on several hits keeps the text and the grid', async () => {
		await openScreen();
		const queries = watchQueries();
		const user = typist(PERSON_KEY_MS);
		field().focus();
		for (const text of ['x', 'xi', 'xia']) {
			await user.keyboard(text.at(-1)!);
			await vi.advanceTimersByTimeAsync(100);
			expect(screen.getByTestId('search-title').textContent).toBe(`Keresési találatok: "${text}"`);
		}
		expect(queries).toEqual(['', 'x', 'xi', 'xia']);
		expect(screen.getByTestId('result-count').textContent?.trim()).toBe('100 találat');

		await user.keyboard('{Enter}');
		await settle();
		expect(field().value).toBe('xia');
		expect(screen.getByTestId('result-count').textContent?.trim()).toBe('100 találat');
		expect(lines()).toEqual([]);
	});

	it('text that leaves one product, typed by hand, adds it at Enter', async () => {
		await openScreen();
		field().focus();
		await typist(PERSON_KEY_MS).keyboard('Nokia töltő 400{Enter}');
		await settle();
		expect(lines()).toEqual([[400, null, 1]]);
		expect(field().value).toBe('');
	});
});

describe('the phone-scanner pairing window', () => {
	it('keys pressed while it is open reach neither the search nor the cart', async () => {
		backend();
		render(SalePage);
		render(PhonePairingModal);
		await screen.findByTestId('all-products-card');
		const user = userEvent.setup();
		await user.click(screen.getByTestId('phone-scanner'));
		await screen.findByTestId('pairing-modal');

		await user.keyboard('BN-5{Enter}');
		await new Promise((r) => setTimeout(r, 50));
		expect(lines()).toEqual([]);
		expect(field().value).toBe('');

		// Typed into the field before the window opened, a scan's Enter still waits for it to close.
		await user.click(screen.getByTestId('pairing-done'));
		await waitFor(() => expect(document.activeElement).toBe(field()));
		await user.keyboard('BN-6');
		await companion.openModal();
		await screen.findByTestId('pairing-modal');
		await user.keyboard('{Enter}');
		await new Promise((r) => setTimeout(r, 50));
		expect(lines()).toEqual([]);

		await user.click(screen.getByTestId('pairing-done'));
		await waitFor(() => expect(document.activeElement).toBe(field()));
		await user.keyboard('{Enter}');
		await waitFor(() => expect(lines()).toEqual([[6, null, 1]]));
	});
});
