import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge, removeBridge } from './bridge';
import {
	buildProductPayload,
	failedBeforeRequest,
	findServerProduct,
	lookupBarcode,
	quickCreateProduct,
	quickUpdateProduct
} from '$lib/services/centralCatalog';

const BASE = 'https://bo.example';
const SETTINGS: Record<string, string> = { api_url: `${BASE}/`, backend_token: 'cashier-token' };

type Answer = { status: number; body: unknown };
let fetchMock: ReturnType<typeof vi.fn>;

function answerWith(...answers: (Answer | Error)[]) {
	const queue = [...answers];
	fetchMock = vi.fn(async () => {
		const next = queue.shift();
		if (!next) throw new Error('unexpected fetch');
		if (next instanceof Error) throw next;
		const text = typeof next.body === 'string' ? next.body : JSON.stringify(next.body);
		return new Response(text, { status: next.status });
	});
	vi.stubGlobal('fetch', fetchMock);
}

/** A shell whose commands answer from `commands`; a thrown text is the command's error. */
function shell(commands: Record<string, (args: Record<string, unknown>) => unknown>) {
	return installBridge((name, args) => {
		if (name === 'get_setting') return SETTINGS[String(args.key)] ?? null;
		const command = commands[name];
		if (!command) throw `unexpected command ${name}`;
		return command(args);
	});
}

const commandsCalled = (invoke: ReturnType<typeof installBridge>) =>
	invoke.mock.calls.map(([name]) => name).filter((name) => name !== 'get_setting');

const argsOf = (invoke: ReturnType<typeof installBridge>, command: string) =>
	invoke.mock.calls.find(([name]) => name === command)?.[1];

const INPUT = { name: 'Próba tok', sku: '5999000111222', price: 2990 };

beforeEach(() => {
	localStorage.clear();
	answerWith();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	removeBridge();
	vi.unstubAllGlobals();
});

describe('buildProductPayload', () => {
	it('fills the defaults of an intake product in the order the back office expects', () => {
		const payload = buildProductPayload(INPUT);
		expect(Object.keys(payload)).toEqual([
			'name',
			'sku',
			'price',
			'store_price',
			'brand',
			'description',
			'category_id',
			'target_category_id',
			'stock_quantity',
			'is_active'
		]);
		expect(payload).toEqual({
			...INPUT,
			store_price: 2990,
			brand: null,
			description: null,
			category_id: 73,
			target_category_id: null,
			stock_quantity: 1,
			is_active: false
		});
	});

	it.each([
		['a null category is sent as null', { category_id: null }, { category_id: null }],
		['a given category is kept', { category_id: 16 }, { category_id: 16 }],
		['empty brand and description count as none', { brand: '', description: '' }, { brand: null, description: null }],
		['brand and description are kept', { brand: 'Spigen', description: 'Átlátszó' }, { brand: 'Spigen', description: 'Átlátszó' }],
		['a null shop price falls back to the price', { store_price: null }, { store_price: 2990 }],
		['a shop price of 0 is kept', { store_price: 0 }, { store_price: 0 }],
		['target category 0 counts as none', { target_category_id: 0 }, { target_category_id: null }],
		['a target category is kept', { target_category_id: 12 }, { target_category_id: 12 }],
		['a null stock is 1', { stock_quantity: null }, { stock_quantity: 1 }],
		['a stock of 0 is kept', { stock_quantity: 0 }, { stock_quantity: 0 }],
		['active when asked', { is_active: true }, { is_active: true }]
	])('%s', (_case, extra, expected) => {
		expect(buildProductPayload({ ...INPUT, ...extra })).toMatchObject(expected);
	});
});

describe('quickCreateProduct inside the shell', () => {
	it('creates through the command and pulls the catalog without waiting', async () => {
		let releasePull = () => {};
		const invoke = shell({
			quick_create_product: () => ({ pid: 'p-1', id: 7 }),
			pull_catalog: () => new Promise((resolve) => (releasePull = () => resolve({ products: 1 })))
		});
		await expect(quickCreateProduct(INPUT)).resolves.toEqual({ pid: 'p-1', id: 7 });
		releasePull();
		expect(commandsCalled(invoke)).toEqual(['quick_create_product', 'pull_catalog']);
		expect(invoke.mock.calls[0][1]).toEqual({ payload: buildProductPayload(INPUT) });
		// The product is new: a download already running may not have it.
		expect(argsOf(invoke, 'pull_catalog')).toEqual({ afterChange: true });
		expect(fetchMock).not.toHaveBeenCalled();
	});

	it('a failing background pull only warns', async () => {
		shell({ quick_create_product: () => ({ pid: 'p-1' }), pull_catalog: () => Promise.reject('offline') });
		await expect(quickCreateProduct(INPUT)).resolves.toEqual({ pid: 'p-1' });
		await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith('Background pull_catalog failed:', 'offline'));
	});

	it.each([
		'Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító',
		'A kassza eszköz-azonosítójának megújítása sikertelen',
		'Még nem elérhető: quick_create_product'
	])('a command that failed before its request (%s) is sent directly once', async (failure) => {
		const invoke = shell({
			quick_create_product: () => {
				throw failure;
			},
			pull_catalog: () => ({ products: 1 })
		});
		answerWith({ status: 201, body: { pid: 'direct-1', id: 9 } });
		await expect(quickCreateProduct(INPUT)).resolves.toEqual({ pid: 'direct-1', id: 9 });
		expect(fetchMock).toHaveBeenCalledTimes(1);
		const [url, init] = fetchMock.mock.calls[0];
		expect(url).toBe(`${BASE}/api/products`);
		expect(init.method).toBe('POST');
		expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer cashier-token' });
		expect(JSON.parse(init.body)).toEqual(buildProductPayload(INPUT));
		expect(console.warn).toHaveBeenCalledWith(
			'Native quick_create_product failed, trying browser fetch fallback:',
			failure
		);
		expect(commandsCalled(invoke)).toEqual(['quick_create_product', 'pull_catalog']);
	});

	it.each([
		'Termék létrehozása sikertelen (409 Conflict): {"error":"exists"}',
		'Termék létrehozása sikertelen (500 Internal Server Error): ',
		'Kapcsolódási hiba (https://bo.example/api/products): Timeout was reached',
		'Kapcsolódási hiba (https://bo.example/api/products): Couldn\'t connect to server',
		'JSON dekódolási hiba: syntax error',
		'a reply the bridge lost'
	])('a failure that may have reached the back office (%s) is shown, never sent again', async (failure) => {
		const invoke = shell({
			quick_create_product: () => {
				throw failure;
			}
		});
		await expect(quickCreateProduct(INPUT)).rejects.toThrow(failure);
		expect(fetchMock).not.toHaveBeenCalled();
		expect(commandsCalled(invoke)).toEqual(['quick_create_product']);
	});

	it('a direct create after a missing credential reports the back office refusal', async () => {
		shell({
			quick_create_product: () => {
				throw 'Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító';
			}
		});
		answerWith({ status: 401, body: '{"error":"unauthorized"}' });
		await expect(quickCreateProduct(INPUT)).rejects.toThrow(
			'Termék létrehozása sikertelen: {"error":"unauthorized"}'
		);
		expect(fetchMock).toHaveBeenCalledTimes(1);
	});
});

describe('quickCreateProduct in a plain browser', () => {
	it('posts the payload itself and starts no pull', async () => {
		localStorage.setItem('pos_setting_api_url', 'http://till.local:5150/');
		answerWith({ status: 200, body: { pid: 'b-1' } });
		await expect(quickCreateProduct(INPUT)).resolves.toEqual({ pid: 'b-1' });
		expect(fetchMock.mock.calls[0][0]).toBe('http://till.local:5150/api/products');
	});

	it('an error answer throws with its body', async () => {
		answerWith({ status: 422, body: 'name is required' });
		await expect(quickCreateProduct(INPUT)).rejects.toThrow('Termék létrehozása sikertelen: name is required');
	});
});

describe('failedBeforeRequest', () => {
	it('accepts error objects and texts alike', () => {
		expect(failedBeforeRequest(new Error('A kassza eszköz-azonosítójának megújítása sikertelen'))).toBe(true);
		expect(failedBeforeRequest('Kapcsolódási hiba (x): y')).toBe(false);
		expect(failedBeforeRequest(undefined)).toBe(false);
	});
});

describe('lookupBarcode', () => {
	it.each(['', '   ', '\t\n'])('an empty code %j asks nobody', async (code) => {
		const invoke = shell({});
		await expect(lookupBarcode(code)).resolves.toEqual({ status: 'invalid_barcode', error: 'Üres vonalkód' });
		expect(invoke).not.toHaveBeenCalled();
		expect(fetchMock).not.toHaveBeenCalled();
	});

	it('takes the command answer when it has a status', async () => {
		const found = { status: 'found', product: { name: 'Tok' } };
		const invoke = shell({ lookup_catalog_barcode: () => found });
		await expect(lookupBarcode(' 5901234123457 ')).resolves.toEqual(found);
		expect(invoke.mock.calls[0][1]).toEqual({ barcode: '5901234123457' });
		expect(fetchMock).not.toHaveBeenCalled();
	});

	it.each([
		['fails', () => Promise.reject('Kapcsolódási hiba (x): y')],
		['answers without a status', () => ({ product: {} })],
		['answers an empty status', () => ({ status: '' })],
		['answers null', () => null]
	])('asks the back office directly when the command %s', async (_case, command) => {
		shell({ lookup_catalog_barcode: command });
		answerWith({ status: 200, body: { status: 'not_found', message: 'nincs' } });
		await expect(lookupBarcode('123')).resolves.toEqual({ status: 'not_found', message: 'nincs' });
		const [url, init] = fetchMock.mock.calls[0];
		expect(url).toBe(`${BASE}/api/catalog/lookup`);
		expect(JSON.parse(init.body)).toEqual({ barcode: '123' });
	});

	it('a direct error answer becomes a not_found object with the status number', async () => {
		answerWith({ status: 404, body: 'nincs ilyen' });
		await expect(lookupBarcode('123')).resolves.toEqual({
			status: 'not_found',
			barcode: '123',
			message: 'Központi katalógus lekérdezés hiba (404): nincs ilyen'
		});
	});

	it.each([
		[new TypeError('Failed to fetch'), 'Hálózati hiba: Failed to fetch'],
		[new Error(''), 'Hálózati hiba: Nem sikerült elérni a központi szervert']
	])('a network failure %s becomes a not_found object', async (failure, message) => {
		answerWith(failure);
		await expect(lookupBarcode('123')).resolves.toEqual({ status: 'not_found', barcode: '123', message });
	});

	it('a direct answer that is not JSON is a network-style not_found', async () => {
		answerWith({ status: 200, body: '<html>' });
		const result = await lookupBarcode('123');
		expect(result.status).toBe('not_found');
		expect(result.message).toMatch(/^Hálózati hiba: /);
	});
});

describe('findServerProduct', () => {
	const products = [
		{ id: 1, sku: '', barcode: 'abc' },
		{ id: 2, sku: 'TOK-040', barcode: '' },
		{ id: 3, sku: 'X', barcode: '5901234123457' }
	];

	it.each([
		['a lower-case code against an upper-case SKU', products, 'tok-040', 2],
		['a barcode', products, '5901234123457', 3],
		['an empty SKU does not match, the barcode does', products, 'ABC', 1],
		['the items member', { items: products }, 'x', 3],
		['no match', products, 'nincs', null],
		['an answer without a list', { total: 0 }, 'x', null]
	])('%s', async (_case, body, code, id) => {
		answerWith({ status: 200, body });
		const found = await findServerProduct(code);
		expect(found?.id ?? null).toBe(id);
	});

	it('sends the code URL-encoded with a limit of 5', async () => {
		shell({});
		answerWith({ status: 200, body: [] });
		await findServerProduct(' A&B 1 ');
		expect(fetchMock.mock.calls[0][0]).toBe(`${BASE}/api/products?search=A%26B%201&limit=5`);
	});

	it('gives null for an empty code, an error answer or a failure', async () => {
		await expect(findServerProduct('  ')).resolves.toBeNull();
		expect(fetchMock).not.toHaveBeenCalled();
		answerWith({ status: 500, body: 'x' }, new TypeError('offline'));
		await expect(findServerProduct('a')).resolves.toBeNull();
		await expect(findServerProduct('a')).resolves.toBeNull();
		expect(console.warn).toHaveBeenCalledWith('Failed to query server for product barcode:', expect.any(TypeError));
	});
});

describe('quickUpdateProduct', () => {
	it('posts the update and pulls the catalog inside the shell', async () => {
		const invoke = shell({ pull_catalog: () => ({}) });
		answerWith({ status: 200, body: { pid: 'p', stock_quantity: 10 } });
		const update = { pid: 'p', barcode: 'TOK-040', stock_quantity: 10 };
		await expect(quickUpdateProduct(update)).resolves.toEqual({ pid: 'p', stock_quantity: 10 });
		const [url, init] = fetchMock.mock.calls[0];
		expect(url).toBe(`${BASE}/api/products/quick-update`);
		expect(JSON.parse(init.body)).toEqual(update);
		expect(commandsCalled(invoke)).toEqual(['pull_catalog']);
		expect(argsOf(invoke, 'pull_catalog')).toEqual({ afterChange: true });
	});

	it('an error answer throws with its body', async () => {
		answerWith({ status: 404, body: 'Termék nem található' });
		await expect(quickUpdateProduct({ pid: 'p' })).rejects.toThrow('Készlet frissítése sikertelen: Termék nem található');
	});
});
