import {
	foxpostCreateParcel,
	foxpostDownloadLabel,
	saveAndOpenPdf
} from '$lib/api';
import { get, writable } from 'svelte/store';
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

// The back office's own refusals of a parcel request, and a connection that was
// never made: after these no parcel exists. Any other failure of the request
// (a time-out above all) may have left the back office making one.
const PARCEL_REFUSED = ['Foxpost csomag létrehozása sikertelen', 'Foxpost hiba:'];
const NEVER_CONNECTED = /Couldn't connect|Failed to connect|Could not resolve|Connection refused/i;

/** A parcel request that failed this way may still have made its parcel. */
export function parcelMayExist(error: unknown): boolean {
	const text = errorText(error);
	return !PARCEL_REFUSED.some((prefix) => text.startsWith(prefix)) && !NEVER_CONNECTED.test(text);
}

/** The label flow's failure; `parcelMayExist` when its parcel request went unanswered. */
export class LabelFlowError extends Error {
	constructor(
		message: string,
		readonly parcelMayExist: boolean
	) {
		super(message);
		this.name = 'LabelFlowError';
	}
}

/**
 * Orders whose parcel request went unanswered, by pid: the back office may be
 * making the parcel still. Until a read shows it, the till asks for no other
 * one. Kept beside the screen, so leaving it and coming back keeps them.
 */
export const parcelsInMaking = writable<Record<string, true>>({});

export function markParcelInMaking(pid: string, on: boolean): void {
	parcelsInMaking.update((all) => {
		const next = { ...all };
		if (on) next[pid] = true;
		else delete next[pid];
		return next;
	});
}

/** A read of the orders: the parcels it shows are made. */
export function settleParcelsInMaking(orders: WebOrder[]): void {
	const made = orders.filter((o) => hasParcel(o) && get(parcelsInMaking)[o.pid]);
	for (const o of made) markParcelInMaking(o.pid, false);
}

/**
 * Creates the parcel when the order has none, then saves and opens its label.
 * Rejects with a LabelFlowError whose text the cashier is shown after
 * "Foxpost címke hiba: ".
 */
export async function runLabelFlow(order: WebOrder, deps: LabelFlowDeps = {}): Promise<void> {
	const createParcel = deps.createParcel ?? foxpostCreateParcel;
	const postDirect = deps.postDirect ?? ((pid: string, phone: string) => postParcelDirect(pid, phone));
	const downloadLabel = deps.downloadLabel ?? foxpostDownloadLabel;
	const savePdf = deps.savePdf ?? saveAndOpenPdf;
	const ask = deps.ask ?? ((text: string, initial: string) => window.prompt(text, initial));
	// Only a failure of the parcel request itself can leave a parcel unknown.
	let asking = false;
	try {
		if (!hasParcel(order)) {
			let answer: unknown;
			asking = true;
			try {
				answer = await createParcel(order.pid);
			} catch (first) {
				const message = errorText(first);
				if (!mentionsPhone(message)) throw first;
				const typed = (ask(phonePromptText(order), order.customer_phone ?? '') ?? '').trim();
				if (!typed) throw first;
				answer = await postDirect(order.pid, typed);
			}
			asking = false;
			deps.onParcel?.(parcelBarcode(answer), answer);
		}
		const bytes = await downloadLabel(order.pid);
		await savePdf(bytes, `foxpost-${order.order_number ?? ''}.pdf`);
	} catch (error) {
		throw new LabelFlowError(errorText(error), asking && parcelMayExist(error));
	}
}
