import { callCommand, isDesktopShell, type CommandArgs } from './bridge';
import { resolveBackOfficeAddress } from '$lib/services/backofficeAddress';
import type {
	BackOfficeJson,
	CashDrawerMovement,
	CashRegisterShift,
	CatalogPullResult,
	Category,
	CreateCustomerRequest,
	CreateOrderRequest,
	Customer,
	DailySalesReport,
	HospitalityPaymentReceipt,
	TablePaymentRecord,
	InventoryRow,
	IssuePosInvoiceParams,
	LoyaltyAccount,
	LoyaltyConfigDto,
	LoyaltyTransaction,
	NotificationItem,
	NotificationsPage,
	Order,
	PosInvoiceResponse,
	Product,
	ProductVariant,
	RecordHospitalityPaymentPayload,
	RegisterLoyaltyResult,
	ReturnRecord,
	ReturnableItem,
	ShiftClosingResult,
	ShiftSummary,
	StockAuditItem,
	StockAuditWithItems,
	StockAudit,
	StockMovement,
	SyncRunResult,
	SystemPrinterInfo
} from './types';

/**
 * Undefined members are dropped so that the backend sees the key as absent (its
 * optional arguments then take their own defaults), rather than relying on how
 * the bridge happens to serialise undefined.
 */
function send<T>(name: string, args: CommandArgs = {}): Promise<T> {
	const defined: CommandArgs = {};
	for (const [key, value] of Object.entries(args)) {
		if (value !== undefined) defined[key] = value;
	}
	return callCommand<T>(name, defined);
}

/** Screens hand over empty form fields as ""; the backend wants "none" for those. */
function blankToNull<T>(value: T | '' | null | undefined): T | null {
	return value === undefined || value === null || value === '' ? null : value;
}

// ---- settings -------------------------------------------------------------

export const getSetting = (key: string) => send<string | null>('get_setting', { key });

export const saveSetting = (key: string, value: string) =>
	send<null>('save_setting', { key, value });

// ---- back office and synchronisation ---------------------------------------

export const fetchStaff = () => send<BackOfficeJson>('fetch_staff');

export const pinLogin = (userPid: string, pin: string) =>
	send<BackOfficeJson>('pin_login', { userPid, pin });

export const setCashierPin = (pin: string) => send<BackOfficeJson>('set_cashier_pin', { pin });

export const cashierLogout = () => send<null>('cashier_logout');

export const syncWithServer = () => send<SyncRunResult>('sync_with_server');

export const getPendingSyncCount = () => send<number>('get_pending_sync_count');

export const pullCatalog = () => send<CatalogPullResult>('pull_catalog');

// ---- catalog and stock -----------------------------------------------------

export const getProducts = () => send<Product[]>('get_products');

export const getCategories = () => send<Category[]>('get_categories');

export const getProductVariants = (productId: number) =>
	send<ProductVariant[]>('get_product_variants', { productId });

export const searchProducts = (query: string) => send<Product[]>('search_products', { query });

export const getInventory = () => send<InventoryRow[]>('get_inventory');

export const adjustInventory = (productId: number, quantityChange: number, reason?: string | null) =>
	send<number>('adjust_inventory', { productId, quantityChange, reason });

/** A change of one variant's own stock (not the product's default variant). */
export const adjustStock = (variantId: number, quantity: number, reason: string) =>
	send<null>('adjust_stock', { variantId, quantity, reason });

export const listStockMovements = (productId?: number | null, limit?: number | null) =>
	send<StockMovement[]>('list_stock_movements', { productId, limit });

export const createStockAudit = (notes?: string | null) =>
	send<StockAuditWithItems>('create_stock_audit', { notes });

export const listStockAudits = () => send<StockAudit[]>('list_stock_audits');

export const getStockAudit = (auditPid: string) =>
	send<StockAuditWithItems>('get_stock_audit', { auditPid });

export const setAuditItemCount = (
	auditPid: string,
	productId: number,
	counted: number,
	note?: string | null
) => send<StockAuditItem>('set_audit_item_count', { auditPid, productId, counted, note });

/** The line uncounted again: its stored count and difference removed, its note kept. */
export const clearAuditItemCount = (auditPid: string, productId: number) =>
	send<StockAuditItem>('clear_audit_item_count', { auditPid, productId });

export const finalizeStockAudit = (auditPid: string) =>
	send<StockAuditWithItems>('finalize_stock_audit', { auditPid });

export const deleteStockAudit = (auditPid: string) =>
	send<null>('delete_stock_audit', { auditPid });

// ---- printing and documents ------------------------------------------------

/** The printer list only fills a picker; a failing print system simply offers none. */
export async function listSystemPrinters(): Promise<SystemPrinterInfo[]> {
	try {
		return await send<SystemPrinterInfo[]>('list_system_printers');
	} catch {
		return [];
	}
}

/**
 * The bytes travel inside a JSON argument object, where a typed array would turn
 * into an object keyed by index; a plain list is passed on as it is.
 */
export const saveAndOpenPdf = (bytes: number[] | Uint8Array, filename: string) =>
	send<string>('save_and_open_pdf', {
		bytes: bytes instanceof Uint8Array ? Array.from(bytes) : bytes,
		filename
	});

export const configurePrinterLabelSize = (printerName: string, widthMm: number, heightMm: number) =>
	send<string>('configure_printer_label_size', { printerName, widthMm, heightMm });

// ---- customers and loyalty -------------------------------------------------

export const getCustomers = () => send<Customer[]>('get_customers');

export const lookupCustomer = (query: string) =>
	send<Customer | null>('lookup_customer', { query });

export const getCustomerById = (customerId: number) =>
	send<Customer | null>('get_customer_by_id', { customerId });

export const createCustomer = (customer: CreateCustomerRequest) =>
	send<Customer>('create_customer', { customer });

export const registerLoyaltyCustomer = (name: string, phone: string, email: string) =>
	send<RegisterLoyaltyResult>('register_loyalty_customer', { name, phone, email });

export const getLoyaltyConfig = () => send<LoyaltyConfigDto>('get_loyalty_config');

export const syncLoyaltyConfig = () => send<LoyaltyConfigDto>('sync_loyalty_config');

export const getLoyaltyAccount = (customerPid: string) =>
	send<LoyaltyAccount | null>('get_loyalty_account', { customerPid });

export const earnLoyaltyPoints = (orderId: number, customerPid: string, total: number) =>
	send<LoyaltyAccount>('earn_loyalty_points', { orderId, customerPid, total });

export const redeemLoyaltyPoints = (customerPid: string, points: number) =>
	send<LoyaltyAccount>('redeem_loyalty_points', { customerPid, points });

export const getLoyaltyTransactions = (customerPid: string) =>
	send<LoyaltyTransaction[]>('get_loyalty_transactions', { customerPid });

// ---- sales, till and invoices ----------------------------------------------

export const createOrder = (order: CreateOrderRequest) => send<Order>('create_order', { order });

export const getOrders = (limit?: number | null, offset?: number | null) =>
	send<Order[]>('get_orders', { limit, offset });

export const searchOrders = (query: string) => send<Order[]>('search_orders', { query });

export const getOrderItems = (orderPid: string) =>
	send<ReturnableItem[]>('get_order_items', { orderPid });

export const updateOrderInvoiceNumber = (orderPid: string, invoiceNumber: string) =>
	send<null>('update_order_invoice_number', { orderPid, invoiceNumber });

export const getDailySales = (date: string) => send<DailySalesReport>('get_daily_sales', { date });

export const createReturn = (
	orderPid: string,
	orderItemId: number,
	quantity: number,
	reason: string,
	refundMethod: string
) => send<ReturnRecord>('create_return', { orderPid, orderItemId, quantity, reason, refundMethod });

export const getReturns = () => send<ReturnRecord[]>('get_returns');

export const processRefund = (returnPid: string) => send<null>('process_refund', { returnPid });

export const openShift = (openingCash: number, cashierName: string, notes?: string | null) =>
	send<CashRegisterShift>('open_shift', { openingCash, cashierName, notes: blankToNull(notes) });

export const getActiveShift = () => send<CashRegisterShift | null>('get_active_shift');

/** No pid asks the backend for the summary of the shift that is open now. */
export const getShiftSummary = (shiftPid?: string | null) =>
	send<ShiftSummary>('get_shift_summary', { shiftPid: blankToNull(shiftPid) });

export const recordDrawerMovement = (
	movementType: string,
	amount: number,
	reason: string,
	performedBy?: string | null
) =>
	send<CashDrawerMovement>('record_drawer_movement', {
		movementType,
		amount,
		reason,
		performedBy: blankToNull(performedBy)
	});

/** A card terminal total of 0 is a real count and must reach the backend as 0. */
export const closeShift = (
	shiftPid: string,
	closingCashCounted: number,
	cardTerminalTotal?: number | null,
	notes?: string | null
) =>
	send<ShiftClosingResult>('close_shift', {
		shiftPid,
		closingCashCounted,
		cardTerminalTotal: cardTerminalTotal ?? null,
		notes: blankToNull(notes)
	});

export const getShiftHistory = (limit?: number | null, offset?: number | null) =>
	send<CashRegisterShift[]>('get_shift_history', { limit: limit ?? null, offset: offset ?? null });

export const issuePosInvoice = (params: IssuePosInvoiceParams) =>
	send<PosInvoiceResponse>('issue_pos_invoice', { params });

// ---- online services -------------------------------------------------------

export const fetchWebOrders = (status?: string | null, limit?: number | null) =>
	send<BackOfficeJson>('fetch_web_orders', { status, limit });

export const updateWebOrderStatus = (orderPid: string, status: string) =>
	send<BackOfficeJson>('update_web_order_status', { orderPid, status });

export const fetchWebReturns = () => send<BackOfficeJson>('fetch_web_returns');

export const processWebReturn = (returnPid: string, action: string) =>
	send<BackOfficeJson>('process_web_return', { returnPid, action });

export const fetchRepairs = (limit?: number | null) =>
	send<BackOfficeJson>('fetch_repairs', { limit });

export const createRepair = (payload: unknown) => send<BackOfficeJson>('create_repair', { payload });

export const fetchRepairHistory = (repairPid: string) =>
	send<BackOfficeJson>('fetch_repair_history', { repairPid });

export const lookupImei = (imei: string) => send<BackOfficeJson>('lookup_imei', { imei });

export const foxpostCreateParcel = (orderPid: string) =>
	send<BackOfficeJson>('foxpost_create_parcel', { orderPid });

export const foxpostDownloadLabel = (orderPid: string) =>
	send<number[]>('foxpost_download_label', { orderPid });

function isUnread(item: NotificationItem | null | undefined): boolean {
	const flag = item?.is_read;
	return flag === undefined || flag === null || flag === false;
}

/** Back-office versions differ: some answer with a page object, older ones with a bare list. */
export async function fetchNotifications(
	unreadOnly?: boolean | null,
	limit?: number | null
): Promise<NotificationsPage> {
	const answer = await send<BackOfficeJson>('fetch_notifications', { unreadOnly, limit });
	if (answer && typeof answer === 'object' && Array.isArray(answer.notifications)) {
		const notifications = answer.notifications as NotificationItem[];
		const unread_count =
			typeof answer.unread_count === 'number' && Number.isFinite(answer.unread_count)
				? answer.unread_count
				: notifications.filter(isUnread).length;
		return { unread_count, notifications };
	}
	if (Array.isArray(answer)) {
		return { unread_count: answer.filter(isUnread).length, notifications: answer };
	}
	return { unread_count: 0, notifications: [] };
}

export const markNotificationRead = (pid: string) =>
	send<BackOfficeJson>('mark_notification_read', { pid });

export const markAllNotificationsRead = () => send<BackOfficeJson>('mark_all_notifications_read');

/** The backend's address rule, so a plain browser pairs with the same server the till would. */
async function browserBackOfficeBase(): Promise<string> {
	const { url } = await resolveBackOfficeAddress(getSetting);
	return url.replace(/\/+$/, '');
}

/**
 * Pairing a phone must also work while the front end is developed in a plain
 * browser, so there it talks to the back office itself.
 */
export async function posCompanionSession(
	sessionId?: string | null,
	deviceName?: string | null
): Promise<BackOfficeJson> {
	if (isDesktopShell()) return send('pos_companion_session', { sessionId, deviceName });
	const base = await browserBackOfficeBase();
	const response = await fetch(`${base}/api/pos/companion/session`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ session_id: sessionId, device_name: deviceName || 'Kassza 1' })
	});
	if (!response.ok) throw new Error(`HTTP ${response.status}`);
	return response.json();
}

export async function posCompanionEvents(sessionId: string): Promise<BackOfficeJson> {
	if (isDesktopShell()) return send('pos_companion_events', { sessionId });
	const base = await browserBackOfficeBase();
	const response = await fetch(
		`${base}/api/pos/companion/events?session_id=${encodeURIComponent(sessionId)}`
	);
	// As the command: only the back office's own "no such session" drops the pairing.
	if (response.status === 404) throw 'SESSION_NOT_FOUND';
	return response.ok ? response.json() : [];
}

// ---- restaurant ------------------------------------------------------------

export const recordHospitalityPayment = (payload: RecordHospitalityPaymentPayload) =>
	send<HospitalityPaymentReceipt>('record_hospitality_payment', { payload });

/** The till's own records of one back-office table order, oldest first. */
export const getTablePayments = (orderId: number) => send<TablePaymentRecord[]>('get_table_payments', { orderId });
