/** Rules of the stock screen that do not need the page: lists, paging, ids, saves. */
import type { InventoryRow, Product } from '$lib/api';

export const LOW_STOCK_LIMIT = 5;
export const PAGE_SIZE = 50;

export const isLowStock = (row: InventoryRow) => row.quantity <= LOW_STOCK_LIMIT;

export function filterInventory(rows: InventoryRow[], search: string): InventoryRow[] {
	const wanted = search.trim().toLowerCase();
	if (!wanted) return rows;
	return rows.filter(
		(row) =>
			(row.product_name ?? '').toLowerCase().includes(wanted) || (row.sku ?? '').toLowerCase().includes(wanted)
	);
}

export const pageCount = (rows: number) => Math.max(1, Math.ceil(rows / PAGE_SIZE));

export function pageRows<T>(rows: T[], page: number): T[] {
	return rows.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
}

/** Page chips: every page up to 5, else the ends and the pages around the current one. */
export function pageChips(current: number, last: number): (number | '…')[] {
	if (last <= 5) return Array.from({ length: last }, (_, i) => i + 1);
	const chips: (number | '…')[] = [1];
	if (current > 2) chips.push('…');
	for (let p = Math.max(2, current - 1); p <= Math.min(last - 1, current + 1); p++) chips.push(p);
	if (current < last - 1) chips.push('…');
	chips.push(last);
	return chips;
}

export function errorMessage(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	return String(error);
}

/**
 * The local product that a back-office product stands for. Back-office ids
 * and local ids are different numbers, so only the pid ties them together;
 * with no local product of that pid there is nothing to adjust locally (the
 * next catalog pull brings the stock).
 */
export function localProductIdForPid(pid: string | null | undefined, products: Product[]): number | null {
	if (!pid) return null;
	const found = products.find((product) => product.pid === pid);
	return found ? found.id : null;
}

/**
 * The back office's stock of a product, as it reports it. Anything else
 * (no answer, no number) is refused: a stock written from a guessed base
 * would overwrite the real one.
 */
export function backOfficeStock(found: { total_stock?: unknown; stock_quantity?: unknown } | null): number {
	if (found) {
		for (const value of [found.total_stock, found.stock_quantity]) {
			if (typeof value === 'number' && Number.isFinite(value)) return value;
			if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return Number(value);
		}
	}
	throw new Error('A termék készlete nem olvasható a központi szerverről');
}

/** A count sent from the phone: a whole number of at least 0, else none. */
export function phoneCount(value: unknown): number | null {
	const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
	return typeof n === 'number' && Number.isInteger(n) && n >= 0 ? n : null;
}

/** The code as the count field reads it: base-10 digits, at least 0. */
export function readCount(text: string): number | null {
	if (text.trim() === '') return null;
	const n = parseInt(text, 10);
	return Math.max(0, Number.isNaN(n) ? 0 : n);
}

export const AUDIT_SAVE_DELAY_MS = 400;

export type SaveCount = (auditPid: string, productId: number, counted: number, note: string | null) => Promise<unknown>;
export type ClearCount = (auditPid: string, productId: number) => Promise<unknown>;

/**
 * Delayed saves of stock-taking counts: one timer per audit and product, so
 * that a burst of typing sends one save. The audit is fixed when the count is
 * made; a timer that fires after another audit was opened still saves into
 * the audit the count belongs to. A count taken back (the line uncounted
 * again) waits the same way, so a key typed right after it still wins.
 */
export class AuditCountSaver {
	private timers = new Map<string, { timer: ReturnType<typeof setTimeout>; clears: boolean }>();

	constructor(
		private save: SaveCount,
		private noteOf: (auditPid: string, productId: number) => string,
		private clear: ClearCount,
		private delay = AUDIT_SAVE_DELAY_MS
	) {}

	schedule(auditPid: string, productId: number, count: number | null): void {
		this.cancel(auditPid, productId);
		if (count === null) return;
		this.start(auditPid, productId, false, () => {
			const note = this.noteOf(auditPid, productId);
			return this.save(auditPid, productId, count, note ? note : null);
		});
	}

	/** Stores the line uncounted again after the delay (a count saved on the way to a refused entry). */
	scheduleClear(auditPid: string, productId: number): void {
		this.cancel(auditPid, productId);
		this.start(auditPid, productId, true, () => this.clear(auditPid, productId));
	}

	private start(auditPid: string, productId: number, clears: boolean, send: () => Promise<unknown>): void {
		const key = `${auditPid}\u0000${productId}`;
		const timer = setTimeout(() => {
			this.timers.delete(key);
			send().catch((error) => console.error('Failed to auto-save audit count:', error));
		}, this.delay);
		this.timers.set(key, { timer, clears });
	}

	/**
	 * Drops the waiting save of one product: whatever the cashier did after
	 * typing (emptied the field, "Mind megvan", a phone count) is what counts,
	 * so an older typed number must not land on top of it.
	 */
	cancel(auditPid: string, productId: number): void {
		const key = `${auditPid}\u0000${productId}`;
		const running = this.timers.get(key);
		if (running !== undefined) clearTimeout(running.timer);
		this.timers.delete(key);
	}

	/**
	 * Drops every waiting save of one audit (its counts are being sent as a
	 * whole); gives the products whose line was waiting to be stored uncounted,
	 * which the shown counts do not tell.
	 */
	cancelAudit(auditPid: string): number[] {
		const clears: number[] = [];
		for (const [key, waiting] of this.timers) {
			if (!key.startsWith(`${auditPid}\u0000`)) continue;
			clearTimeout(waiting.timer);
			this.timers.delete(key);
			if (waiting.clears) clears.push(Number(key.slice(auditPid.length + 1)));
		}
		return clears;
	}

	/** True while a save of this product waits for its timer. */
	waiting(auditPid: string, productId: number): boolean {
		return this.timers.has(`${auditPid}\u0000${productId}`);
	}

	pending(): number {
		return this.timers.size;
	}

	cancelAll(): void {
		for (const waiting of this.timers.values()) clearTimeout(waiting.timer);
		this.timers.clear();
	}
}

export interface FinaliseSteps<T> {
	saveCounts: () => Promise<void>;
	finalize: () => Promise<T>;
}

/**
 * Saves the counts, then finalises. A failed save stops it: the audit would
 * otherwise be closed with counts the backend never took.
 */
export async function saveThenFinalise<T>(steps: FinaliseSteps<T>): Promise<T> {
	await steps.saveCounts();
	return steps.finalize();
}

/** Exact SKU / barcode match first; a name only when no code matched. */
export function matchAuditItem<I extends { product_id: number; product_name: string }>(
	items: I[],
	text: string,
	codesOf: (productId: number) => string[],
	nameEquality: boolean
): I | null {
	const code = text.trim().toLowerCase();
	if (!code) return null;
	const byCode = items.find((item) => codesOf(item.product_id).some((c) => c && c.toLowerCase() === code));
	if (byCode) return byCode;
	return (
		items.find((item) => {
			const name = (item.product_name ?? '').toLowerCase();
			return (nameEquality && name === code) || name.includes(code);
		}) ?? null
	);
}
