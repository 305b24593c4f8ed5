/**
 * The back office's central catalogue and quick product creation, for the
 * intake tab and the sale screen. Inside the desktop shell the backend's
 * commands carry the calls (they hold the cashier's credential); in a plain
 * browser, or when a command could not even start, the back office is called
 * directly.
 */
import { invokeCommand, isDesktopShell } from '$lib/api';
import { CONNECTION_VARIANTS, getBackOfficeConnection } from './backoffice';

export interface CentralProduct {
	barcode?: string;
	name?: string;
	brand?: string | null;
	category_hint?: string | null;
	description?: string | null;
	image_urls?: string[];
	source?: string | null;
	is_ai_translated?: boolean;
	[member: string]: unknown;
}

/** "found" means the central catalogue knows the code; any other status means unknown. */
export interface LookupResult {
	status: string;
	product?: CentralProduct;
	barcode?: string;
	message?: string;
	error?: string;
	[member: string]: unknown;
}

export interface QuickCreateInput {
	name: string;
	sku: string;
	price: number;
	store_price?: number | null;
	brand?: string | null;
	description?: string | null;
	category_id?: number | null;
	target_category_id?: number | null;
	stock_quantity?: number | null;
	is_active?: boolean;
}

export interface ProductPayload {
	name: string;
	sku: string;
	price: number;
	store_price: number;
	brand: string | null;
	description: string | null;
	category_id: number | null;
	target_category_id: number | null;
	stock_quantity: number;
	is_active: boolean;
}

/** The back office's answer to a create or an update (members its callers read). */
export interface BackOfficeProduct {
	id?: number;
	pid?: string;
	product_id?: number;
	name?: string;
	sku?: string;
	barcode?: string;
	price?: number;
	store_price?: number | null;
	stock_quantity?: number;
	total_stock?: number;
	image_url?: string;
	images?: { url?: string }[];
	category?: { name?: string } | null;
	[member: string]: unknown;
}

/** Products created from the till wait in this back-office category for approval. */
export const PENDING_APPROVAL_CATEGORY = 73;

/** A product in this back-office category goes back for approval when stock is booked in. */
export const REVIEW_ON_INTAKE_CATEGORY = 16;

/**
 * The back office's own category number of one of its products (its
 * `category_id`, else its `category` object's `id`), or none. Local category
 * ids are a different numbering and are never compared with it.
 */
export function backOfficeCategoryId(product: BackOfficeProduct | null | undefined): number | null {
	if (!product) return null;
	if (typeof product.category_id === 'number') return product.category_id;
	const id = (product.category as { id?: unknown } | null | undefined)?.id;
	return typeof id === 'number' ? id : null;
}

/**
 * Failures of the create command that come before its request is sent: no
 * credential could be had, or the backend does not offer the command. Only
 * these are tried again directly. Every other failure may have reached the
 * back office (a time-out, an error answer, a lost reply), so sending the
 * product again could create it twice: it is shown to the cashier instead.
 */
const FAILED_BEFORE_REQUEST = [
	'Ez a kassza nincs beállítva',
	'A kassza eszköz-azonosítójának megújítása sikertelen',
	'Még nem elérhető: '
];

function errorText(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	return String(error);
}

export function failedBeforeRequest(error: unknown): boolean {
	const text = errorText(error);
	return FAILED_BEFORE_REQUEST.some((start) => text.startsWith(start));
}

const connection = () => getBackOfficeConnection(CONNECTION_VARIANTS.centralCatalogue);

/**
 * The local catalog catches up in the background; the caller never waits for it.
 * The pull follows a change made here, so a download that began before it
 * (the start-up's) cannot serve it: the backend runs one more after it.
 */
function pullCatalogInBackground(): void {
	if (!isDesktopShell()) return;
	invokeCommand('pull_catalog', { afterChange: true }).catch((error) => {
		console.warn('Background pull_catalog failed:', error);
	});
}

const blankToNull = (value: string | null | undefined): string | null =>
	value === undefined || value === null || value === '' ? null : value;

export function buildProductPayload(input: QuickCreateInput): ProductPayload {
	return {
		name: input.name,
		sku: input.sku,
		price: input.price,
		store_price: input.store_price ?? input.price,
		brand: blankToNull(input.brand),
		description: blankToNull(input.description),
		category_id: input.category_id !== undefined ? input.category_id : PENDING_APPROVAL_CATEGORY,
		target_category_id: input.target_category_id ? input.target_category_id : null,
		stock_quantity: input.stock_quantity ?? 1,
		is_active: input.is_active !== undefined ? input.is_active : false
	};
}

function isOk(status: number): boolean {
	return status >= 200 && status <= 299;
}

async function bodyText(response: Response): Promise<string> {
	try {
		return await response.text();
	} catch {
		return '';
	}
}

export async function lookupBarcode(code: string): Promise<LookupResult> {
	const barcode = code.trim();
	if (!barcode) return { status: 'invalid_barcode', error: 'Üres vonalkód' };

	if (isDesktopShell()) {
		try {
			const answer = await invokeCommand<LookupResult | null>('lookup_catalog_barcode', { barcode });
			if (answer && typeof answer === 'object' && typeof answer.status === 'string' && answer.status !== '') {
				return answer;
			}
		} catch (error) {
			// A look-up changes nothing on the back office, so asking again directly is safe.
			console.warn('Native lookup_catalog_barcode failed, trying browser fetch fallback:', error);
		}
	}

	try {
		const { url, headers } = await connection();
		const response = await fetch(`${url}/api/catalog/lookup`, {
			method: 'POST',
			headers,
			body: JSON.stringify({ barcode })
		});
		if (!isOk(response.status)) {
			return {
				status: 'not_found',
				barcode,
				message: `Központi katalógus lekérdezés hiba (${response.status}): ${await bodyText(response)}`
			};
		}
		return (await response.json()) as LookupResult;
	} catch (error) {
		console.warn('Central catalog lookup failed:', error);
		const message = error instanceof Error && error.message ? error.message : '';
		return {
			status: 'not_found',
			barcode,
			message: 'Hálózati hiba: ' + (message || 'Nem sikerült elérni a központi szervert')
		};
	}
}

export async function quickCreateProduct(input: QuickCreateInput): Promise<BackOfficeProduct> {
	const payload = buildProductPayload(input);

	if (isDesktopShell()) {
		try {
			const answer = await invokeCommand<BackOfficeProduct>('quick_create_product', { payload });
			pullCatalogInBackground();
			return answer;
		} catch (error) {
			if (!failedBeforeRequest(error)) throw error instanceof Error ? error : new Error(errorText(error));
			console.warn('Native quick_create_product failed, trying browser fetch fallback:', error);
		}
	}

	const { url, headers } = await connection();
	const response = await fetch(`${url}/api/products`, {
		method: 'POST',
		headers,
		body: JSON.stringify(payload)
	});
	if (!isOk(response.status)) {
		throw new Error(`Termék létrehozása sikertelen: ${await bodyText(response)}`);
	}
	const answer = (await response.json()) as BackOfficeProduct;
	pullCatalogInBackground();
	return answer;
}

function sameCode(value: unknown, code: string): boolean {
	return typeof value === 'string' && value !== '' && value.toLowerCase() === code;
}

export async function findServerProduct(code: string): Promise<BackOfficeProduct | null> {
	const wanted = code.trim();
	if (!wanted) return null;
	try {
		const { url, headers } = await connection();
		const response = await fetch(
			`${url}/api/products?search=${encodeURIComponent(wanted)}&limit=5`,
			{ method: 'GET', headers }
		);
		if (!isOk(response.status)) return null;
		const answer: unknown = await response.json();
		const list = Array.isArray(answer)
			? answer
			: answer && typeof answer === 'object' && Array.isArray((answer as { items?: unknown }).items)
				? ((answer as { items: unknown[] }).items)
				: [];
		const lowered = wanted.toLowerCase();
		const match = list.find(
			(item) =>
				item &&
				typeof item === 'object' &&
				(sameCode((item as BackOfficeProduct).sku, lowered) ||
					sameCode((item as BackOfficeProduct).barcode, lowered))
		);
		return (match as BackOfficeProduct | undefined) ?? null;
	} catch (error) {
		console.warn('Failed to query server for product barcode:', error);
		return null;
	}
}

export async function quickUpdateProduct(update: Record<string, unknown>): Promise<BackOfficeProduct> {
	const { url, headers } = await connection();
	const response = await fetch(`${url}/api/products/quick-update`, {
		method: 'POST',
		headers,
		body: JSON.stringify(update)
	});
	if (!isOk(response.status)) {
		throw new Error(`Készlet frissítése sikertelen: ${await bodyText(response)}`);
	}
	const answer = (await response.json()) as BackOfficeProduct;
	pullCatalogInBackground();
	return answer;
}
