import { invokeCommand, isDesktopShell } from '$lib/api';
import { CONNECTION_VARIANTS, getBackOfficeConnection } from './backoffice';

/** What the central catalogue answers for a code; status "found" carries a product. */
export interface CatalogLookupAnswer {
	status: string;
	barcode?: string;
	product?: Record<string, unknown> & { name?: string; barcode?: string };
	message?: string;
	error?: string;
	[key: string]: unknown;
}

export interface QuickProductInput {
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

const hasStatus = (value: unknown): value is CatalogLookupAnswer =>
	!!value &&
	typeof value === 'object' &&
	typeof (value as CatalogLookupAnswer).status === 'string' &&
	(value as CatalogLookupAnswer).status !== '';

const textOrNull = (value: string | null | undefined) =>
	value === undefined || value === null || value === '' ? null : value;

function productPayload(input: QuickProductInput): Record<string, unknown> {
	return {
		name: input.name,
		sku: input.sku,
		price: input.price,
		store_price: input.store_price ?? input.price,
		brand: textOrNull(input.brand),
		description: textOrNull(input.description),
		category_id: 'category_id' in input ? input.category_id : 73,
		target_category_id: input.target_category_id ? input.target_category_id : null,
		stock_quantity: input.stock_quantity ?? 1,
		is_active: 'is_active' in input ? input.is_active : false
	};
}

function pullInBackground(): void {
	invokeCommand('pull_catalog').catch((error) => console.warn('Background pull_catalog failed:', error));
}

export async function lookupBarcode(code: string): Promise<CatalogLookupAnswer> {
	const barcode = code.trim();
	if (barcode === '') return { status: 'invalid_barcode', error: 'Üres vonalkód' };
	if (isDesktopShell()) {
		try {
			const answer = await invokeCommand('lookup_catalog_barcode', { barcode });
			if (hasStatus(answer)) return answer;
		} catch (error) {
			console.warn('Native lookup_catalog_barcode failed, trying browser fetch fallback:', error);
		}
	}
	try {
		const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.centralCatalogue);
		const response = await fetch(`${url}/api/catalog/lookup`, {
			method: 'POST',
			headers,
			body: JSON.stringify({ barcode })
		});
		if (!response.ok) {
			const body = await response.text().catch(() => '');
			return {
				status: 'not_found',
				barcode,
				message: `Központi katalógus lekérdezés hiba (${response.status}): ${body}`
			};
		}
		return (await response.json()) as CatalogLookupAnswer;
	} catch (error) {
		console.warn('Central catalog lookup failed:', error);
		const message = (error as { message?: string } | null)?.message;
		return {
			status: 'not_found',
			barcode,
			message: 'Hálózati hiba: ' + (message || 'Nem sikerült elérni a központi szervert')
		};
	}
}

export async function quickCreateProduct(input: QuickProductInput): Promise<unknown> {
	const payload = productPayload(input);
	if (isDesktopShell()) {
		try {
			const answer = await invokeCommand('quick_create_product', { payload });
			pullInBackground();
			return answer;
		} catch (error) {
			console.warn('Native quick_create_product failed, trying browser fetch fallback:', error);
		}
	}
	const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.centralCatalogue);
	const response = await fetch(`${url}/api/products`, {
		method: 'POST',
		headers,
		body: JSON.stringify(payload)
	});
	if (!response.ok) {
		const body = await response.text().catch(() => '');
		throw new Error(`Termék létrehozása sikertelen: ${body}`);
	}
	const answer = await response.json();
	if (isDesktopShell()) pullInBackground();
	return answer;
}
