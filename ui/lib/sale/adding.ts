/**
 * Turning a product (touched, typed or scanned) into a cart line, and the order
 * in which scans reach the cart.
 */
import { getProductVariants, searchProducts, type Product, type ProductVariant } from '$lib/api';
import { cart } from '$lib/stores/cart';
import {
	getFilteredProducts,
	productByCode,
	variantDisplayName,
	type ProductsState
} from '$lib/stores/products';

const isActiveVariant = (v: ProductVariant) => v.is_active === true || v.is_active === 1;

export function addVariant(product: Product, variant: ProductVariant): void {
	cart.addItem({
		product_id: product.id,
		variant_id: variant.id,
		product_name: variantDisplayName(product.name, variant.name),
		quantity: 1,
		unit_price: variant.price > 0 ? variant.price : product.price
	});
}

export function addWithoutVariant(product: Product): void {
	cart.addItem({
		product_id: product.id,
		variant_id: null,
		product_name: variantDisplayName(product.name),
		quantity: 1,
		unit_price: product.price
	});
}

export async function loadVariants(product: Product): Promise<ProductVariant[] | null> {
	try {
		const variants = await getProductVariants(product.id);
		return Array.isArray(variants) ? variants.filter(isActiveVariant) : [];
	} catch (error) {
		console.error('Failed to load product variants:', error);
		return null;
	}
}

export type AddOutcome = { kind: 'added' } | { kind: 'choose'; variants: ProductVariant[] };

/**
 * Adds the product the way the cashier meant it: the variant whose sku was
 * scanned, the only variant, or the product itself; several variants and no
 * scanned sku need the chooser.
 */
export async function addProduct(product: Product, code?: string): Promise<AddOutcome> {
	const variants = await loadVariants(product);
	if (variants === null || variants.length === 0) {
		addWithoutVariant(product);
		return { kind: 'added' };
	}
	const wanted = code?.trim().toLowerCase();
	const scanned = wanted ? variants.find((v) => (v.sku ?? '').toLowerCase() === wanted) : undefined;
	if (scanned) {
		addVariant(product, scanned);
		return { kind: 'added' };
	}
	if (variants.length > 1) return { kind: 'choose', variants };
	addVariant(product, variants[0]);
	return { kind: 'added' };
}

/**
 * The product a code in the search field stands for. A code that is exactly
 * the sku or barcode of any active product is that product, whatever category
 * or search is shown (one of the shown category first); otherwise a search for
 * the typed text that leaves exactly one product means that one.
 */
export function productForCode(code: string, typed: string, catalog: ProductsState): Product | undefined {
	if (code.trim() === '') return undefined;
	const exact = productByCode(catalog, code);
	if (exact) return exact;
	const shown = getFilteredProducts({ ...catalog, searchQuery: typed });
	return shown.length === 1 ? shown[0] : undefined;
}

/** A code that matches the variants of this many products is a word, not a sku. */
const VARIANT_CANDIDATES = 20;

/**
 * The active variant whose sku equals the code, with its product. The local
 * search finds products through their variants' skus; only the few it names
 * have their variants read.
 */
export async function findVariantByCode(
	code: string
): Promise<{ product: Product; variant: ProductVariant } | null> {
	const wanted = code.trim().toLowerCase();
	if (wanted === '') return null;
	let found: Product[];
	try {
		const answer = await searchProducts(code.trim());
		found = Array.isArray(answer) ? answer : [];
	} catch (error) {
		console.error('Failed to search variants by code:', error);
		return null;
	}
	// A product whose own name, sku or barcode holds the code was found through
	// those; the others can only have been found through a variant.
	const own = (p: Product) =>
		[p.name, p.sku, p.barcode].some((text) => (text ?? '').toLowerCase().includes(wanted));
	const candidates = [...found.filter((p) => !own(p)), ...found.filter(own)].slice(0, VARIANT_CANDIDATES);
	for (const product of candidates) {
		const variants = await loadVariants(product);
		const variant = variants?.find((v) => (v.sku ?? '').toLowerCase() === wanted);
		if (variant) return { product, variant };
	}
	return null;
}

/**
 * Runs jobs one after another in the order they were handed in: two quick
 * scans of one code become two units of one line, in scan order, however long
 * each variant lookup takes.
 */
export class SerialQueue {
	private tail: Promise<void> = Promise.resolve();

	push(job: () => Promise<void>): Promise<void> {
		const run = this.tail.then(job, job);
		this.tail = run.catch(() => {});
		return run;
	}

	/** Settles when everything handed in so far has run. */
	idle(): Promise<void> {
		return this.tail;
	}
}
