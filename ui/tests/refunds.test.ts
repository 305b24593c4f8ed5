import { describe, expect, it, vi } from 'vitest';
import {
	clampPieces,
	filterSales,
	fullSelection,
	lineReason,
	modeOf,
	paidForSale,
	paymentBadge,
	recordReturns,
	refundPreview,
	refundShares,
	refundedOfOrder,
	runMessage,
	webStatus,
	localStatus
} from '$lib/refunds/refundForm';

const lines = [
	{ order_item_id: 1, product_name: 'Telefon', purchased_quantity: 1, already_returned: 0, returnable_quantity: 1, unit_price: 100000 },
	{ order_item_id: 2, product_name: 'Tok', purchased_quantity: 3, already_returned: 1, returnable_quantity: 2, unit_price: 10000 },
	{ order_item_id: 3, product_name: 'Fólia', purchased_quantity: 1, already_returned: 1, returnable_quantity: 0, unit_price: 5000 }
];

describe('choosing pieces', () => {
	it('starts a full return at every returnable quantity; a fully returned line stays at 0', () => {
		expect(fullSelection(lines)).toEqual({ 1: 1, 2: 2, 3: 0 });
		expect(modeOf(lines, { 1: 1, 2: 2, 3: 0 })).toBe('full');
	});

	it('lowering one line makes it partial, raising it back full again', () => {
		expect(modeOf(lines, { 1: 1, 2: 1, 3: 0 })).toBe('partial');
		expect(modeOf(lines, { 1: 1, 2: 2, 3: 0 })).toBe('full');
	});

	it.each([
		[-1, 2, 0],
		[5, 2, 2],
		['1', 2, 1],
		['abc', 2, 0],
		[1.7, 2, 1]
	])('clamps %s to 0..%s', (value, max, expected) => {
		expect(clampPieces(value, max)).toBe(expected);
	});

	it('puts a line note after the common reason', () => {
		expect(lineReason(' Méretcsere ', ' sérült doboz ')).toBe('Méretcsere — sérült doboz');
		expect(lineReason('Méretcsere', '  ')).toBe('Méretcsere');
	});
});

describe('refund preview', () => {
	// 100 000 + 3 × 10 000 + 5 000 listed, 114 750 paid (15 % off).
	const total = 114750;

	it('pays back each line at its share of what the order cost', () => {
		expect(refundPreview(lines, { 1: 1, 2: 0 }, total, 0, 'card')).toBeCloseTo(85000);
		expect(refundPreview(lines, { 1: 0, 2: 2 }, total, 0, 'card')).toBeCloseTo(17000);
	});

	it('never offers more than the order has left', () => {
		expect(refundPreview(lines, { 1: 1, 2: 2 }, total, 20000, 'card')).toBeCloseTo(94750);
		expect(refundPreview(lines, { 1: 1 }, total, total, 'card')).toBe(0);
	});

	it('pays whole forints, each line its own share, and a full return exactly what was paid', () => {
		const three = [1, 2, 3].map((id) => ({
			order_item_id: id,
			product_name: `Cikk ${id}`,
			purchased_quantity: 1,
			already_returned: 0,
			returnable_quantity: 1,
			unit_price: 1000
		}));
		// Three 1 000 Ft lines sold for 2 545: one line alone is 848, the whole order 2 545.
		expect(refundShares(three, { 1: 1 }, 2545, 0, 'card')).toEqual({ perLine: { 1: 848 }, total: 848, exact: 848 });
		const all = refundShares(three, { 1: 1, 2: 1, 3: 1 }, 2545, 0, 'card');
		expect(all).toEqual({ perLine: { 1: 848, 2: 848, 3: 849 }, total: 2545, exact: 2545 });
		// The last line of an order partly returned before takes what is left.
		const rest = three.map((l) => (l.order_item_id === 1 ? { ...l, already_returned: 1, returnable_quantity: 0 } : l));
		expect(refundShares(rest, { 2: 1, 3: 1 }, 2545, 848, 'card')).toEqual({ perLine: { 2: 848, 3: 849 }, total: 1697, exact: 1697 });
	});

	const thousands = [1, 2, 3].map((id) => ({
		order_item_id: id,
		product_name: `Cikk ${id}`,
		purchased_quantity: 1,
		already_returned: 0,
		returnable_quantity: 1,
		unit_price: 1000
	}));
	const single = [{ ...thousands[0], unit_price: 2519 }];

	it.each([
		['one line whose share is 848', thousands, { 1: 1 }, 2545, { perLine: { 1: 850 }, total: 850, exact: 848 }],
		// 2 520 would be more than the card paid: the 5 Ft step below.
		['a whole sale of 2 519', single, { 1: 1 }, 2519, { perLine: { 1: 2515 }, total: 2515, exact: 2519 }],
		['a whole sale of 2 517', single, { 1: 1 }, 2517, { perLine: { 1: 2515 }, total: 2515, exact: 2517 }],
		// Each line is its own cash return; the last one takes what the rounded ones left.
		['a whole sale of 2 545', thousands, { 1: 1, 2: 1, 3: 1 }, 2545, { perLine: { 1: 850, 2: 850, 3: 845 }, total: 2545, exact: 2545 }]
	])('cash for %s is paid back rounded to 5 forints', (_case, chosenLines, pieces, orderTotal, expected) => {
		expect(refundShares(chosenLines, pieces, orderTotal, 0, 'cash')).toEqual(expected);
	});

	// The same sales as the backend's returns tests: each step is one return, made
	// after the ones before it were recorded.
	it.each([
		{
			what: 'card sale of 1 004, the 1 003 piece in cash, then the 1 Ft piece by card',
			sale: ['card', 1004],
			lines: [1003, 1],
			steps: [[0, 'cash', 1000], [1, 'card', 4]]
		},
		{ what: 'the same, the 1 Ft piece in cash too', sale: ['card', 1004], lines: [1003, 1], steps: [[0, 'cash', 1000], [1, 'cash', 0]] },
		{ what: 'the 1 Ft piece first, both in cash', sale: ['card', 1004], lines: [1, 1003], steps: [[0, 'cash', 0], [1, 'cash', 1000]] },
		{ what: 'whole card sale of 2 519 in cash', sale: ['card', 2519], lines: [2519], steps: [[0, 'cash', 2515]] },
		{ what: 'cash sale rounded up at the till', sale: ['cash', 1005], lines: [1003, 1], steps: [[0, 'cash', 1005], [1, 'cash', 0]] },
		{ what: 'cash sale stored before its rounding', sale: ['cash', 1003], lines: [1003], steps: [[0, 'cash', 1005]] }
	] as const)('a cash refund never pays back more than was paid: $what', ({ sale, lines: prices, steps }) => {
		const paid = paidForSale(sale[1], sale[0]);
		let orderLines = prices.map((price, i) => ({
			order_item_id: i + 1,
			product_name: `Cikk ${i + 1}`,
			purchased_quantity: 1,
			already_returned: 0,
			returnable_quantity: 1,
			unit_price: price
		}));
		let refunded = 0;
		for (const [index, method, amount] of steps) {
			const id = index + 1;
			expect(refundPreview(orderLines, { [id]: 1 }, paid, refunded, method)).toBe(amount);
			refunded += amount;
			expect(refunded).toBeLessThanOrEqual(paid);
			orderLines = orderLines.map((l) => (l.order_item_id === id ? { ...l, already_returned: 1, returnable_quantity: 0 } : l));
		}
	});

	it('counts a cash sale as paid to the nearest 5 forints and any other to the forint', () => {
		expect(paidForSale(1003, 'cash')).toBe(1005);
		expect(paidForSale(1002, 'cash')).toBe(1000);
		expect(paidForSale(1003, 'card')).toBe(1003);
		expect(paidForSale(1003.4, 'szep_card')).toBe(1003);
	});

	it('a card refund stays exact', () => {
		expect(refundShares(single, { 1: 1 }, 2519, 0, 'card')).toEqual({ perLine: { 1: 2519 }, total: 2519, exact: 2519 });
	});

	it('counts pending and completed refunds of the same order only', () => {
		const returns = [
			{ order_id: 7, status: 'completed', refund_amount: 8500 },
			{ order_id: 7, status: 'pending', refund_amount: '1500' },
			{ order_id: 8, status: 'completed', refund_amount: 999 }
		];
		expect(refundedOfOrder(returns, 7)).toBe(10000);
	});
});

describe('recording the returns', () => {
	const chosen = { 1: 1, 2: 2, 3: 0 };

	it('records and completes one return per chosen line, with its note', async () => {
		const createReturn = vi.fn(async (id: number) => ({ pid: `r${id}` }));
		const processRefund = vi.fn(async () => null);
		const run = await recordReturns(lines, chosen, 'Hibás', { 2: 'karcos' }, { createReturn, processRefund });
		expect(createReturn.mock.calls).toEqual([
			[1, 1, 'Hibás'],
			[2, 2, 'Hibás — karcos']
		]);
		expect(processRefund.mock.calls).toEqual([['r1'], ['r2']]);
		expect(run).toEqual({ refunded: [1, 2], pending: [], error: null });
		expect(runMessage(run)).toBe('2 visszavételi tétel sikeresen lekönyvelve és visszatérítve!');
	});

	it('stops at a refused line; what was recorded before is reported and stays recorded', async () => {
		const createReturn = vi.fn(async (id: number) => {
			if (id === 2) throw 'Túl sok darab visszaküldése (max: 1)';
			return { pid: `r${id}` };
		});
		const run = await recordReturns(lines, chosen, 'Hibás', {}, { createReturn, processRefund: async () => null });
		expect(run.refunded).toEqual([1]);
		expect(run.error).toBe('Túl sok darab visszaküldése (max: 1)');
		expect(runMessage(run)).toBe(
			'Hiba a visszaküldés létrehozásakor — 1 visszavételi tétel sikeresen lekönyvelve és visszatérítve!'
		);
		expect(runMessage({ refunded: [], pending: [], error: 'x' })).toBe('Hiba a visszaküldés létrehozásakor');
	});

	it('never counts a line whose completion failed as refunded', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const run = await recordReturns(lines, chosen, 'Hibás', {}, {
			createReturn: async (id) => ({ pid: `r${id}` }),
			processRefund: async (pid) => {
				if (pid === 'r2') throw 'database is locked';
			}
		});
		expect(run).toEqual({ refunded: [1], pending: [2], error: null });
		expect(runMessage(run)).toBe(
			'1 visszavételi tétel sikeresen lekönyvelve és visszatérítve! 1 tétel rögzítve, de a visszatérítése nem sikerült: függőben maradt, a listában véglegesíthető.'
		);
		expect(runMessage({ refunded: [], pending: [1, 2], error: null })).not.toContain('visszatérítve!');
	});
});

describe('sale list filters', () => {
	const now = new Date('2025-12-06T10:00:00Z');
	const orders = [
		{ pid: 'a', payment_method: 'cash', created_at: '2025-12-06T08:00:00+00:00' },
		// 23:30 UTC on the 5th is already the 6th in Budapest.
		{ pid: 'b', payment_method: 'card', created_at: '2025-12-05T23:30:00+00:00' },
		{ pid: 'c', payment_method: 'cash', created_at: '2025-12-05 12:00:00' },
		{ pid: 'd', payment_method: 'web', created_at: '2025-11-20T12:00:00+00:00' }
	];
	const pids = (list: Record<string, unknown>[]) => list.map((o) => o.pid);

	it.each([
		['all', 'all', ['a', 'b', 'c', 'd']],
		['today', 'all', ['a', 'b']],
		['yesterday', 'all', ['c']],
		['week', 'all', ['a', 'b', 'c']],
		['all', 'cash', ['a', 'c']],
		['today', 'card', ['b']]
	] as const)('period %s, payment %s', (period, payment, expected) => {
		expect(pids(filterSales(orders, period, payment, now))).toEqual(expected);
	});

	it('labels payments and statuses', () => {
		expect([paymentBadge('cash'), paymentBadge('card'), paymentBadge('web')]).toEqual([
			'💵 Készpénz',
			'💳 Bankkártya',
			'🌐 Web'
		]);
		expect(localStatus('pending')).toEqual({ label: 'Függőben', tone: 'warning' });
		expect(localStatus('odd')).toEqual({ label: 'odd', tone: 'muted' });
		expect(webStatus('rejected')).toEqual({ label: 'Elutasítva', tone: 'danger' });
		expect(webStatus('odd')).toEqual({ label: 'odd', tone: 'warning' });
	});
});
