import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { Category, Product } from '$lib/api';
import {
	cleanProductName,
	descendantCategoryIds,
	findProductByCode,
	getFilteredProducts,
	variantDisplayName,
	type ProductsState
} from '$lib/stores/products';

afterEach(() => removeBridge());

function product(id: number, name: string, extra: Partial<Product> = {}): Product {
	return {
		id,
		pid: `p${id}`,
		name,
		slug: null,
		sku: `SKU-${id}`,
		price: 1000 * id,
		category_id: 0,
		image_url: null,
		is_active: true,
		barcode: null,
		updated_at: null,
		...extra
	};
}

const category = (id: number, parent_id: number | null, name = `K${id}`): Category => ({
	id,
	pid: `c${id}`,
	name,
	slug: null,
	parent_id
});

const stateOf = (changes: Partial<ProductsState>): ProductsState => ({
	products: [],
	categories: [],
	selectedCategory: null,
	searchQuery: '',
	isLoading: false,
	...changes
});

describe('cleanProductName', () => {
	it.each([
		['Üvegfólia (buborékfólia csomagolás)en', 'Üvegfólia'],
		['Töltő kábelen', 'Töltő kábel'],
		['Tok iPhone 15-hözen', 'Tok iPhone 15-höz'],
		['Tok iPhone 15-höz-pl', 'Tok iPhone 15-höz'],
		['Tartó autóhozpl', 'Tartó autóhoz'],
		['Tok Samsunghezen', 'Tok Samsunghez'],
		['Tok MagSafe-elen', 'Tok MagSafe-el'],
		['Szilikon tok, amely kompatibilis a MagSafe technológiával', 'Szilikon tok MagSafe'],
		['Tok amely kompatibilis a MagSafe-el', 'Tok MagSafe'],
		['MagSafe-kompatibilis tok', 'MagSafe tok'],
		['Tok iPhone 15 telefonhoz', 'Tok iPhone 15'],
		['Tok iPhone 15 készülékhez-kompatibilis', 'Tok iPhone 15'],
		['Tok iPhone 15 készülékhez-való', 'Tok iPhone 15 készülékhez-való'],
		['Kábel USB-C - ', 'Kábel USB-C'],
		['Fólia (Blister pack) pl', 'Fólia'],
		['Adapter en', 'Adapter'],
		['  Tok Green  ', 'Tok Green'],
		['Sample', 'Sample'],
		['Tok Green en', 'Tok Green'],
		['', ''],
		[null, ''],
		[undefined, '']
	])('%j → %j', (input, expected) => {
		expect(cleanProductName(input)).toBe(expected);
	});
});

describe('variantDisplayName', () => {
	it.each([
		['Tok', 'Default', 'Tok'],
		['Tok', ' Alapértelmezett Variáció ', 'Tok'],
		['Tok Fekete', 'fekete', 'Tok Fekete'],
		['Tok', 'Fekete', 'Tok - Fekete'],
		['', 'Fekete', 'Fekete'],
		['Tok 128GB', '128', 'Tok 128GB - 128'],
		['Tok (128)', '(128)', 'Tok (128)'],
		['Tok', undefined, 'Tok'],
		['Tok', null, 'Tok'],
		['Tok Kék', 'kék', 'Tok Kék'],
		['Tok Sötétkék', 'kék', 'Tok Sötétkék - kék'],
		['Töltő kábelen', 'USB-C', 'Töltő kábel - USB-C'],
		['Tok 1.5m', '1.5m', 'Tok 1.5m'],
		['Tok 105m', '1.5m', 'Tok 105m - 1.5m'],
		['', '', '']
	])('%j + %j → %j', (name, variant, expected) => {
		expect(variantDisplayName(name, variant)).toBe(expected);
	});
});

describe('descendantCategoryIds', () => {
	it('the root alone when nothing hangs under it', () => {
		expect(descendantCategoryIds(5, [])).toEqual(new Set([5]));
	});

	it('walks every level and stops at a cycle', () => {
		const cats = [category(6, 5), category(7, 6), category(8, 7), category(5, 8), category(9, null)];
		expect(descendantCategoryIds(5, cats)).toEqual(new Set([5, 6, 7, 8]));
	});
});

describe('getFilteredProducts', () => {
	const cats = [category(1, null), category(2, 1), category(3, null)];
	const list = [
		product(1, 'Tok iPhone', { category_id: 1, barcode: '5990001112223' }),
		product(2, 'Fólia iPhone', { category_id: 2, sku: 'FOL-2' }),
		product(3, 'Kábel', { category_id: 3 }),
		product(4, 'Régi tok', { category_id: 1, is_active: false }),
		product(5, 'Kategória nélkül', { category_id: 0, is_active: 1 }),
		product(6, ' iPhone tartó', { category_id: 3 })
	];
	const ids = (value: ProductsState) => getFilteredProducts(value).map((p) => p.id);

	it.each([
		['everything active', {}, [1, 2, 3, 5, 6]],
		['a category takes its subtree', { selectedCategory: 1 }, [1, 2]],
		['a leaf category', { selectedCategory: 2 }, [2]],
		['search by name in any case', { searchQuery: 'IPHONE' }, [1, 2, 6]],
		['search by sku', { searchQuery: 'fol-' }, [2]],
		['search by part of a barcode', { searchQuery: '59900011' }, [1]],
		['a leading blank is kept', { searchQuery: ' iphone' }, [1, 2, 6]],
		['a leading blank that no name has', { searchQuery: ' tok' }, []],
		['category and search together', { selectedCategory: 1, searchQuery: 'fólia' }, [2]],
		['a category of no products', { selectedCategory: 99 }, []]
	])('%s', (_case, changes, expected) => {
		expect(ids(stateOf({ products: list, categories: cats, ...changes }))).toEqual(expected);
	});

	it('typing on, deleting and switching category give the same answers as a fresh filter', () => {
		const base = { products: list, categories: cats };
		const steps: Partial<ProductsState>[] = [
			{ searchQuery: 't' },
			{ searchQuery: 'to' },
			{ searchQuery: 'tok' },
			{ searchQuery: 'to' },
			{ searchQuery: 'to', selectedCategory: 3 },
			{ searchQuery: 'tok', selectedCategory: 3 },
			{ searchQuery: '' }
		];
		// The plain rule, applied from scratch to every step.
		const reference = (step: Partial<ProductsState>) => {
			const q = (step.searchQuery ?? '').toLowerCase();
			const inCategory =
				step.selectedCategory == null
					? () => true
					: (p: Product) => descendantCategoryIds(step.selectedCategory!, cats).has(p.category_id);
			return list
				.filter((p) => p.is_active === true || p.is_active === 1)
				.filter(inCategory)
				.filter(
					(p) =>
						p.name.toLowerCase().includes(q) ||
						(p.sku ?? '').toLowerCase().includes(q) ||
						(!!p.barcode && p.barcode.toLowerCase().includes(q))
				)
				.map((p) => p.id);
		};
		for (const step of steps) {
			expect(ids(stateOf({ ...base, ...step })), JSON.stringify(step)).toEqual(reference(step));
		}
		expect(reference({ searchQuery: 't' })).toEqual([1, 5, 6]);
	});

	it('a new product list is filtered afresh', () => {
		expect(ids(stateOf({ products: list, searchQuery: 'kábel' }))).toEqual([3]);
		const reloaded = [...list, product(7, 'Kábel USB-C')];
		expect(ids(stateOf({ products: reloaded, searchQuery: 'kábel' }))).toEqual([3, 7]);
	});
});

describe('findProductByCode', () => {
	const list = [
		product(1, 'Tok', { barcode: '111', sku: 'A-1' }),
		product(2, 'Fólia', { barcode: null, sku: '111' }),
		product(3, 'Kábel', { barcode: '333', sku: 'B-3', is_active: false }),
		product(4, 'Töltő', { barcode: 'ABC-9', sku: 'T-4' })
	];

	it.each([
		['a barcode', '111', 1],
		['a sku', 'a-1', 1],
		['a barcode in another case, with blanks', ' abc-9 ', 4],
		['an inactive product is not sold', '333', undefined],
		['part of a code is no match', '11', undefined],
		['an empty code', '  ', undefined]
	])('%s', (_case, code, id) => {
		expect(findProductByCode(list, code)?.id).toBe(id);
	});
});

describe('products store', () => {
	async function fresh() {
		vi.resetModules();
		return import('$lib/stores/products');
	}

	it('loads both lists at once and ends loading', async () => {
		const invoke = installBridge((name) => {
			if (name === 'get_products') return [product(1, 'Tok')];
			if (name === 'get_categories') return [category(1, null)];
			throw `unexpected ${name}`;
		});
		const { products } = await fresh();
		products.setCategory(1);
		products.setSearchQuery('to');
		const load = products.loadProducts();
		expect(get(products).isLoading).toBe(true);
		await load;
		expect(get(products)).toEqual({
			products: [product(1, 'Tok')],
			categories: [category(1, null)],
			selectedCategory: 1,
			searchQuery: 'to',
			isLoading: false
		});
		expect(invoke.mock.calls.map((c) => c[0]).sort()).toEqual(['get_categories', 'get_products']);
	});

	it('a failed load keeps the previous catalog and does not reject', async () => {
		let fail = false;
		installBridge((name) => {
			if (fail && name === 'get_categories') throw 'database is locked';
			return name === 'get_products' ? [product(1, 'Tok')] : [];
		});
		const { products } = await fresh();
		await products.loadProducts();
		fail = true;
		await expect(products.loadProducts()).resolves.toBeUndefined();
		expect(get(products).products).toEqual([product(1, 'Tok')]);
		expect(get(products).isLoading).toBe(false);
	});

	it('reads the catalog once, when it loads: the first scan and the first search read no product again', async () => {
		// Every read of a product's texts is counted, as the index is built from them.
		let reads = 0;
		const counted = (p: Product): Product => {
			const fields = { name: p.name, sku: p.sku, barcode: p.barcode };
			const copy = { ...p };
			for (const key of Object.keys(fields) as (keyof typeof fields)[]) {
				Object.defineProperty(copy, key, {
					enumerable: true,
					get: () => {
						reads++;
						return fields[key];
					}
				});
			}
			return copy;
		};
		const list = Array.from({ length: 50 }, (_, i) => counted(product(i + 1, `Tok ${i + 1}`, { barcode: `59900${i + 1}` })));
		installBridge((name) => (name === 'get_products' ? list : []));
		const { products, findProductByCode: byCode, getFilteredProducts: filter } = await fresh();
		await products.loadProducts();
		const afterLoad = reads;
		expect(afterLoad).toBeGreaterThanOrEqual(list.length);

		expect(byCode(get(products).products, 'sku-7')?.id).toBe(7);
		expect(filter({ ...get(products), searchQuery: '5990' })).toHaveLength(50);
		expect(reads).toBe(afterLoad);
	});

	it('a catalog refresh reloads the store', async () => {
		installBridge((name) => {
			if (name === 'pull_catalog') return { categories: 0, products: 1, customers: 0 };
			return name === 'get_products' ? [product(2, 'Kábel')] : [];
		});
		const { products } = await fresh();
		const { sync } = await import('$lib/stores/sync');
		await sync.refreshCatalog(true);
		expect(get(products).products.map((p) => p.id)).toEqual([2]);
	});
});
