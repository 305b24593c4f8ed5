import {
	foxpostCreateParcel,
	foxpostDownloadLabel,
	getSetting,
	saveAndOpenPdf,
	saveSetting
} from '$lib/api';
import { get, writable } from 'svelte/store';
import { CONNECTION_VARIANTS, getBackOfficeConnection } from '$lib/services/backoffice';
import { keptList } from '$lib/services/keptList';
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
const HTTP_CLIENT_TEXT = /^error (sending request for url|decoding response body)/;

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
 * A parcel request that is out or went unanswered: the back office may be
 * making the parcel still. `since` is when the request was made.
 */
export interface ParcelMark {
	since: string;
	/**
	 * A read of the orders made PARCEL_WAIT_MS or more after the request still
	 * showed no parcel: the cashier may ask again, after a question.
	 */
	overdue: boolean;
}

/**
 * Orders whose parcel request is out or went unanswered, by pid. Until a read
 * shows the parcel, or shows none once PARCEL_WAIT_MS have passed, the till
 * asks for no other one. Each is written to the till's database before its
 * request leaves, so neither leaving the screen nor a restart of the program
 * forgets it.
 */
export const parcelsInMaking = writable<Record<string, ParcelMark>>({});

/** How long a parcel request may take at the back office before the till offers to ask again. */
export const PARCEL_WAIT_MS = 5 * 60 * 1000;

const PARCELS_KEY = 'pos_parcels_in_making';

/** The parcel request did not go: the till could not write it down first. */
export const PARCEL_NOT_KEPT = 'A kassza nem tudta feljegyezni a csomagkérést, ezért csomagot nem kért a háttérirodától.';

export const PARCEL_ALREADY_ASKED =
	'Ennek a rendelésnek a csomagját a kassza már kérte, de a háttériroda visszajelzése nem érkezett meg; amíg a csomag meg nem jelenik, újat nem kérünk.';

/** The parcel request got no answer (a time-out, a dropped connection): the parcel may exist. */
export const PARCEL_ANSWER_LOST =
	'A háttériroda nem válaszolt a csomagkérésre, ezért nem tudni, elkészült-e a csomag. ' +
	'Amíg meg nem jelenik, a kassza nem kér újat; ha 5 perc múlva sem látszik, újra kérhető.';

/** The parcel request never reached the back office: no parcel was made. */
export const PARCEL_NOT_REACHED = 'A háttériroda nem érhető el, ezért csomag nem készült. Próbálja újra, amikor a kapcsolat helyreállt.';

/** The question before a parcel is asked for again. */
export function parcelAgainQuestion(order: WebOrder): string {
	return (
		`A(z) ${order.order_number ?? ''} rendelés csomagját a kassza több mint 5 perce kérte, de a háttériroda nem mutat hozzá csomagot. ` +
		'Lehet, hogy a korábbi kérés még elkészül a háttérirodában: ha most újat kér, két csomag készülhet. ' +
		'Ellenőrizze a háttérirodában, és csak akkor kérjen újat, ha ott sincs.'
	);
}

/** The row offers "Csomag + címke" again, after the question. */
export function parcelOverdue(pid: string): boolean {
	return get(parcelsInMaking)[pid]?.overdue === true;
}

type StoredMark = { pid: string; since: string };

// A list written before marks kept their time holds bare pids. Such a
// request was made before this start of the program, but how long before is
// not known: it is taken as made when first read, so the back office gets its
// full wait before a second parcel is offered.
function parseMark(entry: unknown): StoredMark | null {
	if (typeof entry === 'string') return entry === '' ? null : { pid: entry, since: '' };
	const m = entry as Partial<StoredMark> | null;
	if (!m || typeof m !== 'object' || typeof m.pid !== 'string' || m.pid === '' || typeof m.since !== 'string') return null;
	return Number.isNaN(Date.parse(m.since)) ? null : { pid: m.pid, since: m.since };
}

let undatedRead = false;

const stored = keptList<StoredMark>({
	key: PARCELS_KEY,
	parse: parseMark,
	merge: (kept) => {
		const now = new Date().toISOString();
		undatedRead = kept.some((m) => m.since === '');
		parcelsInMaking.update((all) => {
			const next = { ...all };
			for (const m of kept) next[m.pid] ??= { since: m.since || now, overdue: false };
			return next;
		});
	},
	serialize: () => JSON.stringify(Object.entries(get(parcelsInMaking)).map(([pid, m]) => ({ pid, since: m.since }))),
	lost:
		'A kassza nem tudta beolvasni a korábbi csomagkéréseket: lehet, hogy valamelyik rendeléshez már készül csomag. ' +
		'Mielőtt csomagot kér, ellenőrizze a háttérirodában, hogy a rendeléshez nincs-e már!'
});

function persistMarks(): Promise<void> {
	return stored.save();
}

function persistMarksQuietly(): Promise<void> {
	// The database keeps the older list: at worst a restart shows a made or
	// refused parcel as being made until a read settles it or the cashier checks.
	return persistMarks().catch((error) => console.error('A készülő csomagok listája nem menthető:', error));
}

/**
 * Reads the marks an earlier run of the program kept, beside the ones of this
 * run. Rejects with the API module's text when the database cannot be read.
 */
async function readMarks(): Promise<void> {
	await stored.load();
	// The time given to an undated mark is kept, so a restart does not start its wait again.
	if (undatedRead) {
		undatedRead = false;
		void persistMarksQuietly();
	}
}

/** For tests: the marks as a new start of the program finds them, before it reads the database. */
export function resetParcelsInMaking(): void {
	parcelsInMaking.set({});
	stored.reset();
	undatedRead = false;
}

/** On opening the screen; a failed read is tried again before any parcel request. */
export async function loadParcelsInMaking(): Promise<void> {
	try {
		await readMarks();
	} catch (error) {
		console.error('A készülő csomagok listája nem olvasható:', error);
	}
}

/**
 * Writes the order down as having its parcel made, before the request goes.
 * Rejects with PARCEL_NOT_KEPT and the reason when the database did not take
 * it: then no request may go. `again`: the cashier, asked, wants another
 * parcel for an overdue mark.
 */
export async function keepParcelInMaking(pid: string, again = false): Promise<void> {
	try {
		await readMarks();
	} catch (error) {
		throw new Error(`${PARCEL_NOT_KEPT} ${errorText(error)}`);
	}
	// A row drawn before the marks could be read may offer a parcel an earlier run asked for.
	const earlier = get(parcelsInMaking)[pid];
	if (earlier && !(again && earlier.overdue)) throw new Error(PARCEL_ALREADY_ASKED);
	setMark(pid, { since: new Date().toISOString(), overdue: false });
	try {
		await persistMarks();
	} catch (error) {
		setMark(pid, earlier ?? null);
		void persistMarksQuietly();
		throw new Error(`${PARCEL_NOT_KEPT} ${errorText(error)}`);
	}
}

/** The parcel is made or is known not to be: the mark goes, in memory at once. */
export function forgetParcelInMaking(pid: string): Promise<void> {
	if (!get(parcelsInMaking)[pid]) return Promise.resolve();
	setMark(pid, null);
	return persistMarksQuietly();
}

function setMark(pid: string, mark: ParcelMark | null): void {
	parcelsInMaking.update((all) => {
		const next = { ...all };
		if (mark) next[pid] = mark;
		else delete next[pid];
		return next;
	});
}

/**
 * A read of the orders: the parcels it shows are made; an order it shows
 * without its parcel PARCEL_WAIT_MS or more after the request becomes
 * overdue (only in memory: every read after a restart decides it again).
 */
export function settleParcelsInMaking(orders: WebOrder[], readAt: number = Date.now()): Promise<void> {
	const marks = get(parcelsInMaking);
	let made = false;
	for (const o of orders) {
		const mark = marks[o.pid];
		if (!mark) continue;
		if (hasParcel(o)) {
			setMark(o.pid, null);
			made = true;
		} else if (!mark.overdue && readAt - Date.parse(mark.since) >= PARCEL_WAIT_MS) setMark(o.pid, { ...mark, overdue: true });
	}
	return made ? persistMarksQuietly() : Promise.resolve();
}

/**
 * Creates the parcel when the order has none, then saves and opens its label.
 * `again`: the cashier, asked, wants another parcel for an order whose earlier
 * request is overdue. Rejects with a LabelFlowError whose text the cashier is
 * shown after "Foxpost címke hiba: ".
 */
export async function runLabelFlow(order: WebOrder, deps: LabelFlowDeps = {}, again = false): Promise<void> {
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
			await keepParcelInMaking(order.pid, again);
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
		if (!asking) throw new LabelFlowError(errorText(error), false);
		const mayExist = parcelMayExist(error);
		if (!mayExist) void forgetParcelInMaking(order.pid);
		// The HTTP client's own English ("Empty reply from server") tells the
		// cashier nothing; the log keeps it.
		const text = errorText(error);
		const told = !HTTP_CLIENT_TEXT.test(text) ? text : mayExist ? PARCEL_ANSWER_LOST : PARCEL_NOT_REACHED;
		if (told !== text) console.error('A csomagkérés sikertelen:', text);
		throw new LabelFlowError(told, mayExist);
	}
}
