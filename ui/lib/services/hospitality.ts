import {
	CONNECTION_VARIANTS,
	backOfficeErrorText,
	getBackOfficeConnection
} from '$lib/services/backoffice';
import { ANSWER_TIMED_OUT, AnswerLostError, HOUSE_ACCOUNT_TIMEOUT_MS } from '$lib/services/houseAccount';

// The restaurant lives on the back office: zones, tables, the open order of a
// table and its payments. Every call builds its connection afresh, so a new
// address or a new cashier takes effect at once.

export type TableStatus = 'free' | 'occupied' | 'billing' | 'reserved';
export type TableShape = 'rect' | 'round' | 'bar' | 'booth';
export type Course = 'appetizer' | 'main' | 'dessert' | 'beverage' | 'side';

export interface HospitalityZone {
	id: number;
	name: string;
	color?: string | null;
	zone_type?: string;
	table_count?: number;
	active_table_count?: number;
}

export interface HospitalityTable {
	id: number;
	zone_id: number;
	table_number: string;
	name?: string | null;
	seats: number;
	status: TableStatus | string;
	pos_x: number;
	pos_y: number;
	width: number;
	height: number;
	shape: TableShape | string;
	rotation: number;
	active_waiter_name?: string | null;
}

export interface HospitalityOrder {
	id: number;
	subtotal?: number;
	total_amount?: number;
	guest_count?: number | null;
	waiter_name?: string | null;
}

export interface HospitalityOrderItem {
	id: number;
	product_id: number | null;
	product_name: string;
	quantity: number;
	unit_price: number;
	total_price: number;
	course?: Course | string;
	notes?: string | null;
	status?: string;
}

export type HospitalityTableEntry = HospitalityTable & {
	table: HospitalityTable;
	active_order: HospitalityOrder | null;
	active_items: HospitalityOrderItem[];
};

export interface PaymentProgress {
	order_closed: boolean;
	paid_amount: number;
	remaining_amount: number;
}

export interface Reservation {
	id: number;
	table_id: number;
	table_number?: string;
	guest_name: string;
	guest_phone?: string | null;
	guest_email?: string | null;
	guest_count: number;
	reservation_time: string;
	duration_minutes: number;
	notes?: string | null;
	status: string;
}

export interface MenuProduct {
	id: number;
	name: string;
	price: number;
	category_name: string;
	course: Course;
	sku: string;
	image_url: string;
}

export interface TableGeometry {
	id: number;
	pos_x: number;
	pos_y: number;
	width: number;
	height: number;
	shape: string;
	rotation: number;
}

type Body = Record<string, unknown> | unknown[];

interface Failure {
	/** The fixed text, or the start of it when the HTTP status follows. */
	text: string;
	withStatus?: boolean;
	/** The server's own message first. */
	serverText?: boolean;
}

/** Members whose value is undefined are left out of a body. */
function defined(body: Record<string, unknown>): Record<string, unknown> {
	return Object.fromEntries(Object.entries(body).filter(([, v]) => v !== undefined));
}

async function request<T>(
	method: string,
	path: string,
	failure: Failure,
	body?: Body,
	timeoutMs?: number
): Promise<T> {
	const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.hospitality);
	const controller = timeoutMs === undefined ? null : new AbortController();
	let timedOut = false;
	const timer =
		controller &&
		setTimeout(() => {
			timedOut = true;
			controller.abort();
		}, timeoutMs);
	const lost = (error: unknown) =>
		new AnswerLostError(
			timedOut ? ANSWER_TIMED_OUT : error instanceof Error && error.message ? error.message : String(error)
		);
	try {
		let response: Response;
		try {
			response = await fetch(url + path, {
				method,
				headers,
				body:
					body === undefined
						? undefined
						: JSON.stringify(Array.isArray(body) ? body : defined(body)),
				...(controller ? { signal: controller.signal } : {})
			});
		} catch (error) {
			// The request may have reached the back office: a payment sent this way may have been taken.
			throw lost(error);
		}
		if (!response.ok) {
			const message = failure.serverText
				? await backOfficeErrorText(response, failure.text)
				: failure.withStatus
					? failure.text + response.status
					: failure.text;
			throw new Error(message);
		}
		let text: string;
		try {
			text = await response.text();
		} catch (error) {
			// A payment's answer cut off (or held past the limit) mid-body: it may have been taken.
			if (controller) throw lost(error);
			throw error;
		}
		if (text === '') return undefined as T;
		try {
			return JSON.parse(text) as T;
		} catch {
			return text as T;
		}
	} finally {
		if (timer) clearTimeout(timer);
	}
}

// A table's payment waits for the back office no longer than a house-account
// charge does: a request that never ends must not hold the till. Its outcome is
// then unknown, and the payment is kept for settling.
const PAYMENT_LIMIT_MS = HOUSE_ACCOUNT_TIMEOUT_MS;

const id = (n: number | string) => String(n);

export const fetchZones = () =>
	request<HospitalityZone[]>('GET', '/api/hospitality/zones', {
		text: 'Zónák betöltése sikertelen: ',
		withStatus: true
	});

export const createZone = (body: { name: string; zone_type?: string; color?: string }) =>
	request<HospitalityZone>('POST', '/api/hospitality/zones', { text: 'Zóna létrehozása sikertelen' }, body);

type RawEntry = Record<string, unknown> & {
	table?: Record<string, unknown>;
	active_order?: HospitalityOrder | null;
	active_items?: HospitalityOrderItem[];
};

/** Both shapes the back office answers with, flat tables or {table, active_order, active_items}, read alike. */
export function normalizeTables(answer: unknown): HospitalityTableEntry[] {
	if (!Array.isArray(answer)) return [];
	return answer.map((raw: RawEntry) => {
		const e = raw ?? {};
		const hasTable = Object.prototype.hasOwnProperty.call(e, 'table');
		const t = (hasTable ? e.table : { ...e }) as RawEntry;
		const nested = (hasTable ? e.table : undefined) as RawEntry | undefined;
		const active_order = e.active_order ?? nested?.active_order ?? null;
		const active_items = e.active_items ?? nested?.active_items ?? [];
		return {
			...(t as unknown as HospitalityTable),
			table: t as unknown as HospitalityTable,
			active_order,
			active_items
		};
	});
}

const TABLES_FAILURE: Failure = { text: 'Asztalok betöltése sikertelen: ', withStatus: true };

export async function fetchTables(zoneId?: number | null): Promise<HospitalityTableEntry[]> {
	const query = zoneId !== undefined && zoneId !== null ? `?zone_id=${id(zoneId)}` : '';
	const answer = await request<unknown>('GET', '/api/hospitality/tables' + query, TABLES_FAILURE);
	return normalizeTables(answer);
}

/** The tables answer was no list of tables: nothing can be concluded from it. */
export class UnreadableAnswerError extends Error {}

export const TABLES_UNREADABLE =
	'A háttériroda válasza az asztalok lekérésére nem olvasható (nem asztalok listája érkezett), ezért nem tudni, mi áll az asztalok számláin.';

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** One element of the tables answer is a table (flat, or under `table`) with its open order, if any, readable. */
function isTableEntry(raw: unknown): boolean {
	if (!isObject(raw)) return false;
	const table = Object.prototype.hasOwnProperty.call(raw, 'table') ? raw.table : raw;
	if (!isObject(table) || typeof table.id !== 'number') return false;
	const order = raw.active_order ?? table.active_order ?? null;
	if (order !== null && !(isObject(order) && typeof order.id === 'number')) return false;
	const items = raw.active_items ?? table.active_items ?? [];
	return Array.isArray(items) && items.every((i) => isObject(i) && typeof i.id === 'number');
}

/**
 * All tables, for deciding what happened to money: only an answer that is a
 * list of tables counts. Cut or empty JSON, a page of HTML or a list under
 * another member would read as "no open orders" and so as bills paid, which
 * the floor may show for a moment but money may not follow.
 */
export async function readTables(): Promise<HospitalityTableEntry[]> {
	const answer = await request<unknown>('GET', '/api/hospitality/tables', TABLES_FAILURE);
	if (!Array.isArray(answer) || answer.length === 0 || !answer.every(isTableEntry))
		throw new UnreadableAnswerError(TABLES_UNREADABLE);
	return normalizeTables(answer);
}

export async function createTable(body: {
	zone_id: number;
	table_number: string;
	shape: string;
	seats: number;
	pos_x: number;
	pos_y: number;
	width: number;
	height: number;
	rotation: number;
}): Promise<HospitalityTable> {
	const answer = await request<Record<string, unknown>>(
		'POST',
		'/api/hospitality/tables',
		{ text: 'Asztal létrehozása sikertelen' },
		body
	);
	return ((answer && answer.table) ?? answer) as unknown as HospitalityTable;
}

export const saveTableLayout = (tables: TableGeometry[]) =>
	request<unknown>(
		'PUT',
		'/api/hospitality/tables/layout',
		{ text: 'Alaprajz mentése sikertelen' },
		{ tables }
	);

export async function deleteTable(tableId: number): Promise<void> {
	await request('DELETE', `/api/hospitality/tables/${id(tableId)}`, { text: 'Asztal törlése sikertelen' });
}

export const openTable = (
	tableId: number,
	body: { waiter_name: string; guest_count: number; notes?: string }
) =>
	request<unknown>(
		'POST',
		`/api/hospitality/tables/${id(tableId)}/open`,
		{ text: 'Asztalszámla nyitása sikertelen' },
		body
	);

export const addOrderItem = (
	orderId: number,
	body: {
		product_id?: number;
		product_name: string;
		quantity: number;
		unit_price: number;
		course: string;
		notes?: string;
	}
) =>
	request<unknown>(
		'POST',
		`/api/hospitality/orders/${id(orderId)}/items`,
		{ text: 'Tétel hozzáadása sikertelen' },
		body
	);

export const updateOrderItem = (itemId: number, body: { quantity: number }) =>
	request<unknown>(
		'PATCH',
		`/api/hospitality/order-items/${id(itemId)}`,
		{ text: 'Tétel módosítása sikertelen' },
		body
	);

export const deleteOrderItem = (itemId: number) =>
	request<unknown>('DELETE', `/api/hospitality/order-items/${id(itemId)}`, {
		text: 'Tétel törlése sikertelen'
	});

export const payOrder = (
	orderId: number,
	body: { payment_method: string; service_charge: number; notes?: string }
) =>
	request<unknown>(
		'POST',
		`/api/hospitality/orders/${id(orderId)}/pay`,
		{ text: 'Asztalszámla fizetése sikertelen' },
		body,
		PAYMENT_LIMIT_MS
	);

export const transferTable = (tableId: number, toTableId: number) =>
	request<unknown>(
		'POST',
		`/api/hospitality/tables/${id(tableId)}/transfer`,
		{ text: 'Asztal áthelyezése sikertelen', serverText: true },
		{ to_table_id: toTableId }
	);

export const payOrderItems = (
	orderId: number,
	body: { items: { item_id: number }[]; payment_method: string }
) =>
	request<PaymentProgress>(
		'POST',
		`/api/hospitality/orders/${id(orderId)}/pay-items`,
		{ text: 'Tételes fizetés sikertelen', serverText: true },
		body,
		PAYMENT_LIMIT_MS
	);

export const payOrderPartial = (orderId: number, body: { amount: number; payment_method: string }) =>
	request<PaymentProgress>(
		'POST',
		`/api/hospitality/orders/${id(orderId)}/pay-partial`,
		{ text: 'Részfizetés sikertelen', serverText: true },
		body,
		PAYMENT_LIMIT_MS
	);

export const liberateTable = (tableId: number) =>
	request<unknown>('POST', `/api/hospitality/tables/${id(tableId)}/liberate`, {
		text: 'Asztal felszabadítása sikertelen',
		serverText: true
	});

export function fetchReservations(filter: { status?: string; date?: string } = {}) {
	const params = new URLSearchParams();
	if (filter.status) params.set('status', filter.status);
	if (filter.date) params.set('date', filter.date);
	const query = params.toString();
	return request<Reservation[]>(
		'GET',
		'/api/hospitality/reservations' + (query ? `?${query}` : ''),
		{ text: 'Foglalások betöltése sikertelen' }
	);
}

export const createReservation = (body: Record<string, unknown>) =>
	request<Reservation>(
		'POST',
		'/api/hospitality/reservations',
		{ text: 'Foglalás létrehozása sikertelen', serverText: true },
		body
	);

export const updateReservation = (reservationId: number, body: Record<string, unknown>) =>
	request<Reservation>(
		'PATCH',
		`/api/hospitality/reservations/${id(reservationId)}`,
		{ text: 'Foglalás módosítása sikertelen' },
		body
	);

export async function deleteReservation(reservationId: number): Promise<void> {
	await request('DELETE', `/api/hospitality/reservations/${id(reservationId)}`, {
		text: 'Foglalás törlése sikertelen'
	});
}

// ---- the menu ----------------------------------------------------------------

const NOT_ON_MENU_SKU = ['FD-', 'PT-', 'TT-'];

/** The course a product is served as, read from its category's wording. */
export function courseOf(category: string): Course {
	const c = category.toLowerCase();
	const has = (...words: string[]) => words.some((w) => c.includes(w));
	if (has('leves', 'előétel', 'appetizer')) return 'appetizer';
	if (has('desszert', 'dessert', 'édess')) return 'dessert';
	if (has('ital', 'drink', 'kávé', 'sör', 'bor', 'beverage')) return 'beverage';
	if (has('köret', 'side')) return 'side';
	return 'main';
}

const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

export function menuFromProducts(answer: unknown): MenuProduct[] {
	const a = answer as Record<string, unknown> | unknown[] | null;
	const list: unknown = Array.isArray(a)
		? a
		: ((a as Record<string, unknown> | null)?.items ??
			(a as Record<string, unknown> | null)?.data ??
			(a as Record<string, unknown> | null)?.products ??
			[]);
	if (!Array.isArray(list)) return [];
	return list
		.filter((p) => p && typeof p === 'object')
		.filter((p) => p.is_dropship !== true)
		.filter((p) => !NOT_ON_MENU_SKU.some((prefix) => text(p.sku).startsWith(prefix)))
		.map((p) => {
			const category = text(p.category_name || p.category || '');
			return {
				id: Number(p.id),
				name: text(p.name).trim(),
				price: Number(p.price ?? 0),
				category_name: category,
				course: courseOf(text(p.category_name || p.category || p.product_type || '')),
				sku: text(p.sku),
				image_url: text(p.image_url)
			};
		})
		.filter((p) => p.name !== '' && p.price > 0);
}

/** Never throws: the screen falls back to its sample menu. */
export async function fetchMenuProducts(): Promise<MenuProduct[]> {
	try {
		const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.hospitality);
		const response = await fetch(
			url + '/api/products?limit=500&in_stock=false&is_dropship=false',
			{ method: 'GET', headers }
		);
		if (!response.ok) return [];
		return menuFromProducts(await response.json());
	} catch {
		return [];
	}
}
