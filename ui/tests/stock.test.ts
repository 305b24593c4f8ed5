import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InventoryRow, Product } from '$lib/api';
import {
	AuditCountSaver,
	backOfficeStock,
	filterInventory,
	isLowStock,
	localProductIdForPid,
	matchAuditItem,
	pageChips,
	pageCount,
	pageRows,
	phoneCount,
	readCount,
	saveThenFinalise
} from '$lib/stock/stock';
import { bookedQuantity, intakeLocalProductId } from '$lib/stock/intake';

const product = (id: number, pid: string, extra: Partial<Product> = {}): Product => ({
	id,
	pid,
	name: `Termék ${id}`,
	slug: null,
	sku: null,
	price: 1000,
	category_id: 1,
	image_url: null,
	is_active: true,
	barcode: null,
	updated_at: null,
	...extra
});

const row = (n: number, quantity = 10): InventoryRow => ({
	product_id: n,
	product_pid: `p-${n}`,
	product_name: `Tok ${n}`,
	sku: `SKU-${n}`,
	price: 1990,
	category_id: 1,
	quantity
});

describe('stock list', () => {
	it('calls 5 pieces low and 6 not', () => {
		expect([row(1, 5), row(2, 6), row(3, 0), row(4, -2)].map(isLowStock)).toEqual([true, false, true, true]);
	});

	it('pages 51 rows into two, the second holding row 51 alone', () => {
		const rows = Array.from({ length: 51 }, (_, i) => row(i + 1));
		expect(pageCount(rows.length)).toBe(2);
		expect(pageRows(rows, 2).map((r) => r.product_id)).toEqual([51]);
		expect(pageCount(0)).toBe(1);
	});

	it.each([
		[6, 12, [1, '…', 5, 6, 7, '…', 12]],
		[2, 12, [1, 2, 3, '…', 12]],
		[1, 12, [1, 2, '…', 12]],
		[12, 12, [1, '…', 11, 12]],
		[3, 5, [1, 2, 3, 4, 5]]
	])('page %i of %i shows the chips %j', (current, last, chips) => {
		expect(pageChips(current, last)).toEqual(chips);
	});

	it('searches name and SKU case aside, the whole list when the search is blank', () => {
		const rows = [row(1), { ...row(2), product_name: 'iPhone Tok', sku: null }];
		expect(filterInventory(rows, '  ')).toHaveLength(2);
		expect(filterInventory(rows, 'sku-1').map((r) => r.product_id)).toEqual([1]);
		expect(filterInventory(rows, 'IPHONE').map((r) => r.product_id)).toEqual([2]);
	});
});

describe('intake: which local product a change adjusts', () => {
	const local = [product(7, 'pid-a'), product(8, 'pid-b')];

	it('keeps a local id the entry came with', () => {
		expect(intakeLocalProductId({ productId: 8, pid: null }, local)).toBe(8);
	});

	it('finds the local product by the back office pid, never by the back office id', () => {
		// The back office calls pid-a product 8: the local product 8 is another one.
		expect(intakeLocalProductId({ productId: null, pid: 'pid-a' }, local)).toBe(7);
		expect(localProductIdForPid('pid-a', local)).toBe(7);
	});

	it('skips the local change when no local product has the pid', () => {
		expect(intakeLocalProductId({ productId: null, pid: 'pid-unknown' }, local)).toBeNull();
		expect(intakeLocalProductId({ productId: null, pid: null }, local)).toBeNull();
	});

	it('books whole pieces, at least one', () => {
		expect(['3', '', 'x', '0', '-2', '2.7'].map(bookedQuantity)).toEqual([3, 1, 1, 1, 1, 2]);
	});

	it('takes the stock base only from what the back office reports', () => {
		expect(backOfficeStock({ total_stock: 7 })).toBe(7);
		expect(backOfficeStock({ stock_quantity: '4' })).toBe(4);
		expect(() => backOfficeStock(null)).toThrow('A termék készlete nem olvasható a központi szerverről');
		expect(() => backOfficeStock({ total_stock: null })).toThrow();
		expect(() => backOfficeStock({ total_stock: 'sok' })).toThrow();
	});
});

describe('stock-taking: delayed count saves', () => {
	let save: ReturnType<typeof vi.fn>;
	let clear: ReturnType<typeof vi.fn>;
	const notes: Record<string, Record<number, string>> = {};
	let saver: AuditCountSaver;

	beforeEach(() => {
		vi.useFakeTimers();
		save = vi.fn(async () => ({}));
		clear = vi.fn(async () => ({}));
		saver = new AuditCountSaver(save, (audit, product) => notes[audit]?.[product] ?? '', clear);
	});
	afterEach(() => {
		vi.useRealTimers();
		for (const key of Object.keys(notes)) delete notes[key];
	});

	it('typing 1, 2, 5 within 400 ms saves 125 once', async () => {
		saver.schedule('A', 3, 1);
		vi.advanceTimersByTime(150);
		saver.schedule('A', 3, 12);
		vi.advanceTimersByTime(150);
		saver.schedule('A', 3, 125);
		vi.advanceTimersByTime(399);
		expect(save).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(save).toHaveBeenCalledTimes(1);
		expect(save).toHaveBeenCalledWith('A', 3, 125, null);
	});

	it('a timer started for audit A saves into A even when B is open when it fires', () => {
		notes.A = { 3: 'selejt' };
		saver.schedule('A', 3, 4);
		// The cashier opens audit B and counts the same product there.
		notes.B = { 3: '' };
		saver.schedule('B', 3, 9);
		vi.advanceTimersByTime(400);
		expect(save.mock.calls).toEqual([
			['A', 3, 4, 'selejt'],
			['B', 3, 9, null]
		]);
	});

	it('an emptied field cancels the waiting save and saves nothing', () => {
		saver.schedule('A', 3, 4);
		saver.schedule('A', 3, null);
		vi.advanceTimersByTime(1000);
		expect(save).not.toHaveBeenCalled();
		expect(saver.pending()).toBe(0);
	});

	it('a count taken back waits like a save, gives way to a key typed after it, and is handed over when the audit is sent whole', () => {
		saver.schedule('A', 3, 1);
		saver.scheduleClear('A', 3);
		vi.advanceTimersByTime(400);
		expect(save).not.toHaveBeenCalled();
		expect(clear.mock.calls).toEqual([['A', 3]]);

		saver.scheduleClear('A', 3);
		saver.schedule('A', 3, 4);
		vi.advanceTimersByTime(400);
		expect(clear).toHaveBeenCalledTimes(1);
		expect(save.mock.calls).toEqual([['A', 3, 4, null]]);

		saver.scheduleClear('A', 3);
		saver.schedule('A', 5, 2);
		saver.scheduleClear('B', 7);
		expect(saver.cancelAudit('A')).toEqual([3]);
		vi.advanceTimersByTime(400);
		expect(clear.mock.calls).toEqual([['A', 3], ['B', 7]]);
		expect(save).toHaveBeenCalledTimes(1);
	});

	it('a refused save is logged, not thrown', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		save.mockRejectedValueOnce('Nyitott leltár nem található');
		saver.schedule('A', 1, 2);
		await vi.advanceTimersByTimeAsync(400);
		expect(error).toHaveBeenCalledWith('Failed to auto-save audit count:', 'Nyitott leltár nem található');
		error.mockRestore();
	});
});

describe('stock-taking: finalising', () => {
	it('does not finalise when saving the counts failed', async () => {
		const finalize = vi.fn(async () => 'finalised');
		await expect(
			saveThenFinalise({
				saveCounts: async () => {
					throw 'Tétel nem található a leltárban';
				},
				finalize
			})
		).rejects.toBe('Tétel nem található a leltárban');
		expect(finalize).not.toHaveBeenCalled();
	});

	it('finalises after the counts were saved', async () => {
		const order: string[] = [];
		const answer = await saveThenFinalise({
			saveCounts: async () => void order.push('save'),
			finalize: async () => {
				order.push('finalize');
				return 'done';
			}
		});
		expect(answer).toBe('done');
		expect(order).toEqual(['save', 'finalize']);
	});
});

describe('stock-taking: matching a scanned code', () => {
	const items = [
		{ product_id: 1, product_name: 'Kábel 5901234' },
		{ product_id: 2, product_name: 'Töltő' }
	];
	const codes: Record<number, string[]> = { 1: ['K-1'], 2: ['5901234'] };
	const codesOf = (id: number) => codes[id] ?? [];

	it('an exact code wins over a name that contains it', () => {
		expect(matchAuditItem(items, '5901234', codesOf, true)?.product_id).toBe(2);
		expect(matchAuditItem(items, ' k-1 ', codesOf, true)?.product_id).toBe(1);
	});

	it('falls back to the name, and finds nothing for an unknown code', () => {
		expect(matchAuditItem(items, 'töltő', codesOf, false)?.product_id).toBe(2);
		expect(matchAuditItem(items, '999', codesOf, true)).toBeNull();
	});

	it('takes a phone count only as a whole number of at least 0', () => {
		expect([3, '4', 0, -1, 2.5, 'x', null, undefined, ''].map(phoneCount)).toEqual([
			3,
			4,
			0,
			null,
			null,
			null,
			null,
			null,
			null
		]);
	});

	it('reads a typed count in base 10, at least 0, and an empty field as uncounted', () => {
		expect(['', '12', '007', '-3', 'abc'].map(readCount)).toEqual([null, 12, 7, 0, 0]);
	});
});
