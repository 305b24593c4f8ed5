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
	/** Before cash rounding. */
	exact: number;
	/** What is paid now: the drawer's amount for cash. */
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
	const exact = full ? fullTotal : c.mode === 'items' ? selected : num(c.amount);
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
		exact,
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

export function paymentLines(
	mode: PayMode,
	items: HospitalityOrderItem[] | null | undefined,
	selection: number[],
	amount: number,
	tableNumber: string
): HospitalityOrderItemPayload[] {
	let lines: HospitalityOrderItemPayload[] = [];
	if (mode === 'items' && selection.length > 0) {
		const chosen = new Set(selection);
		lines = unpaidItems(items).filter((i) => chosen.has(i.id)).map(line);
	} else if (mode === 'full') {
		lines = unpaidItems(items).map(line);
	}
	if (lines.length > 0) return lines;
	return [
		{
			product_id: null,
			product_name: `Éttermi fogyasztás (Asztal #${tableNumber})`,
			quantity: 1,
			unit_price: amount,
			total_price: amount
		}
	];
}

export interface LocalRecordInput {
	mode: PayMode;
	method: PayMethod;
	kind: ConsumptionKind;
	orderId: number;
	tableNumber: string;
	tableName: string | null;
	amount: number;
	rate: number;
	notes: string;
	items: HospitalityOrderItem[] | null | undefined;
	selection: number[];
}

export function localPaymentRecord(p: LocalRecordInput): RecordHospitalityPaymentPayload {
	const vat = containedVat(p.amount, p.rate);
	return {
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
		items: paymentLines(p.mode, p.items, p.selection, p.amount, p.tableNumber)
	};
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
