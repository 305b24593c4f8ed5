import type { Order, ReturnRecord, ReturnableItem } from '$lib/api';
import { parseStoredTime, SHOP_TIME_ZONE } from '$lib/register/time';
import type { PillTone } from '$lib/ui/types';
import { roundCash } from '$lib/sales/cash';

export const REASON_CHIPS: readonly string[] = [
	'14 napos elállás',
	'Méretcsere',
	'Hibás termék / csere',
	'Téves vásárlás',
	'Nem tetszik a vevőnek'
];

export type RefundMethod = 'cash' | 'card';

export const REFUND_METHODS: ReadonlyArray<{ value: RefundMethod; label: string }> = [
	{ value: 'cash', label: 'Készpénz (kasszából visszaadva)' },
	{ value: 'card', label: 'Bankkártya (visszautalás / POS storno)' }
];

export type Tone = Extract<PillTone, 'warning' | 'success' | 'accent' | 'danger' | 'muted'>;

const LOCAL_STATUS: Record<string, [string, Tone]> = {
	pending: ['Függőben', 'warning'],
	completed: ['Befejezve', 'success'],
	refunded: ['Visszatérítve', 'accent']
};

const WEB_STATUS: Record<string, [string, Tone]> = {
	pending: ['Függőben', 'warning'],
	approved: ['Jóváhagyva', 'accent'],
	rejected: ['Elutasítva', 'danger'],
	completed: ['Befejezve', 'success']
};

export function localStatus(status: unknown): { label: string; tone: Tone } {
	const known = LOCAL_STATUS[String(status)];
	return known ? { label: known[0], tone: known[1] } : { label: String(status ?? ''), tone: 'muted' };
}

export function webStatus(status: unknown): { label: string; tone: Tone } {
	const known = WEB_STATUS[String(status)];
	return known ? { label: known[0], tone: known[1] } : { label: String(status ?? ''), tone: 'warning' };
}

export const methodLabel = (method: unknown) => (method === 'card' ? 'Bankkártya' : 'Készpénz');

export function paymentBadge(method: unknown): string {
	if (method === 'cash') return '💵 Készpénz';
	if (method === 'card') return '💳 Bankkártya';
	return '🌐 Web';
}

/** A refund amount as a number; the back office may send it as text. */
export function amountOf(value: unknown): number {
	const n = typeof value === 'number' ? value : Number(String(value ?? '').replace(',', '.'));
	return Number.isFinite(n) ? n : 0;
}

// ---- the sale list -----------------------------------------------------------

export type Period = 'all' | 'today' | 'yesterday' | 'week';
export type PaymentFilter = 'all' | 'cash' | 'card';

const dayKey = (date: Date) =>
	new Intl.DateTimeFormat('en-CA', { timeZone: SHOP_TIME_ZONE, year: 'numeric', month: '2-digit', day: '2-digit' }).format(
		date
	);

/** Today and yesterday are the shop's calendar days; the week is the last 7 × 24 hours. */
export function filterSales(orders: Order[], period: Period, payment: PaymentFilter, now = new Date()): Order[] {
	const today = dayKey(now);
	const yesterday = dayKey(new Date(now.getTime() - 24 * 3600 * 1000));
	const weekStart = now.getTime() - 7 * 24 * 3600 * 1000;
	return orders.filter((order) => {
		if (payment !== 'all' && order.payment_method !== payment) return false;
		if (period === 'all') return true;
		const created = parseStoredTime(order.created_at);
		if (!created) return false;
		if (period === 'week') return created.getTime() >= weekStart;
		return dayKey(created) === (period === 'today' ? today : yesterday);
	});
}

// ---- choosing lines and pieces --------------------------------------------------

export type Pieces = Record<number, number>;

export const returnable = (line: ReturnableItem) => Math.max(0, Number(line.returnable_quantity) || 0);

export function clampPieces(value: unknown, max: number): number {
	const n = Math.floor(Number(value));
	if (!Number.isFinite(n) || n < 0) return 0;
	return Math.min(n, max);
}

/** Every line at its returnable quantity (the full return). */
export function fullSelection(lines: ReturnableItem[]): Pieces {
	return Object.fromEntries(lines.map((l) => [l.order_item_id, returnable(l)]));
}

export function emptySelection(lines: ReturnableItem[]): Pieces {
	return Object.fromEntries(lines.map((l) => [l.order_item_id, 0]));
}

/** Full while every line holds exactly its returnable quantity. */
export function modeOf(lines: ReturnableItem[], pieces: Pieces): 'full' | 'partial' {
	return lines.every((l) => (pieces[l.order_item_id] ?? 0) === returnable(l)) ? 'full' : 'partial';
}

export function piecesChosen(lines: ReturnableItem[], pieces: Pieces): number {
	return lines.reduce((sum, l) => sum + (pieces[l.order_item_id] ?? 0), 0);
}

export interface RefundShares {
	/** What each chosen line pays back, by order line id. */
	perLine: Record<number, number>;
	/** What is paid back: the sum of the lines. */
	total: number;
	/** The same before the cash rounding (equal to `total` for a card refund). */
	exact: number;
}

/**
 * What the customer paid for a sale: a cash sale what the drawer took, its
 * total to the nearest 5 forints; any other sale its total, in whole forints.
 * The refunds of the sale together never go above it.
 */
export function paidForSale(total: number, paymentMethod: unknown): number {
	return paymentMethod === 'cash' ? roundCash(total) : Math.round(total);
}

/**
 * Cash goes back in multiples of 5 forints, as a cash sale takes it: to the
 * nearest 5, or the 5 Ft step below where the nearest would pay back more than
 * the sale has left. A card refund stays exact.
 */
function paidBack(method: RefundMethod, amount: number, left: number): number {
	if (method !== 'cash') return amount;
	const nearest = roundCash(amount);
	return nearest <= left ? nearest : Math.floor(left / 5) * 5;
}

/**
 * What the customer gets back for the chosen pieces, line by line, as the
 * backend records the returns (one per line, in list order): each line's share
 * of what the sale cost (`paid`, see `paidForSale`; a discount on the whole
 * order is taken back in proportion) in whole forints, never more than the sale
 * still has left, and the return that takes the sale's last pieces gets exactly
 * what is left, so a full return pays back what was paid. Each cash return is
 * rounded to 5 forints on its own, since each is its own record of money out of
 * the drawer, and never beyond what the sale has left.
 */
export function refundShares(
	lines: ReturnableItem[],
	pieces: Pieces,
	paid: number,
	alreadyRefunded: number,
	method: RefundMethod
): RefundShares {
	const payable = Math.round(paid);
	const listed = lines.reduce(
		(sum, l) => sum + amountOf(l.unit_price) * (Number(l.purchased_quantity) || 0),
		0
	);
	let piecesLeft = lines.reduce((sum, l) => sum + returnable(l), 0);
	let refunded = alreadyRefunded;
	const perLine: Record<number, number> = {};
	let total = 0;
	for (const line of lines) {
		const chosen = pieces[line.order_item_id] ?? 0;
		if (chosen <= 0) continue;
		piecesLeft -= chosen;
		const left = Math.max(Math.round(payable - refunded), 0);
		const share = listed > 0 ? Math.round((amountOf(line.unit_price) * chosen * payable) / listed) : 0;
		const due = piecesLeft <= 0 ? left : Math.min(Math.max(share, 0), left);
		const amount = paidBack(method, due, left);
		perLine[line.order_item_id] = amount;
		refunded += amount;
		total += amount;
	}
	// What the pieces are worth to the forint: the same return paid by card.
	const exact = method === 'cash' ? refundShares(lines, pieces, paid, alreadyRefunded, 'card').total : total;
	return { perLine, total, exact };
}

/** The whole refund of the chosen pieces (see `refundShares`). */
export function refundPreview(
	lines: ReturnableItem[],
	pieces: Pieces,
	paid: number,
	alreadyRefunded: number,
	method: RefundMethod
): number {
	return refundShares(lines, pieces, paid, alreadyRefunded, method).total;
}

/** The refunds already recorded against an order (pending ones hold their amount too). */
export function refundedOfOrder(returns: ReturnRecord[], orderId: unknown): number {
	return returns
		.filter((r) => r.order_id === orderId && (r.status === 'pending' || r.status === 'completed'))
		.reduce((sum, r) => sum + amountOf(r.refund_amount), 0);
}

/** The reason sent with one line: the common reason, and the line's own note after " — ". */
export function lineReason(reason: string, note: string | undefined): string {
	const own = (note ?? '').trim();
	return own ? `${reason.trim()} — ${own}` : reason.trim();
}

// ---- recording the returns ----------------------------------------------------------

export interface ReturnDeps {
	createReturn(orderItemId: number, quantity: number, reason: string): Promise<ReturnRecord>;
	processRefund(returnPid: string): Promise<unknown>;
}

export interface ReturnRun {
	/** Lines recorded and completed. */
	refunded: number[];
	/** Lines recorded whose completion failed: they stay pending. */
	pending: number[];
	/** The creation failure that stopped the run, if any. */
	error: unknown;
}

/**
 * Records and completes one return per chosen line, in list order. A refused
 * creation stops the run; what was recorded before it stays recorded, and the
 * caller must take those lines off the form.
 */
export async function recordReturns(
	lines: ReturnableItem[],
	pieces: Pieces,
	reason: string,
	notes: Record<number, string>,
	deps: ReturnDeps
): Promise<ReturnRun> {
	const run: ReturnRun = { refunded: [], pending: [], error: null };
	for (const line of lines) {
		const id = line.order_item_id as number;
		const quantity = pieces[id] ?? 0;
		if (quantity <= 0) continue;
		let created: ReturnRecord;
		try {
			created = await deps.createReturn(id, quantity, lineReason(reason, notes[id]));
		} catch (error) {
			run.error = error;
			return run;
		}
		if (created?.pid) {
			try {
				await deps.processRefund(created.pid);
				run.refunded.push(id);
			} catch (error) {
				console.warn('Refund processing failed, the return stays pending:', error);
				run.pending.push(id);
			}
		} else {
			run.pending.push(id);
		}
	}
	return run;
}

/** The message after a run: refunded lines, and apart from them the ones left pending. */
export function runMessage(run: ReturnRun): string {
	const parts: string[] = [];
	if (run.error) parts.push('Hiba a visszaküldés létrehozásakor');
	if (run.refunded.length > 0 || (!run.error && run.pending.length === 0))
		parts.push(`${run.refunded.length} visszavételi tétel sikeresen lekönyvelve és visszatérítve!`);
	if (run.pending.length > 0)
		parts.push(
			`${run.pending.length} tétel rögzítve, de a visszatérítése nem sikerült: függőben maradt, a listában véglegesíthető.`
		);
	return parts.join(run.error ? ' — ' : ' ');
}

/** The short form of a record's id shown where it has no number of its own. */
export const pid8 = (pid: unknown) => String(pid ?? '').slice(0, 8);
