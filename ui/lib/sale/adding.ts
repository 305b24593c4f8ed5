/**
 * Turning a product (touched, typed or scanned) into a cart line, and the order
 * in which scans reach the cart.
 */
import { getProductVariants, type Product, type ProductVariant } from '$lib/api';
import { cart } from '$lib/stores/cart';
import { findProductByCode, variantDisplayName } from '$lib/stores/products';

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
 * or search is shown (the shown ones first); otherwise a search that leaves
 * exactly one product means that one.
 */
export function productForCode(code: string, shown: Product[], all: Product[]): Product | undefined {
	const wanted = code.trim().toLowerCase();
	if (wanted === '') return undefined;
	const exactShown = shown.find(
		(p) =>
			(!!p.barcode && p.barcode.toLowerCase() === wanted) || (p.sku ?? '').toLowerCase() === wanted
	);
	if (exactShown) return exactShown;
	const anywhere = findProductByCode(all, wanted);
	if (anywhere) return anywhere;
	return shown.length === 1 ? shown[0] : undefined;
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
