import {
	foxpostCreateParcel,
	foxpostDownloadLabel,
	getSetting,
	saveAndOpenPdf,
	saveSetting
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

// The back office's own refusals of a parcel request, a connection that was
// never made, and a till without a credential to send it with: after these no
// parcel exists. Any other failure of the request (a time-out above all) may
// have left the back office making one.
const PARCEL_REFUSED = [
	'Foxpost csomag létrehozása sikertelen',
	'Foxpost hiba:',
	'Ez a kassza nincs beállítva',
	'A kassza eszköz-azonosítójának megújítása sikertelen'
];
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
 * Orders whose parcel request is out or went unanswered, by pid: the back
 * office may be making the parcel still. Until a read shows it, the till asks
 * for no other one. Each is written to the till's database before its request
 * leaves, so neither leaving the screen nor a restart of the program forgets it.
 */
export const parcelsInMaking = writable<Record<string, true>>({});

const PARCELS_KEY = 'pos_parcels_in_making';

/** The parcel request did not go: the till could not write it down first. */
export const PARCEL_NOT_KEPT = 'A kassza nem tudta feljegyezni a csomagkérést, ezért csomagot nem kért a háttérirodától.';

export const PARCEL_ALREADY_ASKED =
	'Ennek a rendelésnek a csomagját a kassza már kérte, de a háttériroda visszajelzése nem érkezett meg; amíg a csomag meg nem jelenik, újat nem kérünk.';

// Each write stores the whole list, so one the database has not yet been read
// into would erase the marks of an earlier run.
let marksRead = false;

// Writes go one after another, each with the list as it is when its turn
// comes: a slow write never lands after a newer one.
let writing: Promise<unknown> = Promise.resolve();

function persistMarks(): Promise<void> {
	const run = writing.then(() => saveSetting(PARCELS_KEY, JSON.stringify(Object.keys(get(parcelsInMaking)))));
	writing = run.catch(() => undefined);
	return run.then(() => undefined);
}

function persistMarksQuietly(): Promise<void> {
	// The database keeps the older list: at worst a restart shows a made or
	// refused parcel as being made until a read settles it or the cashier checks.
	return persistMarks().catch((error) => console.error('A készülő csomagok listája nem menthető:', error));
}

function parseMarks(raw: string | null | undefined): string[] {
	try {
		const list: unknown = raw ? JSON.parse(raw) : [];
		return Array.isArray(list) ? list.filter((pid): pid is string => typeof pid === 'string' && pid !== '') : [];
	} catch {
		return [];
	}
}

/**
 * Reads the marks an earlier run of the program kept, beside the ones of this
 * run. Rejects with the API module's text when the database cannot be read.
 */
async function readMarks(): Promise<void> {
	const kept = parseMarks(await getSetting(PARCELS_KEY));
	marksRead = true;
	parcelsInMaking.update((all) => {
		const next = { ...all };
		for (const pid of kept) next[pid] = true;
		return next;
	});
}

/** On opening the screen; a failed read is tried again before any parcel request. */
export async function loadParcelsInMaking(): Promise<void> {
	try {
		await readMarks();
	} catch (error) {
		marksRead = false;
		console.error('A készülő csomagok listája nem olvasható:', error);
	}
}

/**
 * Writes the order down as having its parcel made, before the request goes.
 * Rejects with PARCEL_NOT_KEPT and the reason when the database did not take
 * it: then no request may go.
 */
export async function keepParcelInMaking(pid: string): Promise<void> {
	try {
		if (!marksRead) await readMarks();
	} catch (error) {
		throw new Error(`${PARCEL_NOT_KEPT} ${errorText(error)}`);
	}
	// A row drawn before the marks could be read may offer a parcel an earlier run asked for.
	if (get(parcelsInMaking)[pid]) throw new Error(PARCEL_ALREADY_ASKED);
	markParcelInMaking(pid, true);
	try {
		await persistMarks();
	} catch (error) {
		markParcelInMaking(pid, false);
		void persistMarksQuietly();
		throw new Error(`${PARCEL_NOT_KEPT} ${errorText(error)}`);
	}
}

/** The parcel is made or is known not to be: the mark goes, in memory at once. */
export function forgetParcelInMaking(pid: string): Promise<void> {
	if (!get(parcelsInMaking)[pid]) return Promise.resolve();
	markParcelInMaking(pid, false);
	return persistMarksQuietly();
}

function markParcelInMaking(pid: string, on: boolean): void {
	parcelsInMaking.update((all) => {
		const next = { ...all };
		if (on) next[pid] = true;
		else delete next[pid];
		return next;
	});
}

/** A read of the orders: the parcels it shows are made. */
export function settleParcelsInMaking(orders: WebOrder[]): Promise<void> {
	const made = orders.filter((o) => hasParcel(o) && get(parcelsInMaking)[o.pid]);
	if (made.length === 0) return Promise.resolve();
	for (const o of made) markParcelInMaking(o.pid, false);
	return persistMarksQuietly();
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
			await keepParcelInMaking(order.pid);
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
			void forgetParcelInMaking(order.pid);
			deps.onParcel?.(parcelBarcode(answer), answer);
		}
		const bytes = await downloadLabel(order.pid);
		await savePdf(bytes, `foxpost-${order.order_number ?? ''}.pdf`);
	} catch (error) {
		const mayExist = asking && parcelMayExist(error);
		if (asking && !mayExist) void forgetParcelInMaking(order.pid);
		throw new LabelFlowError(errorText(error), mayExist);
	}
}
