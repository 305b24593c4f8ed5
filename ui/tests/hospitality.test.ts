import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeBridge, settingsBridge } from './bridge';
import { isAnswerLost } from '$lib/services/houseAccount';
import {
	createTable,
	fetchMenuProducts,
	fetchReservations,
	fetchTables,
	fetchZones,
	payOrder,
	payOrderItems,
	payOrderPartial,
	readTables,
	transferTable,
	addOrderItem
} from '$lib/services/hospitality';

type Call = { url: string; init: RequestInit };
let calls: Call[];

function answer(status: number, body: unknown) {
	const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
		calls.push({ url, init });
		const text = typeof body === 'string' ? body : JSON.stringify(body);
		return new Response(text, { status, headers: { 'Content-Type': 'application/json' } });
	});
	vi.stubGlobal('fetch', fetchMock);
	return fetchMock;
}

const headers = (c: Call) => c.init.headers as Record<string, string>;

beforeEach(() => {
	calls = [];
	localStorage.clear();
	settingsBridge({ api_url: 'http://bo.test/', backend_token: 'cashier-token' });
});
afterEach(() => {
	vi.unstubAllGlobals();
	removeBridge();
});

describe('hospitality client requests', () => {
	it('builds paths on the address without a doubled "/" and sends the bearer', async () => {
		answer(200, []);
		await fetchZones();
		expect(calls[0].url).toBe('http://bo.test/api/hospitality/zones');
		expect(headers(calls[0]).Authorization).toBe('Bearer cashier-token');
	});

	it('sends no Authorization without any token', async () => {
		settingsBridge({ api_url: 'http://bo.test' });
		answer(200, []);
		await fetchZones();
		expect(headers(calls[0])).toEqual({ 'Content-Type': 'application/json' });
	});

	it('leaves out members that are undefined', async () => {
		answer(201, {});
		await addOrderItem(5, { product_id: undefined, product_name: 'Leves', quantity: 1, unit_price: 1890, course: 'appetizer' });
		expect(calls[0].url).toBe('http://bo.test/api/hospitality/orders/5/items');
		expect(calls[0].init.method).toBe('POST');
		expect(JSON.parse(String(calls[0].init.body))).toEqual({
			product_name: 'Leves',
			quantity: 1,
			unit_price: 1890,
			course: 'appetizer'
		});
	});

	it.each([
		['fetchZones with 500: the load text and the status', () => fetchZones(), 500, { message: 'x' }, 'Zónák betöltése sikertelen: 500'],
		['transfer with 409: the server message', () => transferTable(1, 2), 409, { message: 'A cél asztal nem szabad' }, 'A cél asztal nem szabad'],
		['transfer with 409 and only error', () => transferTable(1, 2), 409, { error: 'foglalt' }, 'foglalt'],
		['transfer with a body that is not JSON', () => transferTable(1, 2), 502, 'Bad gateway', 'Asztal áthelyezése sikertelen'],
		['payOrder with 409: always its own text', () => payOrder(1, { payment_method: 'card', service_charge: 0 }), 409, { message: 'zárva' }, 'Asztalszámla fizetése sikertelen'],
		['payOrderItems with 409: the server message', () => payOrderItems(1, { items: [{ item_id: 3 }], payment_method: 'cash' }), 409, { message: 'már ki van fizetve' }, 'már ki van fizetve']
	])('%s', async (_case, call, status, body, message) => {
		answer(status, body);
		await expect(call()).rejects.toThrow(message);
	});

	it('fetchTables without a zone sends no query; with one, zone_id', async () => {
		answer(200, []);
		await fetchTables();
		await fetchTables(3);
		expect(calls.map((c) => c.url)).toEqual([
			'http://bo.test/api/hospitality/tables',
			'http://bo.test/api/hospitality/tables?zone_id=3'
		]);
	});

	it.each([
		[{}, 'http://bo.test/api/hospitality/reservations'],
		[{ date: '2026-12-17' }, 'http://bo.test/api/hospitality/reservations?date=2026-12-17'],
		[{ status: 'confirmed', date: '2026-12-17' }, 'http://bo.test/api/hospitality/reservations?status=confirmed&date=2026-12-17']
	])('fetchReservations(%o) asks %s', async (filter, url) => {
		answer(200, []);
		await fetchReservations(filter);
		expect(calls[0].url).toBe(url);
	});

	it('reads flat tables and wrapped entries alike', async () => {
		const order = { id: 9, total_amount: 100 };
		const items = [{ id: 1, product_name: 'Sör', status: 'ordered' }];
		answer(200, [
			{ id: 1, table_number: 'T-1', status: 'free' },
			{ table: { id: 2, table_number: 'T-2', status: 'occupied', active_order: order, active_items: items } },
			{ table: { id: 3, table_number: 'T-3' }, active_order: order, active_items: items }
		]);
		const entries = await fetchTables();
		expect(entries.map((e) => [e.id, e.table_number, e.table.id, e.active_order?.id ?? null, e.active_items.length])).toEqual([
			[1, 'T-1', 1, null, 0],
			[2, 'T-2', 2, 9, 1],
			[3, 'T-3', 3, 9, 1]
		]);
	});

	it('answers an empty list when the tables answer is not a list', async () => {
		answer(200, { tables: [] });
		expect(await fetchTables()).toEqual([]);
	});

	it.each([
		['cut JSON', '[{"table": {"id": 1, "table_number": "T-1"', true],
		['an empty body', '', true],
		['an HTML page', '<!doctype html><html><body>Karbantartás</body></html>', true],
		['a list under another member', { data: [] }, true],
		['an empty list', [], true],
		['a list of something else', [{ name: 'T-1' }, 'T-2'], false],
		['a table whose open order has no id', [{ table: { id: 1 }, active_order: { total_amount: 100 } }], false]
	])('a tables answer of %s: a reading for money refuses it, the floor keeps its own reading', async (_what, body, floorSeesNone) => {
		answer(200, body);
		await expect(readTables()).rejects.toThrow(
			'A háttériroda válasza az asztalok lekérésére nem olvasható (nem asztalok listája érkezett), ezért nem tudni, mi áll az asztalok számláin.'
		);
		if (floorSeesNone) expect(await fetchTables()).toEqual([]);
		else expect(await fetchTables()).toHaveLength((body as unknown[]).length);
	});

	it('a reading for money takes a list of tables in either shape, as the floor does', async () => {
		const body = [
			{ id: 1, table_number: 'T-1', status: 'free' },
			{ table: { id: 2, table_number: 'T-2' }, active_order: { id: 9, total_amount: 100 }, active_items: [{ id: 1, status: 'ordered' }] }
		];
		answer(200, body);
		const floor = await fetchTables();
		answer(200, body);
		expect(await readTables()).toEqual(floor);
		expect(calls.map((c) => c.url)).toEqual(['http://bo.test/api/hospitality/tables', 'http://bo.test/api/hospitality/tables']);
	});

	it('createTable answers the table inside the answer, else the answer', async () => {
		const body = { zone_id: 1, table_number: 'T-9', shape: 'bar', seats: 1, pos_x: 1, pos_y: 1, width: 60, height: 60, rotation: 0 };
		answer(201, { table: { id: 44 } });
		expect(await createTable(body)).toEqual({ id: 44 });
		answer(201, { id: 45 });
		expect(await createTable(body)).toEqual({ id: 45 });
	});
});

describe('a payment answer that does not arrive whole', () => {
	// The back office took the payment and began its answer; the connection broke mid-body.
	function cutOff() {
		vi.stubGlobal(
			'fetch',
			vi.fn(async (url: string, init: RequestInit) => {
				calls.push({ url, init });
				const body = new ReadableStream<Uint8Array>({
					start(controller) {
						controller.enqueue(new TextEncoder().encode('{"order_closed": false, "paid_am'));
						controller.error(new TypeError('network connection was lost'));
					}
				});
				return new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } });
			})
		);
	}

	it.each([
		['a whole bill', () => payOrder(31, { payment_method: 'card', service_charge: 0 })],
		['chosen items', () => payOrderItems(31, { items: [{ item_id: 501 }], payment_method: 'cash' })],
		['a share', () => payOrderPartial(31, { amount: 1500, payment_method: 'cash' })]
	])('%s: counts as lost (the money may be taken), never as a refusal', async (_what, pay) => {
		cutOff();
		const failure = await pay().then(
			() => null,
			(e: unknown) => e
		);
		expect(failure).toBeInstanceOf(Error);
		expect(isAnswerLost(failure)).toBe(true);
		expect(calls).toHaveLength(1);
	});
});

describe('the menu from the product list', () => {
	it('keeps dishes with a name and a price and finds their course', async () => {
		answer(200, {
			items: [
				{ id: 1, name: ' Húsleves ', price: 1890, category_name: 'Levesek', sku: 'ETL-1' },
				{ id: 2, name: 'Egri bikavér', price: '2990', category: 'Borok' },
				{ id: 3, name: 'Palacsinta', price: 990, category_name: 'Desszertek' },
				{ id: 4, name: 'Steakburgonya', price: 990, product_type: 'Köret' },
				{ id: 5, name: 'Pörkölt', price: 4490 },
				{ id: 6, name: 'Ingyen víz', price: 0 },
				{ id: 7, name: '  ', price: 100 },
				{ id: 8, name: 'Beszállítói tok', price: 100, sku: 'PT-1' },
				{ id: 9, name: 'Dropship', price: 100, is_dropship: true }
			]
		});
		const menu = await fetchMenuProducts();
		expect(calls[0].url).toBe('http://bo.test/api/products?limit=500&in_stock=false&is_dropship=false');
		expect(menu.map((m) => [m.id, m.name, m.price, m.course])).toEqual([
			[1, 'Húsleves', 1890, 'appetizer'],
			[2, 'Egri bikavér', 2990, 'beverage'],
			[3, 'Palacsinta', 990, 'dessert'],
			[4, 'Steakburgonya', 990, 'side'],
			[5, 'Pörkölt', 4490, 'main']
		]);
	});

	it.each([
		['a failed answer', () => answer(500, {})],
		['a network failure', () => vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('offline'))))]
	])('never throws: %s gives an empty menu', async (_case, setup) => {
		setup();
		expect(await fetchMenuProducts()).toEqual([]);
	});
});
