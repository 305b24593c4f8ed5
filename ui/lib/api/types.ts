/** Records as the backend serialises them (snake_case keys, declaration order). */

/** Answers the backend passes on from the back office without reading them. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type BackOfficeJson = any;

export interface Setting {
	key: string;
	value: string;
}

export interface Product {
	id: number;
	pid: string;
	name: string;
	slug: string | null;
	sku: string | null;
	price: number;
	category_id: number;
	image_url: string | null;
	is_active: boolean | number;
	barcode: string | null;
	updated_at: string | null;
}

export interface ProductVariant {
	id: number;
	pid: string;
	product_id: number;
	sku: string | null;
	name: string;
	price: number;
	stock_quantity: number;
	is_active: boolean | number;
}

export interface Category {
	id: number;
	pid: string;
	name: string;
	slug: string | null;
	parent_id: number | null;
}

export interface InventoryRow {
	product_id: number;
	product_pid: string;
	product_name: string;
	sku: string | null;
	price: number;
	category_id: number;
	quantity: number;
}

export interface Customer {
	id: number;
	pid: string;
	name: string;
	email: string | null;
	phone: string | null;
	address: string | null;
	loyalty_number: string | null;
	points_balance: number;
	tier: string | null;
}

export interface CreateCustomerRequest {
	name: string;
	email?: string | null;
	phone?: string | null;
	address?: string | null;
}

export interface LoyaltyAccount {
	id: number;
	pid: string;
	customer_id: number;
	points_balance: number;
	total_points_earned: number;
	total_points_redeemed: number;
	tier: string;
	created_at: string;
	updated_at: string;
}

export interface LoyaltyTierDto {
	name: string;
	display_name: string;
	min_points: number;
	discount_percent: number;
}

export interface LoyaltyConfigDto {
	enabled: boolean;
	currency_per_point: number;
	min_order_amount: number;
	point_redemption_value: number;
	max_redemption_percent: number;
	min_redemption_points: number;
	tiers: LoyaltyTierDto[];
}

export interface RegisterLoyaltyResult {
	customer: Customer;
	account: LoyaltyAccount;
}

export interface CreateOrderItem {
	product_id: number;
	variant_id?: number | null;
	product_name: string;
	quantity: number;
	unit_price: number;
	total_price: number;
}

export interface CreateOrderRequest {
	customer_id?: number | null;
	items: CreateOrderItem[];
	subtotal: number;
	tax_amount: number;
	total: number;
	payment_method: string;
}

export interface IssuePosInvoiceParams {
	order_pid: string;
	client_name: string;
	client_email?: string | null;
	client_tax_number?: string | null;
	client_postal_code?: string | null;
	client_city?: string | null;
	client_address?: string | null;
	payment_method: string;
}

export interface HospitalityOrderItemPayload {
	product_id: number | null;
	product_name: string;
	quantity: number;
	unit_price: number;
	total_price: number;
}

export interface RecordHospitalityPaymentPayload {
	order_number: string;
	table_number: number | string | null;
	table_name: string | null;
	order_type: string;
	notes: string | null;
	subtotal: number;
	tax_amount: number;
	total: number;
	payment_method: string;
	tax_rate: number;
	items: HospitalityOrderItemPayload[];
	/** When the money was taken (RFC 3339); the till's record counts in the shift open then. */
	paid_at?: string;
	/** The record's own id: a record sent again under it is stored once. */
	pid?: string;
}

/** One payment of a table's bill as the till recorded it. */
export interface TablePaymentRecord {
	pid: string;
	order_number: string;
	total: number;
	/** When it was stored as taken (RFC 3339). */
	paid_at: string;
}

export interface HospitalityPaymentReceipt {
	order_id: number;
	order_number: string;
	success: boolean;
}

export interface SystemPrinterInfo {
	name: string;
	is_default: boolean;
	status: string;
}

export interface SyncRunResult {
	failed: number;
	synced: number;
}

export interface CatalogPullResult {
	categories: number;
	products: number;
	customers: number;
}

export interface DailySalesReport {
	total: number;
	count: number;
	by_payment_method: BackOfficeJson;
}

export interface NotificationItem {
	pid?: string;
	is_read?: boolean | null;
	[key: string]: unknown;
}

export interface NotificationsPage {
	unread_count: number;
	notifications: NotificationItem[];
}

/**
 * Records whose fields belong to the screens that show them; kept open here so
 * those screens can narrow them without this module knowing every column.
 */
export type CashRegisterShift = Record<string, BackOfficeJson>;
export type ShiftSummary = Record<string, BackOfficeJson>;
export type ShiftClosingResult = { shift: CashRegisterShift; summary: ShiftSummary };
export type CashDrawerMovement = Record<string, BackOfficeJson>;
export type Order = Record<string, BackOfficeJson>;
export type ReturnableItem = Record<string, BackOfficeJson>;
export type ReturnRecord = Record<string, BackOfficeJson>;
export type StockMovement = Record<string, BackOfficeJson>;
export type StockAudit = Record<string, BackOfficeJson>;
export type StockAuditItem = Record<string, BackOfficeJson>;
export type StockAuditWithItems = { audit: StockAudit; items: StockAuditItem[] };
export type LoyaltyTransaction = Record<string, BackOfficeJson>;
export type PosInvoiceResponse = Record<string, BackOfficeJson>;
