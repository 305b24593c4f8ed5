import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '$lib/api';
import { installBridge, removeBridge } from './bridge';
import { BUILT_IN_ADDRESSES } from '$lib/services/backofficeAddress';

beforeEach(() => localStorage.clear());
afterEach(() => {
	removeBridge();
	vi.unstubAllGlobals();
});

describe('isDesktopShell', () => {
	it.each([
		['no bridge', undefined, false],
		['a bridge without invoke', {}, false],
		['a bridge with invoke', { invoke: () => Promise.resolve(null) }, true]
	])('%s → %s', (_case, bridge, expected) => {
		(window as unknown as { __POS_SHELL__: unknown }).__POS_SHELL__ = bridge;
		expect(api.isDesktopShell()).toBe(expected);
	});

	it('looks for the bridge on every call', () => {
		expect(api.isDesktopShell()).toBe(false);
		installBridge();
		expect(api.isDesktopShell()).toBe(true);
	});
});

describe('invokeCommand', () => {
	it('hands name, arguments and options to the bridge unchanged', async () => {
		const invoke = installBridge(() => ({ ok: 1 }));
		const args = { html: '<p>x</p>', filenamePrefix: 'dokumentum' };
		const options = { headers: { a: 'b' } };
		await expect(api.invokeCommand('open_html_document', args, options)).resolves.toEqual({ ok: 1 });
		expect(invoke).toHaveBeenCalledWith('open_html_document', args, options);
		expect(invoke.mock.calls[0][1]).toBe(args);
	});

	it('sends an empty object when no arguments are given', async () => {
		const invoke = installBridge();
		await api.invokeCommand('print_window');
		expect(invoke).toHaveBeenCalledWith('print_window', {}, undefined);
	});

	it("rejects with the command's error text unchanged", async () => {
		installBridge(() => {
			throw 'Command nope not found';
		});
		await expect(api.invokeCommand('nope')).rejects.toBe('Command nope not found');
	});

	const DISK_FULL =
		'A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.';
	const READ_ONLY =
		'A kassza nem írhat az adatfájljába, mert az csak olvasható. Ellenőrizze az adatmappa jogosultságait, majd indítsa újra a programot.';
	const DAMAGED =
		'A kassza adatfájlja megsérült, ezért a művelet nem sikerült. Ne rögzítsen több eladást ezen a gépen: zárja be a programot, és értesítse a rendszergazdát.';
	const BUSY =
		'A kassza adatfájlját most egy másik program foglalja. Várjon néhány másodpercet, majd próbálja újra; ha a hiba ismétlődik, zárja be a kassza többi példányát.';
	const DISK_ERROR =
		'A kassza nem tudta olvasni vagy írni az adatfájlját (lemezhiba). Próbálja újra; ha a hiba ismétlődik, értesítse a rendszergazdát.';
	const NO_FILE =
		'A kassza nem tudja megnyitni az adatfájlját. Ellenőrizze, hogy az adatmappa elérhető-e, majd indítsa újra a programot.';

	it.each([
		['database or disk is full', DISK_FULL],
		['Failed to write /home/pult/.local/share/hu.vesko.pos/pos.db-journal: No space left on device', DISK_FULL],
		['Disk quota exceeded', DISK_FULL],
		['attempt to write a readonly database', READ_ONLY],
		['Read-only file system', READ_ONLY],
		['Rendelés nem található: database disk image is malformed', DAMAGED],
		['file is not a database', DAMAGED],
		['database is locked', BUSY],
		['database table is locked', BUSY],
		['disk I/O error', DISK_ERROR],
		['unable to open database file', NO_FILE],
		[
			'Failed to write temp label HTML: nincs elég hely a lemezen; szabadítson fel helyet, majd próbálja újra',
			'A címke nem nyomtatható, mert az ideiglenes címkefájl nem menthető: nincs elég hely a lemezen; szabadítson fel helyet, majd próbálja újra.'
		],
		[
			'Failed to write label HTML: a mappa nem létezik',
			'A címke nem nyomtatható, mert az ideiglenes címkefájl nem menthető: a mappa nem létezik.'
		],
		['Nincs aktív nyitott kasszaműszak!', 'Nincs aktív nyitott kasszaműszak!'],
		[
			'A vásárlás nem rögzíthető: a napi kassza zárva van!',
			'A vásárlás nem rögzíthető: a napi kassza zárva van!'
		]
	])("puts the database's and the system's English into the cashier's words: %s", async (text, shown) => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		installBridge(() => {
			throw text;
		});
		await expect(api.invokeCommand('save_setting')).rejects.toBe(shown);
		await expect(api.createOrder({} as never)).rejects.toBe(shown);
		// The original stays readable for whoever looks into the trouble.
		if (shown !== text) expect(warn).toHaveBeenCalledWith(expect.stringContaining(text));
		else expect(warn).not.toHaveBeenCalled();
	});

	// The back office's troubles are not the till's file: its answer is shown as it came.
	it.each([
		'Szerver hiba (500): {"error":"database is locked"}',
		'Szerver hiba (500 Internal Server Error): {"error":"database is locked"}',
		'Web rendelések lekérdezése sikertelen: {"error":"database disk image is malformed"}',
		'Értesítések lekérdezése sikertelen (503 Service Unavailable): database or disk is full',
		'Termék létrehozása sikertelen (500 Internal Server Error): attempt to write a readonly database',
		'PIN mentése sikertelen: disk I/O error',
		'Számla kiállítása sikertelen: {"error":"unable to open database file"}',
		'HTTP 500 Internal Server Error: {"message":"database table is locked"}',
		"JSON hiba: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'database is locked'"
	])('leaves a back-office answer quoted in an error in its own words: %s', async (text) => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		installBridge(() => {
			throw text;
		});
		await expect(api.invokeCommand('fetch_web_orders')).rejects.toBe(text);
		expect(warn).not.toHaveBeenCalled();
	});

	it('rejects without the bridge and has no browser-mode answer', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		await expect(api.invokeCommand('get_products')).rejects.toMatch(/get_products/);
		expect(warn).not.toHaveBeenCalled();
	});
});

describe('wrappers inside the shell', () => {
	// Which command each wrapper sends, under which keys and in which order, is the
	// command contract's to check against the backend's table (ui/scripts/command-contract.mjs,
	// the `command_contract` ctest); these cases are what a wrapper does beyond that.
	it("passes the command's result through unchanged", async () => {
		const products = [{ id: 1, name: 'Tok' }];
		installBridge(() => products);
		await expect(api.getProducts()).resolves.toBe(products);
	});

	it("passes the command's error text through unchanged", async () => {
		const text = 'Nincs aktív nyitott kasszaműszak!';
		installBridge(() => {
			throw text;
		});
		await expect(api.createOrder({} as never)).rejects.toBe(text);
	});

	it.each([
		['adjustInventory without a reason', () => api.adjustInventory(7, 5), { productId: 7, quantityChange: 5 }],
		['listStockMovements without filters', () => api.listStockMovements(), {}],
		['createStockAudit without notes', () => api.createStockAudit(), {}],
		['getOrders without paging', () => api.getOrders(), {}],
		['fetchWebOrders without a status', () => api.fetchWebOrders(undefined, 10), { limit: 10 }],
		['fetchNotifications without options', () => api.fetchNotifications(), {}],
		['posCompanionSession without an id', () => api.posCompanionSession(undefined, 'Pult'), { deviceName: 'Pult' }]
	])('%s leaves the missing keys out', async (_case, call, args) => {
		const invoke = installBridge(() => null);
		await call();
		expect(invoke.mock.calls[0][1]).toStrictEqual(args);
	});

	it.each([
		['openShift, empty notes', () => api.openShift(20000, 'Anna', ''), { openingCash: 20000, cashierName: 'Anna', notes: null }],
		['openShift, no notes', () => api.openShift(20000, 'Anna'), { openingCash: 20000, cashierName: 'Anna', notes: null }],
		['getShiftSummary, empty pid', () => api.getShiftSummary(''), { shiftPid: null }],
		['getShiftSummary, no pid', () => api.getShiftSummary(), { shiftPid: null }],
		['recordDrawerMovement, empty performer', () => api.recordDrawerMovement('cash_out', 100, 'posta', ''), { movementType: 'cash_out', amount: 100, reason: 'posta', performedBy: null }],
		['closeShift, card total 0 and empty notes', () => api.closeShift('s-1', 5000, 0, ''), { shiftPid: 's-1', closingCashCounted: 5000, cardTerminalTotal: 0, notes: null }],
		['closeShift, no card total', () => api.closeShift('s-1', 5000), { shiftPid: 's-1', closingCashCounted: 5000, cardTerminalTotal: null, notes: null }],
		['closeShift, null card total', () => api.closeShift('s-1', 5000, null, 'x'), { shiftPid: 's-1', closingCashCounted: 5000, cardTerminalTotal: null, notes: 'x' }],
		['getShiftHistory, nothing given', () => api.getShiftHistory(), { limit: null, offset: null }],
		['getShiftHistory, zeros', () => api.getShiftHistory(0, 0), { limit: 0, offset: 0 }]
	])('%s', async (_case, call, args) => {
		const invoke = installBridge(() => null);
		await call();
		expect(invoke.mock.calls[0][1]).toStrictEqual(args);
	});

	it('turns a typed byte array into a plain list before sending', async () => {
		const invoke = installBridge(() => '/Users/x/Downloads/a.pdf');
		await api.saveAndOpenPdf(new Uint8Array([37, 80, 255]), 'a.pdf');
		const sent = invoke.mock.calls[0][1].bytes;
		expect(Array.isArray(sent)).toBe(true);
		expect(sent).toEqual([37, 80, 255]);
	});

	it('listSystemPrinters answers an empty list when the command fails', async () => {
		installBridge(() => {
			throw 'lpstat: nem található';
		});
		await expect(api.listSystemPrinters()).resolves.toEqual([]);
	});
});

describe('fetchNotifications normalises the answer', () => {
	const read = { pid: 'a', is_read: true };
	const unread = { pid: 'b', is_read: false };
	const unflagged = { pid: 'c' };

	it.each([
		['a page with a numeric count', { notifications: [unread, read], unread_count: 7 }, 7, [unread, read]],
		['a page whose count is text', { notifications: [unread, read, read], unread_count: '2' }, 1, [unread, read, read]],
		['a page without a count', { notifications: [unflagged, unread, read] }, 2, [unflagged, unread, read]],
		['a bare list', [unread, unflagged], 2, [unread, unflagged]],
		['null', null, 0, []],
		['an object without a list', { unread_count: 3 }, 0, []],
		['a text', 'hiba', 0, []]
	])('%s', async (_case, answer, unreadCount, notifications) => {
		installBridge(() => answer);
		await expect(api.fetchNotifications()).resolves.toEqual({
			unread_count: unreadCount,
			notifications
		});
	});
});

describe('browser mode', () => {
	let warn: ReturnType<typeof vi.spyOn>;
	beforeEach(() => {
		warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
	});

	it('keeps settings in local storage', async () => {
		await expect(api.getSetting('api_url')).resolves.toBeNull();
		await expect(api.saveSetting('sync_interval', '45')).resolves.toBeUndefined();
		expect(localStorage.getItem('pos_setting_sync_interval')).toBe('45');
		await expect(api.getSetting('sync_interval')).resolves.toBe('45');
	});

	it.each([
		['getProducts', () => api.getProducts(), []],
		['fetchWebReturns', () => api.fetchWebReturns(), []],
		['searchOrders', () => api.searchOrders('x'), []],
		['listStockAudits', () => api.listStockAudits(), []],
		['createOrder', () => api.createOrder({} as never), {}],
		['openShift', () => api.openShift(1, 'Anna'), {}],
		['pullCatalog', () => api.pullCatalog(), { categories: 0, products: 0, customers: 0 }],
		['getPendingSyncCount', () => api.getPendingSyncCount(), 0],
		['fetchNotifications', () => api.fetchNotifications(), { unread_count: 0, notifications: [] }]
	])('%s answers locally with one warning', async (_name, call, answer) => {
		await expect(call()).resolves.toEqual(answer);
		expect(warn).toHaveBeenCalledTimes(1);
	});

	it('callCommand names the command in its warning', async () => {
		await api.callCommand('get_daily_sales', { date: '2024-01-01' });
		expect(String(warn.mock.calls[0][0])).toContain('get_daily_sales');
	});
});

describe('phone pairing in browser mode', () => {
	beforeEach(() => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});

	function stubFetch(status: number, body: unknown) {
		const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) =>
			new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
		);
		vi.stubGlobal('fetch', fetchMock);
		return fetchMock;
	}

	it('posts the session to the stored server address', async () => {
		localStorage.setItem('pos_setting_api_url', 'https://bolt.example.hu//');
		const fetchMock = stubFetch(200, { session_id: 's', code: '123456' });
		await expect(api.posCompanionSession('s', '')).resolves.toEqual({ session_id: 's', code: '123456' });
		const [url, init] = fetchMock.mock.calls[0];
		expect(url).toBe('https://bolt.example.hu/api/pos/companion/session');
		expect(init?.method).toBe('POST');
		expect(init?.headers).toEqual({ 'Content-Type': 'application/json' });
		expect(JSON.parse(String(init?.body))).toEqual({ session_id: 's', device_name: 'Kassza 1' });
	});

	it.each([
		['nothing stored', {}, BUILT_IN_ADDRESSES.defaultApiUrl],
		['the development address counts as not set', { api_url: BUILT_IN_ADDRESSES.devApiUrl }, BUILT_IN_ADDRESSES.defaultApiUrl],
		['pos_api_url before api_url', { pos_api_url: ' https://pos.example/ ', api_url: 'https://api.example' }, 'https://pos.example']
	])('follows the backend address rule: %s', async (_case, stored, base) => {
		for (const [key, value] of Object.entries(stored)) localStorage.setItem(`pos_setting_${key}`, value);
		const fetchMock = stubFetch(200, []);
		await api.posCompanionEvents('a b');
		expect(fetchMock.mock.calls[0][0]).toBe(`${base}/api/pos/companion/events?session_id=a%20b`);
	});

	it('a vanished session rejects as the command does', async () => {
		stubFetch(404, { error: 'nincs' });
		await expect(api.posCompanionEvents('s')).rejects.toBe('SESSION_NOT_FOUND');
	});

	it('rejects a failed session request with its status', async () => {
		stubFetch(404, { error: 'nincs' });
		await expect(api.posCompanionSession('s', 'Pult')).rejects.toThrow(/^HTTP 404$/);
	});

	it.each([
		['a failed request gives no events', 500, { error: 'x' }, []],
		['a successful request gives its events', 200, [{ barcode: '599' }], [{ barcode: '599' }]]
	])('%s', async (_case, status, body, expected) => {
		stubFetch(status, body);
		await expect(api.posCompanionEvents('s')).resolves.toEqual(expected);
	});

	it('lets a network failure reject', async () => {
		vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
		await expect(api.posCompanionEvents('s')).rejects.toThrow('Failed to fetch');
	});
});
