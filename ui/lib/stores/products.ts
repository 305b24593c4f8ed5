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
			state.update((s) => ({
				...s,
				products: Array.isArray(products) ? products : [],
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

interface CatalogIndex {
	active: Product[];
	/** Lower-cased name, sku and barcode of each active product, in the same order. */
	names: string[];
	skus: string[];
	barcodes: string[];
	/** Lower-cased barcode and sku to the first active product (store order) carrying it. */
	byCode: Map<string, Product>;
}

// Keyed by the product array itself: a load replaces the array, which drops the index.
const indexes = new WeakMap<Product[], CatalogIndex>();

function catalogIndex(list: Product[]): CatalogIndex {
	let index = indexes.get(list);
	if (index) return index;
	const active: Product[] = [];
	const names: string[] = [];
	const skus: string[] = [];
	const barcodes: string[] = [];
	const byCode = new Map<string, Product>();
	for (const product of list) {
		if (!isActive(product)) continue;
		const sku = (product.sku ?? '').toLowerCase();
		const barcode = (product.barcode ?? '').toLowerCase();
		active.push(product);
		names.push((product.name ?? '').toLowerCase());
		skus.push(sku);
		barcodes.push(barcode);
		// The first product in store order that carries a code owns it.
		if (barcode !== '' && !byCode.has(barcode)) byCode.set(barcode, product);
		if (sku !== '' && !byCode.has(sku)) byCode.set(sku, product);
	}
	index = { active, names, skus, barcodes, byCode };
	indexes.set(list, index);
	return index;
}

/** The active product whose barcode or sku equals the code (any letter case), if any. */
export function findProductByCode(list: Product[], code: string): Product | undefined {
	const key = code.trim().toLowerCase();
	if (key === '') return undefined;
	return catalogIndex(list).byCode.get(key);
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
		positions = candidates.filter(
			(i) =>
				index.names[i].includes(query) ||
				index.skus[i].includes(query) ||
				(index.barcodes[i] !== '' && index.barcodes[i].includes(query))
		);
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
