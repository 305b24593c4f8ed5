import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { Category, Customer, Product, ProductVariant } from '$lib/api';
import {
	categoryAccent,
	categoryCounts,
	categoryPath,
	filterCustomers,
	looksLikeBarcode,
	pageChips,
	pageRange,
	pageSlice,
	parentOf,
	topLevelCategories
} from '$lib/sale/catalogView';
import { SerialQueue, addProduct, productForCode } from '$lib/sale/adding';
import { KeyBurst } from '$lib/sale/keyBurst';
import { cart } from '$lib/stores/cart';
import type { ProductsState } from '$lib/stores/products';

vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn() }));

const category = (id: number, parent_id: number | null, name = `K${id}`, slug: string | null = null): Category => ({
	id,
	pid: `c${id}`,
	name,
	slug,
	parent_id
});

function product(id: number, extra: Partial<Product> = {}): Product {
	return {
		id,
		pid: `p${id}`,
		name: `Termék ${id}`,
		slug: null,
		sku: `SKU-${id}`,
		price: 1000,
		category_id: 0,
		image_url: null,
		is_active: true,
		barcode: null,
		updated_at: null,
		...extra
	};
}

const variant = (id: number, extra: Partial<ProductVariant> = {}): ProductVariant => ({
	id,
	pid: `v${id}`,
	product_id: 1,
	sku: `V-${id}`,
	name: `Változat ${id}`,
	price: 0,
	stock_quantity: 1,
	is_active: true,
	...extra
});

afterEach(() => removeBridge());

describe('category tree', () => {
	const cats = [category(1, null), category(2, 1), category(3, 2), category(4, null), category(5, 99), category(6, 7), category(7, 6)];
	const list = [
		product(1, { category_id: 3 }),
		product(2, { category_id: 2 }),
		product(3, { category_id: 1 }),
		product(4, { category_id: 4, is_active: false }),
		product(5, { category_id: 0 }),
		product(6, { category_id: 6 })
	];

	it('counts the products of each subtree and the direct subcategories', () => {
		const counts = categoryCounts(list, cats);
		expect(Object.fromEntries(counts.products)).toEqual({ 1: 3, 2: 2, 3: 1, 4: 0, 5: 0, 6: 1, 7: 1 });
		expect(Object.fromEntries(counts.subcategories)).toEqual({ 1: 1, 2: 1, 6: 1, 7: 1, 99: 1 });
		expect(counts.activeTotal).toBe(5);
	});

	it('the top level is what has no parent or a parent that is not there', () => {
		expect(topLevelCategories(cats).map((c) => c.id)).toEqual([1, 4, 5]);
	});

	it.each([
		[3, [1, 2, 3]],
		[5, [5]],
		[7, [6, 7]],
		[null, []]
	])('the path to %s', (id, ids) => {
		expect(categoryPath(cats, id).map((c) => c.id)).toEqual(ids);
	});

	it.each([
		[3, 2],
		[1, null],
		[5, null]
	])('one level up from %s is %s', (id, parent) => {
		expect(parentOf(cats, id)).toBe(parent);
	});
});

describe('category accents', () => {
	it.each([
		[{ slug: 'telefontokok', name: 'x' }, 'case', '#9333ea'],
		[{ slug: '', name: 'Kijelzővédő FÓLIA' }, 'protection', '#059669'],
		[{ slug: '', name: 'Edzett üvegek' }, 'protection', '#059669'],
		[{ slug: null, name: 'Töltők és kábelek' }, 'charging', '#d97706'],
		[{ slug: null, name: 'Hangszórók' }, 'audio', '#db2777'],
		[{ slug: 'javitas', name: 'Javítás' }, 'other', '#4f46e5'],
		[{ slug: null, name: 'Szerviz' }, 'service', '#ea580c'],
		[{ slug: null, name: 'Outlet' }, 'sale', '#dc2626'],
		[{ slug: null, name: 'Okosórák' }, 'other', '#4f46e5']
	])('%j', (cat, kind, colour) => {
		expect(categoryAccent(cat)).toMatchObject({ kind, color: colour });
	});
});

describe('pages of 24', () => {
	it.each([
		[1, 1, [1]],
		[5, 3, [1, 2, 3, 4, 5]],
		[6, 1, [1, 2, 'gap', 6]],
		[6, 2, [1, 2, 3, 'gap', 6]],
		[6, 3, [1, 'gap', 2, 3, 4, 'gap', 6]],
		[10, 5, [1, 'gap', 4, 5, 6, 'gap', 10]],
		[10, 10, [1, 'gap', 9, 10]],
		[10, 9, [1, 'gap', 8, 9, 10]]
	])('%i pages, on page %i', (pages, page, chips) => {
		expect(pageChips(pages, page)).toEqual(chips);
	});

	it('slices and names the range shown', () => {
		const items = Array.from({ length: 50 }, (_, i) => i + 1);
		expect(pageSlice(items, 3)).toEqual([49, 50]);
		expect(pageRange(50, 3)).toEqual({ from: 49, to: 50 });
		expect(pageRange(0, 1)).toEqual({ from: 0, to: 0 });
	});
});

describe('codes', () => {
	it.each([
		['1234567', false],
		['12345678', true],
		['12345678901234', true],
		['123456789012345', false],
		['1234567a', false]
	])('%s looks like a barcode: %s', (code, yes) => {
		expect(looksLikeBarcode(code)).toBe(yes);
	});

	const all = [
		product(1, { name: 'Tok fekete', category_id: 1, barcode: '5990000000011' }),
		product(2, { name: 'Tok fehér', category_id: 2, sku: 'TOK-2' }),
		product(3, { name: 'Kábel', category_id: 2 }),
		product(4, { name: 'Fólia', category_id: 1, sku: 'KÖZÖS' }),
		product(5, { name: 'Üveg', category_id: 2, sku: 'közös' })
	];
	const catalog = (selectedCategory: number | null): ProductsState => ({
		products: all,
		categories: [category(1, null), category(2, null)],
		selectedCategory,
		searchQuery: '',
		isLoading: false
	});

	it.each([
		['a barcode', '5990000000011', null, 1],
		['a sku in another case', 'tok-2', null, 2],
		['a product of another category than the one shown', '5990000000011', 2, 1],
		['exactly one product left by the text', 'káb', null, 3],
		['exactly one left in the selected category', 'tok', 2, 2],
		['several left, no exact code', 'tok', null, undefined],
		['a code two products carry: the first of them', 'Közös', null, 4],
		['a code two products carry: the one of the selected category', 'közös', 2, 5],
		['nothing', 'zzz', null, undefined],
		['only blanks', '   ', null, undefined]
	])('%s', (_case, code, selected, id) => {
		expect(productForCode(code.trim(), code, catalog(selected))?.id).toBe(id);
	});
});

describe('adding a product', () => {
	beforeEach(() => cart.clear());

	it.each([
		['no variants', [], 'TERM', { variant_id: null, product_name: 'Tok', unit_price: 2000 }],
		['one variant with its own price', [variant(7, { name: 'Fekete', price: 2500 })], undefined, { variant_id: 7, product_name: 'Tok - Fekete', unit_price: 2500 }],
		['one variant of no price takes the product price', [variant(7, { name: 'Default' })], undefined, { variant_id: 7, product_name: 'Tok', unit_price: 2000 }],
		['the scanned variant among several', [variant(7), variant(8, { sku: 'TOK-KEK', name: 'Kék' })], 'tok-kek', { variant_id: 8, product_name: 'Tok - Kék' }]
	])('%s', async (_case, variants, code, line) => {
		installBridge((name) => (name === 'get_product_variants' ? variants : null));
		const outcome = await addProduct(product(1, { name: 'Tok', price: 2000 }), code);
		expect(outcome).toEqual({ kind: 'added' });
		expect(get(cart).items).toEqual([expect.objectContaining({ product_id: 1, quantity: 1, ...line })]);
	});

	it('several variants and no scanned sku ask the cashier', async () => {
		const variants = [variant(7), variant(8)];
		installBridge(() => variants);
		await expect(addProduct(product(1))).resolves.toEqual({ kind: 'choose', variants });
		expect(get(cart).items).toEqual([]);
	});

	it('a failed variant load adds the product itself', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		installBridge(() => {
			throw 'database is locked';
		});
		await addProduct(product(1, { name: 'Kábelen' }));
		expect(get(cart).items).toEqual([expect.objectContaining({ variant_id: null, product_name: 'Kábel' })]);
	});
});

describe('scan order', () => {
	it('runs jobs one after another, in order, past a failing one', async () => {
		const queue = new SerialQueue();
		const log: string[] = [];
		let release!: () => void;
		const slow = new Promise<void>((r) => (release = r));
		void queue.push(async () => {
			log.push('a start');
			await slow;
			log.push('a end');
		});
		void queue.push(async () => {
			log.push('b');
			throw new Error('x');
		}).catch(() => log.push('b failed'));
		void queue.push(async () => void log.push('c'));
		await Promise.resolve();
		expect(log).toEqual(['a start']);
		release();
		await queue.idle();
		expect(log).toEqual(['a start', 'a end', 'b', 'b failed', 'c']);
	});

	it('two quick scans of one code add two units of one line', async () => {
		cart.clear();
		let answer!: (v: ProductVariant[]) => void;
		let calls = 0;
		installBridge(() => (++calls === 1 ? new Promise((r) => (answer = r)) : [variant(5)]));
		const queue = new SerialQueue();
		const p = product(1);
		void queue.push(() => addProduct(p, 'SKU-1').then(() => {}));
		void queue.push(() => addProduct(p, 'SKU-1').then(() => {}));
		await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
		answer([variant(5)]);
		await queue.idle();
		expect(get(cart).items).toEqual([expect.objectContaining({ product_id: 1, variant_id: 5, quantity: 2 })]);
	});
});

describe('customer picker filter', () => {
	const people: Customer[] = [
		{ id: 1, pid: 'a', name: 'Kiss Anna', email: 'anna@pelda.hu', phone: '+36 30 111 2222', address: null, loyalty_number: '12345678', points_balance: 0, tier: null },
		{ id: 2, pid: 'b', name: 'Nagy Béla', email: null, phone: null, address: null, loyalty_number: null, points_balance: 10, tier: 'silver' }
	];
	it.each([
		['', [1, 2]],
		['   ', [1, 2]],
		[' KISS ', [1]],
		['111', [1]],
		['PELDA', [1]],
		['345678', [1]],
		['béla', [2]],
		['zzz', []]
	])('%j', (search, ids) => {
		expect(filterCustomers(people, search).map((c) => c.id)).toEqual(ids);
	});
});

describe('scan or person', () => {
	// Each step: the field's text at a moment (ms); the last step is the Enter.
	type Step = [text: string, at: number];
	const keys = (code: string, gap: number, from = 0): Step[] =>
		[...code].map((_, i) => [code.slice(0, i + 1), from + i * gap] as Step);

	it.each([
		['a wedge scanner at 4 ms a key', [...keys('5990000000017', 4)], 52, true],
		['a scanner slowed by a busy machine', [...keys('BN-12345', 4), ['BN-123456', 160]], 164, true],
		['the phone scanner filling the field at once', [['IPH-001-2', 1000]], 1000, true],
		['a person at 150 ms a key', [...keys('tok', 150)], 420, false],
		['a person who pressed Enter long after a pasted code', [['5990000000017', 0]], 400, false],
		['a person deleting a letter', [...keys('tokk', 5), ['tok', 20]], 25, false],
		['a scan appended to a search typed by hand', [...keys('tok', 150), ...keys('tokBN-1', 4, 600).slice(3)], 620, false],
		['nothing typed', [], 0, false]
	] as [string, Step[], number, boolean][])('%s', (_case, steps, enter, scan) => {
		const burst = new KeyBurst();
		for (const [text, at] of steps) burst.typed(text, at);
		expect(burst.isScan(enter)).toBe(scan);
	});

	it('an emptied field starts afresh', () => {
		const burst = new KeyBurst();
		for (const [text, at] of keys('tok', 150)) burst.typed(text, at);
		burst.typed('', 500);
		for (const [text, at] of keys('BN-7', 4, 1000)) burst.typed(text, at);
		expect(burst.isScan(1016)).toBe(true);
	});
});
