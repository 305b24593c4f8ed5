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

	it('rejects without the bridge and has no browser-mode answer', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		await expect(api.invokeCommand('get_products')).rejects.toMatch(/get_products/);
		expect(warn).not.toHaveBeenCalled();
	});
});

describe('wrappers inside the shell', () => {
	const order = {
		customer_id: null,
		items: [
			{ product_id: 1, variant_id: 2, product_name: 'Tok', quantity: 1, unit_price: 990, total_price: 990 }
		],
		subtotal: 990,
		tax_amount: 0,
		total: 990,
		payment_method: 'cash'
	};
	const invoice = {
		order_pid: 'o-1',
		client_name: 'Kiss Anna',
		client_email: 'anna@example.hu',
		client_tax_number: null,
		client_postal_code: '1111',
		client_city: 'Budapest',
		client_address: 'Fő utca 1.',
		payment_method: 'card'
	};
	const hospitality = {
		order_number: 'R-1',
		table_number: 4,
		table_name: 'Terasz 4',
		order_type: 'dine_in',
		notes: null,
		subtotal: 5000,
		tax_amount: 0,
		total: 5000,
		payment_method: 'cash',
		tax_rate: 0,
		items: []
	};

	// Every wrapper: the call, then the command and the argument object it must send.
	const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
		['getSetting', () => api.getSetting('api_url'), 'get_setting', { key: 'api_url' }],
		['saveSetting', () => api.saveSetting('sync_interval', '45'), 'save_setting', { key: 'sync_interval', value: '45' }],
		['fetchStaff', () => api.fetchStaff(), 'fetch_staff', {}],
		['pinLogin', () => api.pinLogin('u-1', '1234'), 'pin_login', { userPid: 'u-1', pin: '1234' }],
		['setCashierPin', () => api.setCashierPin('4321'), 'set_cashier_pin', { pin: '4321' }],
		['cashierLogout', () => api.cashierLogout(), 'cashier_logout', {}],
		['syncWithServer', () => api.syncWithServer(), 'sync_with_server', {}],
		['getPendingSyncCount', () => api.getPendingSyncCount(), 'get_pending_sync_count', {}],
		['pullCatalog', () => api.pullCatalog(), 'pull_catalog', {}],
		['getProducts', () => api.getProducts(), 'get_products', {}],
		['getCategories', () => api.getCategories(), 'get_categories', {}],
		['getProductVariants', () => api.getProductVariants(12), 'get_product_variants', { productId: 12 }],
		['searchProducts', () => api.searchProducts('iphone'), 'search_products', { query: 'iphone' }],
		['getInventory', () => api.getInventory(), 'get_inventory', {}],
		['adjustInventory', () => api.adjustInventory(3, -2, 'sérült'), 'adjust_inventory', { productId: 3, quantityChange: -2, reason: 'sérült' }],
		['adjustStock', () => api.adjustStock(11, 2, 'bevételezés'), 'adjust_stock', { variantId: 11, quantity: 2, reason: 'bevételezés' }],
		['listStockMovements', () => api.listStockMovements(3, 10), 'list_stock_movements', { productId: 3, limit: 10 }],
		['createStockAudit', () => api.createStockAudit('év végi'), 'create_stock_audit', { notes: 'év végi' }],
		['listStockAudits', () => api.listStockAudits(), 'list_stock_audits', {}],
		['getStockAudit', () => api.getStockAudit('a-1'), 'get_stock_audit', { auditPid: 'a-1' }],
		['setAuditItemCount', () => api.setAuditItemCount('a-1', 3, 7, 'polc'), 'set_audit_item_count', { auditPid: 'a-1', productId: 3, counted: 7, note: 'polc' }],
		['finalizeStockAudit', () => api.finalizeStockAudit('a-1'), 'finalize_stock_audit', { auditPid: 'a-1' }],
		['deleteStockAudit', () => api.deleteStockAudit('a-1'), 'delete_stock_audit', { auditPid: 'a-1' }],
		['listSystemPrinters', () => api.listSystemPrinters(), 'list_system_printers', {}],
		['saveAndOpenPdf', () => api.saveAndOpenPdf([37, 80, 68, 70], 'szamla.pdf'), 'save_and_open_pdf', { bytes: [37, 80, 68, 70], filename: 'szamla.pdf' }],
		['configurePrinterLabelSize', () => api.configurePrinterLabelSize('Zebra', 50, 30), 'configure_printer_label_size', { printerName: 'Zebra', widthMm: 50, heightMm: 30 }],
		['getCustomers', () => api.getCustomers(), 'get_customers', {}],
		['lookupCustomer', () => api.lookupCustomer('+36301234567'), 'lookup_customer', { query: '+36301234567' }],
		['getCustomerById', () => api.getCustomerById(9), 'get_customer_by_id', { customerId: 9 }],
		['createCustomer', () => api.createCustomer({ name: 'Kiss Anna', email: null, phone: '06301234567', address: null }), 'create_customer', { customer: { name: 'Kiss Anna', email: null, phone: '06301234567', address: null } }],
		['registerLoyaltyCustomer', () => api.registerLoyaltyCustomer('Kiss Anna', '0630', 'a@b.hu'), 'register_loyalty_customer', { name: 'Kiss Anna', phone: '0630', email: 'a@b.hu' }],
		['getLoyaltyConfig', () => api.getLoyaltyConfig(), 'get_loyalty_config', {}],
		['syncLoyaltyConfig', () => api.syncLoyaltyConfig(), 'sync_loyalty_config', {}],
		['getLoyaltyAccount', () => api.getLoyaltyAccount('c-1'), 'get_loyalty_account', { customerPid: 'c-1' }],
		['earnLoyaltyPoints', () => api.earnLoyaltyPoints(5, 'c-1', 12990), 'earn_loyalty_points', { orderId: 5, customerPid: 'c-1', total: 12990 }],
		['redeemLoyaltyPoints', () => api.redeemLoyaltyPoints('c-1', 300), 'redeem_loyalty_points', { customerPid: 'c-1', points: 300 }],
		['getLoyaltyTransactions', () => api.getLoyaltyTransactions('c-1'), 'get_loyalty_transactions', { customerPid: 'c-1' }],
		['createOrder', () => api.createOrder(order), 'create_order', { order }],
		['getOrders', () => api.getOrders(50, 100), 'get_orders', { limit: 50, offset: 100 }],
		['searchOrders', () => api.searchOrders('POS-12'), 'search_orders', { query: 'POS-12' }],
		['getOrderItems', () => api.getOrderItems('o-1'), 'get_order_items', { orderPid: 'o-1' }],
		['updateOrderInvoiceNumber', () => api.updateOrderInvoiceNumber('o-1', 'VL-2024-1'), 'update_order_invoice_number', { orderPid: 'o-1', invoiceNumber: 'VL-2024-1' }],
		['getDailySales', () => api.getDailySales('2024-05-01'), 'get_daily_sales', { date: '2024-05-01' }],
		['createReturn', () => api.createReturn('o-1', 4, 1, 'hibás', 'cash'), 'create_return', { orderPid: 'o-1', orderItemId: 4, quantity: 1, reason: 'hibás', refundMethod: 'cash' }],
		['getReturns', () => api.getReturns(), 'get_returns', {}],
		['processRefund', () => api.processRefund('r-1'), 'process_refund', { returnPid: 'r-1' }],
		['openShift', () => api.openShift(20000, 'Kiss Anna', 'reggel'), 'open_shift', { openingCash: 20000, cashierName: 'Kiss Anna', notes: 'reggel' }],
		['getActiveShift', () => api.getActiveShift(), 'get_active_shift', {}],
		['getShiftSummary', () => api.getShiftSummary('s-1'), 'get_shift_summary', { shiftPid: 's-1' }],
		['recordDrawerMovement', () => api.recordDrawerMovement('cash_in', 5000, 'váltó', 'Anna'), 'record_drawer_movement', { movementType: 'cash_in', amount: 5000, reason: 'váltó', performedBy: 'Anna' }],
		['closeShift', () => api.closeShift('s-1', 85000, 120000, 'rendben'), 'close_shift', { shiftPid: 's-1', closingCashCounted: 85000, cardTerminalTotal: 120000, notes: 'rendben' }],
		['getShiftHistory', () => api.getShiftHistory(20, 40), 'get_shift_history', { limit: 20, offset: 40 }],
		['issuePosInvoice', () => api.issuePosInvoice(invoice), 'issue_pos_invoice', { params: invoice }],
		['fetchWebOrders', () => api.fetchWebOrders('pending', 30), 'fetch_web_orders', { status: 'pending', limit: 30 }],
		['updateWebOrderStatus', () => api.updateWebOrderStatus('w-1', 'shipped'), 'update_web_order_status', { orderPid: 'w-1', status: 'shipped' }],
		['fetchWebReturns', () => api.fetchWebReturns(), 'fetch_web_returns', {}],
		['processWebReturn', () => api.processWebReturn('wr-1', 'approve'), 'process_web_return', { returnPid: 'wr-1', action: 'approve' }],
		['fetchRepairs', () => api.fetchRepairs(25), 'fetch_repairs', { limit: 25 }],
		['createRepair', () => api.createRepair({ device: 'iPhone 12' }), 'create_repair', { payload: { device: 'iPhone 12' } }],
		['fetchRepairHistory', () => api.fetchRepairHistory('rp-1'), 'fetch_repair_history', { repairPid: 'rp-1' }],
		['lookupImei', () => api.lookupImei('356938035643809'), 'lookup_imei', { imei: '356938035643809' }],
		['foxpostCreateParcel', () => api.foxpostCreateParcel('w-1'), 'foxpost_create_parcel', { orderPid: 'w-1' }],
		['foxpostDownloadLabel', () => api.foxpostDownloadLabel('w-1'), 'foxpost_download_label', { orderPid: 'w-1' }],
		['fetchNotifications', () => api.fetchNotifications(true, 5), 'fetch_notifications', { unreadOnly: true, limit: 5 }],
		['markNotificationRead', () => api.markNotificationRead('n-1'), 'mark_notification_read', { pid: 'n-1' }],
		['markAllNotificationsRead', () => api.markAllNotificationsRead(), 'mark_all_notifications_read', {}],
		['posCompanionSession', () => api.posCompanionSession('sess', 'Pult'), 'pos_companion_session', { sessionId: 'sess', deviceName: 'Pult' }],
		['posCompanionEvents', () => api.posCompanionEvents('sess'), 'pos_companion_events', { sessionId: 'sess' }],
		['recordHospitalityPayment', () => api.recordHospitalityPayment(hospitality), 'record_hospitality_payment', { payload: hospitality }]
	];

	it('covers one wrapper per command', () => {
		expect(new Set(cases.map(([, , command]) => command)).size).toBe(69);
		const exportedWrappers = Object.entries(api).filter(
			([name, value]) =>
				typeof value === 'function' && !['callCommand', 'invokeCommand', 'isDesktopShell'].includes(name)
		);
		expect(exportedWrappers.map(([name]) => name).sort()).toEqual(cases.map(([name]) => name).sort());
	});

	it.each(cases)('%s sends %s with its argument object', async (_name, call, command, args) => {
		const invoke = installBridge(() => null);
		await call();
		expect(invoke).toHaveBeenCalledTimes(1);
		expect(invoke.mock.calls[0][0]).toBe(command);
		expect(invoke.mock.calls[0][1]).toStrictEqual(args);
	});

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
