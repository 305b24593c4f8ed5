import type { HospitalityOrderItemPayload, RecordHospitalityPaymentPayload } from '$lib/api';
import type { HospitalityOrder, HospitalityOrderItem } from '$lib/services/hospitality';
import { roundCash } from '$lib/sales/cash';

// What a table pays now and the VAT it contains, as pure functions of the
// order and the dialog's choices, so every rule can be checked without a screen.

export type PayMode = 'full' | 'items' | 'split';
export type PayMethod = 'card' | 'cash' | 'internal_account' | 'szep';
export type ConsumptionKind = 'dine_in' | 'takeaway';
export type SzepIssuer = 'OTP' | 'MBH' | 'KH';

/** Whole forints, halves upward. */
export const roundForint = (x: number) => Math.floor(x + 0.5);

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

const grouping = new Intl.NumberFormat('hu-HU', {
	maximumFractionDigits: 0,
	useGrouping: 'always' as unknown as boolean
});

/** The restaurant screens' own money display: "12 345 Ft"; anything not a number shows as 0 Ft. */
export function money(amount: unknown): string {
	const n = typeof amount === 'number' ? amount : Number(amount);
	const whole = Number.isFinite(n) ? roundForint(n) : 0;
	return `${grouping.format(whole === 0 ? 0 : whole)} Ft`;
}

export const isOpenItem = (item: HospitalityOrderItem) =>
	item.status !== 'cancelled' && item.status !== 'paid';

export function unpaidItems(items: HospitalityOrderItem[] | null | undefined): HospitalityOrderItem[] {
	return (items ?? []).filter(isOpenItem);
}

/** The selection kept to the items that can still be paid (a refresh may have paid or cancelled some). */
export function liveSelection(selection: number[], items: HospitalityOrderItem[] | null | undefined): number[] {
	const open = new Set(unpaidItems(items).map((i) => i.id));
	return selection.filter((id) => open.has(id));
}

export function selectedSum(selection: number[], items: HospitalityOrderItem[] | null | undefined): number {
	const chosen = new Set(liveSelection(selection, items));
	return unpaidItems(items)
		.filter((i) => chosen.has(i.id))
		.reduce((sum, i) => sum + num(i.total_price), 0);
}

/**
 * What "Egyben fizetés" settles: the items not yet paid, never more than the
 * order's open total (an amount paid by guests before has already lowered it).
 */
export function wholeBillBase(order: HospitalityOrder | null | undefined, items: HospitalityOrderItem[] | null | undefined): number {
	const open = unpaidItems(items);
	const subtotal = num(order?.subtotal);
	if ((items ?? []).length === 0) return subtotal;
	const itemsSum = open.reduce((sum, i) => sum + num(i.total_price), 0);
	const openTotal = typeof order?.total_amount === 'number' ? order.total_amount : itemsSum;
	return Math.max(0, Math.min(itemsSum, openTotal));
}

/**
 * What the bill still owes: the back office's open total, or the unpaid items
 * when it gives none. No payment, in any mode, may ask for more.
 */
export function owedNow(order: HospitalityOrder | null | undefined, items: HospitalityOrderItem[] | null | undefined): number {
	if (typeof order?.total_amount === 'number' && Number.isFinite(order.total_amount)) return Math.max(0, order.total_amount);
	if ((items ?? []).length === 0) return Math.max(0, num(order?.subtotal));
	return unpaidItems(items).reduce((sum, i) => sum + num(i.total_price), 0);
}

export function vatRateFor(kind: ConsumptionKind, aam: boolean): number {
	if (aam) return 0;
	return kind === 'takeaway' ? 0.27 : 0.05;
}

export function vatLabel(kind: ConsumptionKind, aam: boolean): string {
	if (aam) return 'ÁFA (AAM 0%)';
	return kind === 'takeaway' ? 'ÁFA (27% Elvitel)' : 'ÁFA (5% Helyben fogyasztás)';
}

export function containedVat(amount: number, rate: number): number {
	return rate > 0 ? roundForint((amount * rate) / (1 + rate)) : 0;
}

export interface BillChoices {
	mode: PayMode;
	method: PayMethod;
	servicePercent: number;
	tipPercent: number;
	selection: number[];
	/** The typed amount of "split" mode. */
	amount: number;
	kind: ConsumptionKind;
	aam: boolean;
}

export interface BillFigures {
	base: number;
	service: number;
	tip: number;
	fullTotal: number;
	selected: number;
	/** What the bill still owes before this payment. */
	owed: number;
	/** What this payment settles on the bill, never above what is owed: the back office is told this. */
	exact: number;
	/** The chosen items come to more than is owed: paying the owed amount closes the bill. */
	capped: boolean;
	/** What the drawer or the card takes now: cash goes to 5 Ft steps, the rounding stays at the till. */
	due: number;
	rate: number;
	vat: number;
	net: number;
	label: string;
}

export function billFigures(
	order: HospitalityOrder | null | undefined,
	items: HospitalityOrderItem[] | null | undefined,
	c: BillChoices
): BillFigures {
	const base = wholeBillBase(order, items);
	const full = c.mode === 'full';
	const service = full && c.servicePercent > 0 ? roundForint((base * c.servicePercent) / 100) : 0;
	const tip = full && c.tipPercent > 0 ? roundForint((base * c.tipPercent) / 100) : 0;
	const fullTotal = base + service + tip;
	const selected = selectedSum(c.selection, items);
	const owed = owedNow(order, items);
	// A guest may have paid an amount before: the items cover money already taken.
	const asked = full ? fullTotal : c.mode === 'items' ? selected : Math.max(0, num(c.amount));
	const capped = !full && asked > owed;
	const exact = capped ? owed : asked;
	// The drawer only takes 5 Ft steps: what is recorded is what it receives.
	const due = c.method === 'cash' ? roundCash(exact) : exact;
	const rate = vatRateFor(c.kind, c.aam);
	const vat = containedVat(due, rate);
	return {
		base,
		service,
		tip,
		fullTotal,
		selected,
		owed,
		exact,
		capped,
		due,
		rate,
		vat,
		net: due - vat,
		label: vatLabel(c.kind, c.aam)
	};
}

/**
 * The share offered to the next guest: what is still open divided by the guests
 * who have not paid yet; the last one pays the whole remainder, so the shares
 * always add up to the bill.
 */
export function guestShare(remaining: number, guests: number, guestsPaid = 0): number {
	const open = Math.max(0, num(remaining));
	const left = guests - guestsPaid;
	if (guests <= 0) return 0;
	if (left <= 1) return open;
	return Math.ceil(open / left);
}

export interface SzepReceipt {
	issuer: SzepIssuer;
	approval: string;
	last4: string;
}

export function paymentNotes(
	method: PayMethod,
	mode: PayMode,
	figures: Pick<BillFigures, 'service' | 'tip'>,
	percents: { service: number; tip: number },
	szep: SzepReceipt
): string {
	const parts: string[] = [];
	if (method === 'szep') {
		const inner: string[] = [szep.issuer];
		if (szep.approval.trim()) inner.push(`Eng: ${szep.approval.trim()}`);
		if (szep.last4.trim()) inner.push(`****${szep.last4.trim()}`);
		parts.push(`SZÉP Kártya (${inner.join(', ')})`);
	}
	if (mode === 'full' && percents.tip > 0) parts.push(`Borravaló: ${figures.tip} Ft`);
	if (mode === 'full' && percents.service > 0) parts.push(`Szervizdíj: ${figures.service} Ft`);
	return parts.join(' | ');
}

// The back office's menu items are not local products: a refund of such a line
// must never restock a local product that happens to share the number.
const line = (i: HospitalityOrderItem): HospitalityOrderItemPayload => ({
	product_id: null,
	product_name: i.product_name,
	quantity: num(i.quantity),
	unit_price: num(i.unit_price),
	total_price: num(i.total_price)
});

const summaryLine = (amount: number, tableNumber: string): HospitalityOrderItemPayload => ({
	product_id: null,
	product_name: `Éttermi fogyasztás (Asztal #${tableNumber})`,
	quantity: 1,
	unit_price: amount,
	total_price: amount
});

const chargeLine = (name: string, amount: number): HospitalityOrderItemPayload => ({
	product_id: null,
	product_name: name,
	quantity: 1,
	unit_price: amount,
	total_price: amount
});

const sumOf = (lines: HospitalityOrderItemPayload[]) => lines.reduce((sum, l) => sum + l.total_price, 0);

export interface LineExtras {
	/** What this payment settled on the bill; the lines add up to it. */
	covered: number;
	service?: number;
	tip?: number;
}

/**
 * The lines of the till's record, adding up to what this payment settled: the
 * items themselves when they are exactly that, else one line for the table's
 * consumption (part of the bill was paid by an amount before), plus the
 * service charge and the tip of a whole-bill payment.
 */
export function paymentLines(
	mode: PayMode,
	items: HospitalityOrderItem[] | null | undefined,
	selection: number[],
	amount: number,
	tableNumber: string,
	extras: LineExtras = { covered: amount }
): HospitalityOrderItemPayload[] {
	const service = mode === 'full' ? Math.max(0, num(extras.service)) : 0;
	const tip = mode === 'full' ? Math.max(0, num(extras.tip)) : 0;
	const forItems = extras.covered - service - tip;
	let lines: HospitalityOrderItemPayload[] = [];
	if (mode === 'items' && selection.length > 0) {
		const chosen = new Set(selection);
		lines = unpaidItems(items).filter((i) => chosen.has(i.id)).map(line);
	} else if (mode === 'full') {
		lines = unpaidItems(items).map(line);
	}
	if (lines.length === 0 || sumOf(lines) !== forItems) lines = forItems > 0 ? [summaryLine(forItems, tableNumber)] : [];
	if (service > 0) lines.push(chargeLine('Szervizdíj', service));
	if (tip > 0) lines.push(chargeLine('Borravaló', tip));
	return lines.length > 0 ? lines : [summaryLine(extras.covered, tableNumber)];
}

export interface LocalRecordInput {
	mode: PayMode;
	method: PayMethod;
	kind: ConsumptionKind;
	orderId: number;
	tableNumber: string;
	tableName: string | null;
	/** What the till took: the drawer's amount for cash. */
	amount: number;
	/** What the payment settled on the bill (before the drawer's rounding); the amount when left out. */
	covered?: number;
	service?: number;
	tip?: number;
	rate: number;
	notes: string;
	items: HospitalityOrderItem[] | null | undefined;
	selection: number[];
	/** When the back office took the money: a later retry still counts in that shift. */
	paidAt?: string;
}

export function localPaymentRecord(p: LocalRecordInput): RecordHospitalityPaymentPayload {
	const vat = containedVat(p.amount, p.rate);
	const record: RecordHospitalityPaymentPayload = {
		order_number: `ASZTAL-${p.tableNumber}-#${p.orderId}`,
		table_number: p.tableNumber,
		table_name: p.tableName,
		subtotal: p.amount - vat,
		tax_amount: vat,
		total: p.amount,
		payment_method: p.method === 'szep' ? 'szep_card' : p.method,
		order_type: p.kind,
		tax_rate: p.rate,
		notes: p.notes,
		items: paymentLines(p.mode, p.items, p.selection, p.amount, p.tableNumber, {
			covered: p.covered ?? p.amount,
			service: p.service,
			tip: p.tip
		})
	};
	if (p.paidAt) record.paid_at = p.paidAt;
	return record;
}

// ---- the floor plan ----------------------------------------------------------

/**
 * A new table's number: one above the highest "T-" number of its zone, moving
 * on past any number that is taken, so a deleted table never leaves two tables
 * with one number.
 */
export function nextTableNumber(zoneTables: { table_number?: string | null }[]): string {
	const taken = new Set(zoneTables.map((t) => String(t.table_number ?? '').trim().toUpperCase()));
	let highest = 0;
	for (const t of zoneTables) {
		const m = /^T-(\d+)$/i.exec(String(t.table_number ?? '').trim());
		if (m) highest = Math.max(highest, Number(m[1]));
	}
	let n = highest + 1;
	while (taken.has(`T-${n}`)) n += 1;
	return `T-${n}`;
}

/** Only a plain CSS colour from the back office reaches a style attribute. */
export function safeColor(color: unknown, fallback = '#10b981'): string {
	if (typeof color !== 'string') return fallback;
	const c = color.trim();
	if (/^#[0-9a-fA-F]{3,8}$/.test(c) || /^[a-zA-Z]{3,20}$/.test(c)) return c;
	return fallback;
}

/** What went wrong, as the cashier is told it. */
export const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
