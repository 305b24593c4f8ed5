import {
	foxpostCreateParcel,
	foxpostDownloadLabel,
	saveAndOpenPdf
} from '$lib/api';
import { CONNECTION_VARIANTS, getBackOfficeConnection } from '$lib/services/backoffice';
import { shownDate } from '$lib/services/time';

export interface WebOrder {
	pid: string;
	order_number?: string;
	customer_name?: string;
	customer_phone?: string;
	total?: number | string;
	shipping_provider?: string;
	status?: string;
	foxpost_barcode?: string;
	created_at?: string;
	[key: string]: unknown;
}

export const ORDER_STATUSES: { value: string; label: string }[] = [
	{ value: 'pending', label: 'Függőben' },
	{ value: 'confirmed', label: 'Megerősítve' },
	{ value: 'processing', label: 'Feldolgozás alatt' },
	{ value: 'shipped', label: 'Feladva' },
	{ value: 'delivered', label: 'Kézbesítve' },
	{ value: 'cancelled', label: 'Lemondva' }
];

/** Where customers collect their store-pickup orders. */
export const PICKUP_LOCATION = 'Vesko Mobil üzlet';

export function isStorePickup(order: WebOrder): boolean {
	return order.shipping_provider === 'store' || order.shipping_provider === 'pickup';
}

export function carrierTag(provider: string | undefined | null): string {
	switch (provider ?? '') {
		case 'foxpost':
			return '🦊 Foxpost';
		case 'gls_locker':
			return '📦 GLS Pont';
		case 'gls_courier':
		case 'gls':
			return '🚚 GLS Házhoz';
		case '':
			return '—';
		default:
			return String(provider);
	}
}

export function pickupBadge(): string {
	return `🏪 Bolti átvétel (${PICKUP_LOCATION})`;
}

export type QuickStep =
	| { kind: 'button'; text: string; title: string; next: string }
	| { kind: 'badge'; text: string }
	| { kind: 'none' };

export function quickStep(status: string | undefined): QuickStep {
	switch (status) {
		case 'pending':
		case 'confirmed':
			return { kind: 'button', text: '📦 Összekészítve', title: 'Csomag összekészítve a boltban', next: 'processing' };
		case 'processing':
		case 'shipped':
			return { kind: 'button', text: '✓ Átadva a vevőnek', title: 'Vásárló átvette a terméket', next: 'delivered' };
		case 'delivered':
			return { kind: 'badge', text: 'Átvéve ✓' };
		default:
			return { kind: 'none' };
	}
}

export function hasParcel(order: WebOrder): boolean {
	return typeof order.foxpost_barcode === 'string' && order.foxpost_barcode !== '';
}

export function showsFoxpostCell(order: WebOrder): boolean {
	return order.shipping_provider === 'foxpost' || hasParcel(order);
}

export function orderTotal(order: WebOrder): number {
	const n = typeof order.total === 'number' ? order.total : Number(order.total);
	return Number.isFinite(n) ? n : 0;
}

export function orderDate(createdAt: string | undefined): string {
	return shownDate(createdAt);
}

export function errorText(error: unknown): string {
	if (error instanceof Error) return error.message;
	if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string')
		return (error as { message: string }).message;
	return String(error);
}

function mentionsPhone(message: string): boolean {
	return message.includes('telefonszám') || message.includes('recipient name/phone') || message.includes('phone');
}

export function phonePromptText(order: WebOrder): string {
	return `A rendeléshez (${order.order_number ?? ''}) Foxpost csomagfeladáshoz telefonszám szükséges (+36...):\nKérjük, adja meg:`;
}

/** Posts the parcel to the back office directly, with the phone number the cashier typed. */
export async function postParcelDirect(
	pid: string,
	phone: string,
	fetchImpl: typeof fetch = fetch
): Promise<unknown> {
	const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.parcelLabel);
	const response = await fetchImpl(`${url}/api/orders/${encodeURIComponent(pid)}/foxpost/parcel`, {
		method: 'POST',
		headers,
		body: JSON.stringify({ recipient_phone: phone })
	});
	if (!response.ok) {
		const text = await response.text();
		let detail = text;
		try {
			const body = JSON.parse(text);
			detail = body?.description || body?.message || body?.error || text;
		} catch {
			// the whole text
		}
		throw new Error(`Foxpost hiba: ${detail}`);
	}
	try {
		return await response.json();
	} catch {
		return null;
	}
}

/** The barcode a parcel answer names (its own member, else its order's). */
export function parcelBarcode(answer: unknown): string {
	const a = answer as { barcode?: unknown; foxpost_barcode?: unknown; order?: { foxpost_barcode?: unknown } } | null;
	const code = a?.barcode ?? a?.foxpost_barcode ?? a?.order?.foxpost_barcode;
	return typeof code === 'string' ? code : '';
}

export interface LabelFlowDeps {
	createParcel?: (pid: string) => Promise<unknown>;
	postDirect?: (pid: string, phone: string) => Promise<unknown>;
	downloadLabel?: (pid: string) => Promise<number[]>;
	savePdf?: (bytes: number[], name: string) => Promise<unknown>;
	ask?: (text: string, initial: string) => string | null;
	/** Told as soon as a parcel exists, so the row shows it even when the label then fails. */
	onParcel?: (barcode: string, answer: unknown) => void;
}

/**
 * Creates the parcel when the order has none, then saves and opens its label.
 * Rejects with the text the cashier is shown after "Foxpost címke hiba: ".
 */
export async function runLabelFlow(order: WebOrder, deps: LabelFlowDeps = {}): Promise<void> {
	const createParcel = deps.createParcel ?? foxpostCreateParcel;
	const postDirect = deps.postDirect ?? ((pid: string, phone: string) => postParcelDirect(pid, phone));
	const downloadLabel = deps.downloadLabel ?? foxpostDownloadLabel;
	const savePdf = deps.savePdf ?? saveAndOpenPdf;
	const ask = deps.ask ?? ((text: string, initial: string) => window.prompt(text, initial));
	try {
		if (!hasParcel(order)) {
			let answer: unknown;
			try {
				answer = await createParcel(order.pid);
			} catch (first) {
				const message = errorText(first);
				if (!mentionsPhone(message)) throw first;
				const typed = (ask(phonePromptText(order), order.customer_phone ?? '') ?? '').trim();
				if (!typed) throw first;
				answer = await postDirect(order.pid, typed);
			}
			deps.onParcel?.(parcelBarcode(answer), answer);
		}
		const bytes = await downloadLabel(order.pid);
		await savePdf(bytes, `foxpost-${order.order_number ?? ''}.pdf`);
	} catch (error) {
		throw new Error(errorText(error));
	}
}
