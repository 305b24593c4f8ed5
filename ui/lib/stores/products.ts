import { writable, get } from 'svelte/store';
import { getCategories, getProducts, type Category, type Product } from '$lib/api';
import { setProductsReloader } from './sync';

export interface ProductsState {
	products: Product[];
	categories: Category[];
	/** The category whose subtree is shown; null shows everything. */
	selectedCategory: number | null;
	searchQuery: string;
	isLoading: boolean;
}

const initial = (): ProductsState => ({
	products: [],
	categories: [],
	selectedCategory: null,
	searchQuery: '',
	isLoading: false
});

const state = writable<ProductsState>(initial());

/** Settles once the load running now has ended; a resolved promise when none runs. */
let currentLoad: Promise<void> = Promise.resolve();

function runLoad(): Promise<void> {
	state.update((s) => ({ ...s, isLoading: true }));
	return Promise.all([getProducts(), getCategories()]).then(
		([products, categories]) => {
			const list = Array.isArray(products) ? products : [];
			// The look-up index is built here, with the catalog, so that the first
			// key of a scan or a search does not pay for reading every product.
			catalogIndex(list);
			state.update((s) => ({
				...s,
				products: list,
				categories: Array.isArray(categories) ? categories : [],
				isLoading: false
			}));
		},
		() => {
			// The grid keeps the catalog it had; a later refresh tries again.
			state.update((s) => ({ ...s, isLoading: false }));
		}
	);
}

export function loadProducts(): Promise<void> {
	const load = runLoad();
	currentLoad = load;
	return load;
}

/** Waits for the load that runs now (if any), so a scan made during start-up is not lost. */
export function productsSettled(): Promise<void> {
	return currentLoad;
}

export function setCategory(categoryId: number | null): void {
	state.update((s) => ({ ...s, selectedCategory: categoryId }));
}

export function setSearchQuery(query: string): void {
	// Every subscriber recomputes on a new state; an unchanged query is no change.
	if (get(state).searchQuery === query) return;
	state.update((s) => ({ ...s, searchQuery: query }));
}

export const products = {
	subscribe: state.subscribe,
	loadProducts,
	setCategory,
	setSearchQuery,
	/** Back to the start-up state; for tests. */
	reset: () => state.set(initial()),
	current: () => get(state)
};

setProductsReloader(loadProducts);

// ---- categories -------------------------------------------------------------

export function descendantCategoryIds(rootId: number, categories: Category[]): Set<number> {
	const result = new Set<number>([rootId]);
	const queue = [rootId];
	// A child index keeps this linear; a cycle cannot loop since an id enters once.
	const children = new Map<number, number[]>();
	for (const category of categories) {
		if (category.parent_id === null || category.parent_id === undefined) continue;
		const list = children.get(category.parent_id);
		if (list) list.push(category.id);
		else children.set(category.parent_id, [category.id]);
	}
	while (queue.length > 0) {
		const id = queue.shift() as number;
		for (const child of children.get(id) ?? []) {
			if (!result.has(child)) {
				result.add(child);
				queue.push(child);
			}
		}
	}
	return result;
}

// ---- filtering --------------------------------------------------------------

export const isActive = (product: Product): boolean =>
	product.is_active === true || product.is_active === 1;

// Name, sku and barcode of a product are searched as one text, joined by a
// character no typed query holds, so that one search covers all three.
const FIELD_SEPARATOR = '\u0001';

interface CatalogIndex {
	active: Product[];
	/** Lower-cased "name, sku, barcode" of each active product, in the same order. */
	texts: string[];
	/** Lower-cased barcode and sku to the first active product (store order) carrying it. */
	byCode: Map<string, Product>;
	/** Every owner, in store order, of a code that more than one active product carries. */
	sharedCodes: Map<string, Product[]>;
}

// Keyed by the product array itself: a load replaces the array, which drops the index.
const indexes = new WeakMap<Product[], CatalogIndex>();

function catalogIndex(list: Product[]): CatalogIndex {
	let index = indexes.get(list);
	if (index) return index;
	const active: Product[] = [];
	const texts: string[] = [];
	const byCode = new Map<string, Product>();
	const sharedCodes = new Map<string, Product[]>();
	const own = (code: string, product: Product) => {
		const owner = byCode.get(code);
		if (owner === undefined) {
			byCode.set(code, product);
			return;
		}
		if (owner === product) return;
		const owners = sharedCodes.get(code);
		if (owners) owners.push(product);
		else sharedCodes.set(code, [owner, product]);
	};
	for (const product of list) {
		if (!isActive(product)) continue;
		const name = (product.name ?? '').toLowerCase();
		const sku = (product.sku ?? '').toLowerCase();
		const barcode = (product.barcode ?? '').toLowerCase();
		active.push(product);
		texts.push([name, sku, barcode].join(FIELD_SEPARATOR));
		if (barcode !== '') own(barcode, product);
		if (sku !== '') own(sku, product);
	}
	index = { active, texts, byCode, sharedCodes };
	indexes.set(list, index);
	return index;
}

/** The active product whose barcode or sku equals the code (any letter case), if any. */
export function findProductByCode(list: Product[], code: string): Product | undefined {
	const key = code.trim().toLowerCase();
	if (key === '') return undefined;
	return catalogIndex(list).byCode.get(key);
}

/**
 * The product a scanned code names: the first active product whose barcode or
 * sku equals the code, one of the selected category first when several carry
 * it. A look-up, not a filter: it costs the same for any size of catalog.
 */
export function productByCode(value: ProductsState, code: string): Product | undefined {
	const key = code.trim().toLowerCase();
	if (key === '') return undefined;
	const index = catalogIndex(value.products);
	const first = index.byCode.get(key);
	const owners = index.sharedCodes.get(key);
	if (!owners || value.selectedCategory === null) return first;
	const ids = descendantCategoryIds(value.selectedCategory, value.categories);
	return owners.find((p) => ids.has(p.category_id)) ?? first;
}

interface FilterMemo {
	products: Product[];
	categories: Category[];
	selectedCategory: number | null;
	query: string;
	/** Positions in the index's active list that passed. */
	positions: number[];
	result: Product[];
}

let memo: FilterMemo | null = null;

export function getFilteredProducts(value: ProductsState): Product[] {
	const { products: list, categories, selectedCategory, searchQuery } = value;
	const index = catalogIndex(list);
	const query = searchQuery.toLowerCase();

	// A scanner or a typist extends the query one letter at a time; every product
	// that contains the longer text also contained the shorter, so the last answer
	// is the place to start from.
	let candidates: number[] | null = null;
	if (
		memo &&
		memo.products === list &&
		memo.categories === categories &&
		memo.selectedCategory === selectedCategory
	) {
		if (memo.query === query) return memo.result;
		if (query.startsWith(memo.query)) candidates = memo.positions;
	}

	if (candidates === null) {
		if (selectedCategory === null) {
			candidates = index.active.map((_, i) => i);
		} else {
			const ids = descendantCategoryIds(selectedCategory, categories);
			candidates = [];
			for (let i = 0; i < index.active.length; i++) {
				if (ids.has(index.active[i].category_id)) candidates.push(i);
			}
		}
	}

	let positions = candidates;
	if (query !== '') {
		const texts = index.texts;
		positions = query.includes(FIELD_SEPARATOR)
			? []
			: candidates.filter((i) => texts[i].includes(query));
	}
	const result = positions.map((i) => index.active[i]);
	memo = { products: list, categories, selectedCategory, query, positions, result };
	return result;
}

// ---- names ------------------------------------------------------------------

const DEFAULT_VARIANT_NAMES = new Set([
	'alapértelmezett',
	'default',
	'alapértelmezett variáció',
	'standard',
	'alap',
	'normál'
]);

export function isDefaultVariantName(name: string | null | undefined): boolean {
	return DEFAULT_VARIANT_NAMES.has((name ?? '').trim().toLowerCase());
}

/**
 * Names imported from suppliers carry packaging notes, language tags glued to
 * the last word ("kábelen", "-hözpl") and long MagSafe phrases; the till shows
 * the plain product name. English words that merely end in "en" or "pl"
 * ("Green", "Sample") are left as they are.
 */
export function cleanProductName(name: string | null | undefined): string {
	if (!name) return '';
	let text = name.trim();
	text = text.replace(
		/\s*\((?:buborékfólia|dobozos|bliszteres|bliszter|blister)[^)]*\)\s*(?:en|pl)?/gi,
		''
	);
	text = text.replace(
		/(tok|kábel|készülék|telefon|számára|csomag|darab|üveg|fólia|töltő|adapter)(?:en|pl)$/gi,
		'$1'
	);
	text = text.replace(/(?:hozen|hozpl)$/gi, 'hoz');
	text = text.replace(/(?:hezen|hezpl)$/gi, 'hez');
	text = text.replace(/(?:höz-?en|höz-?pl)$/gi, 'höz');
	text = text.replace(/(?:-elen|-elpl)$/gi, '-el');
	text = text.replace(/\s+(?:en|pl)$/gi, '');
	text = text.replace(
		/,\s*amely\s+kompatibilis\s+a\s+MagSafe(?:-el| technológiával)?/gi,
		' MagSafe'
	);
	text = text.replace(/amely\s+kompatibilis\s+a\s+MagSafe(?:-el| technológiával)?/gi, 'MagSafe');
	text = text.replace(/MagSafe-kompatibilis\s+tok/gi, 'MagSafe tok');
	text = text.replace(/kompatibilis\s+a\s+MagSafe(?:-el| technológiával)?/gi, 'MagSafe');
	text = text.replace(/\s+(?:telefonhoz|készülékhez|számára)(?:-[a-z]+)?$/gi, '');
	text = text.replace(/[\s\-_.]+$/, '');
	return text.trim();
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function variantDisplayName(productName: string, variantName?: string | null): string {
	const n = cleanProductName(productName);
	const r = (variantName ?? '').trim();
	const lowerR = r.toLowerCase();
	if (r === '' || DEFAULT_VARIANT_NAMES.has(lowerR) || lowerR === n.toLowerCase()) {
		return n || r;
	}
	const wholeWord = new RegExp(`(?:^|[^\\p{L}\\p{N}])${escapeRegExp(r)}(?:[^\\p{L}\\p{N}]|$)`, 'iu');
	if (wholeWord.test(n)) return n;
	return n ? `${n} - ${r}` : r;
}
