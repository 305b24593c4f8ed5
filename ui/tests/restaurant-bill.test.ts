import { describe, expect, it } from 'vitest';
import {
	billFigures,
	guestShare,
	liveSelection,
	localPaymentRecord,
	money,
	nextTableNumber,
	paymentNotes,
	safeColor,
	type BillChoices
} from '$lib/restaurant/bill';
import type { HospitalityOrder, HospitalityOrderItem } from '$lib/services/hospitality';

const item = (id: number, total: number, status = 'ordered', quantity = 1): HospitalityOrderItem => ({
	id,
	product_id: id === 1 ? 42 : null,
	product_name: `Tétel ${id}`,
	quantity,
	unit_price: total / quantity,
	total_price: total,
	course: 'main',
	status
});

const choices = (c: Partial<BillChoices>): BillChoices => ({
	mode: 'full',
	method: 'card',
	servicePercent: 0,
	tipPercent: 0,
	selection: [],
	amount: 0,
	kind: 'dine_in',
	aam: false,
	...c
});

// One open bill of 12 345 Ft in three items.
const ITEMS = [item(1, 4000), item(2, 5000), item(3, 3345)];
const ORDER: HospitalityOrder = { id: 7, subtotal: 12345, total_amount: 12345, guest_count: 3 };

describe('the amount due and its contained VAT', () => {
	it.each([
		// [case, order, items, choices, due, vat, net, label]
		['whole bill, service 10 % and tip 5 %, dine-in', ORDER, ITEMS, { servicePercent: 10, tipPercent: 5 }, 14197, 676, 13521, 'ÁFA (5% Helyben fogyasztás)'],
		['whole bill, service 10 % and tip 5 %, takeaway', ORDER, ITEMS, { servicePercent: 10, tipPercent: 5, kind: 'takeaway' as const }, 14197, 3018, 11179, 'ÁFA (27% Elvitel)'],
		['whole bill in AAM mode carries no VAT', ORDER, ITEMS, { servicePercent: 15, aam: true }, 14197, 0, 14197, 'ÁFA (AAM 0%)'],
		['takeaway in AAM mode carries no VAT either', ORDER, ITEMS, { kind: 'takeaway' as const, aam: true }, 12345, 0, 12345, 'ÁFA (AAM 0%)'],
		['by items: only the chosen lines, no service or tip', ORDER, ITEMS, { mode: 'items' as const, selection: [1, 3], servicePercent: 10, tipPercent: 10 }, 7345, 350, 6995, 'ÁFA (5% Helyben fogyasztás)'],
		['by items: a chosen line that is paid meanwhile counts no more', ORDER, [item(1, 4000, 'paid'), item(2, 5000), item(3, 3345)], { mode: 'items' as const, selection: [1, 2] }, 5000, 238, 4762, 'ÁFA (5% Helyben fogyasztás)'],
		['a typed amount', ORDER, ITEMS, { mode: 'split' as const, amount: 4115 }, 4115, 196, 3919, 'ÁFA (5% Helyben fogyasztás)'],
		['cash rounds the due to 5 Ft (4117 → 4115)', ORDER, ITEMS, { mode: 'split' as const, amount: 4117, method: 'cash' as const }, 4115, 196, 3919, 'ÁFA (5% Helyben fogyasztás)'],
		['cash rounds the whole bill up (12 348 → 12 350)', { ...ORDER, subtotal: 12348, total_amount: 12348 }, [item(1, 12348)], { method: 'cash' as const }, 12350, 588, 11762, 'ÁFA (5% Helyben fogyasztás)'],
		['a card pays the exact whole forints', { ...ORDER, subtotal: 12348, total_amount: 12348 }, [item(1, 12348)], {}, 12348, 588, 11760, 'ÁFA (5% Helyben fogyasztás)'],
		['after part payments the whole bill is the unpaid items only', { ...ORDER, total_amount: 8345 }, [item(1, 4000, 'paid'), item(2, 5000), item(3, 3345)], {}, 8345, 397, 7948, 'ÁFA (5% Helyben fogyasztás)'],
		['capped at the open total after an amount was paid', { ...ORDER, total_amount: 6000 }, ITEMS, { servicePercent: 10 }, 6600, 314, 6286, 'ÁFA (5% Helyben fogyasztás)'],
		['by items after a guest paid an amount: never more than is still owed', { ...ORDER, total_amount: 5000 }, ITEMS, { mode: 'items' as const, selection: [1, 2, 3] }, 5000, 238, 4762, 'ÁFA (5% Helyben fogyasztás)'],
		['a typed amount above what is owed pays what is owed', { ...ORDER, total_amount: 5000 }, ITEMS, { mode: 'split' as const, amount: 9000 }, 5000, 238, 4762, 'ÁFA (5% Helyben fogyasztás)'],
		['cancelled lines are never due', { ...ORDER, subtotal: 9000, total_amount: 9000 }, [item(1, 4000), item(2, 5000), item(3, 3345, 'cancelled')], {}, 9000, 429, 8571, 'ÁFA (5% Helyben fogyasztás)']
	])('%s', (_case, order, items, c, due, vat, net, label) => {
		const f = billFigures(order, items, choices(c));
		expect([f.due, f.vat, f.net, f.label]).toEqual([due, vat, net, label]);
	});

	it('rounds service and tip to whole forints, halves upward', () => {
		const f = billFigures(ORDER, ITEMS, choices({ servicePercent: 10, tipPercent: 5 }));
		expect([f.base, f.service, f.tip, f.fullTotal]).toEqual([12345, 1235, 617, 14197]);
	});

	it('keeps the exact amount beside the rounded one for the cash note', () => {
		const f = billFigures(ORDER, ITEMS, choices({ mode: 'items', selection: [3], method: 'cash' }));
		expect([f.exact, f.due]).toEqual([3345, 3345]);
		const g = billFigures(ORDER, [item(1, 1002)], choices({ mode: 'items', selection: [1], method: 'cash' }));
		expect([g.exact, g.due]).toEqual([1002, 1000]);
	});

	it('the back office is told what is owed, never the drawer\'s rounding above it', () => {
		const last = billFigures({ ...ORDER, total_amount: 4118 }, ITEMS, choices({ mode: 'split', amount: 4118, method: 'cash' }));
		expect([last.owed, last.exact, last.capped, last.due]).toEqual([4118, 4118, false, 4120]);
		const more = billFigures({ ...ORDER, total_amount: 4118 }, ITEMS, choices({ mode: 'items', selection: [2], method: 'cash' }));
		expect([more.selected, more.exact, more.capped, more.due]).toEqual([5000, 4118, true, 4120]);
	});
});

describe('the share of each guest', () => {
	it('pays a bill of 10 001 Ft split three ways in full: 3 334 + 3 334 + 3 333', () => {
		let remaining = 10001;
		const paid: number[] = [];
		for (let guest = 0; guest < 3; guest++) {
			const share = guestShare(remaining, 3, guest);
			paid.push(share);
			remaining -= share;
		}
		expect(paid).toEqual([3334, 3334, 3333]);
		expect(remaining).toBe(0);
	});

	it.each([
		[10001, 3, 0, 3334],
		[100, 2, 1, 100],
		[100, 2, 5, 100],
		[0, 4, 0, 0],
		[500, 0, 0, 0]
	])('open %i Ft, %i guests, %i paid: %i Ft', (remaining, guests, paid, share) => {
		expect(guestShare(remaining, guests, paid)).toBe(share);
	});
});

describe('the selection of items', () => {
	it('drops items that became paid or cancelled or left the order', () => {
		const now = [item(1, 1, 'paid'), item(2, 1, 'cancelled'), item(3, 1)];
		expect(liveSelection([1, 2, 3, 4], now)).toEqual([3]);
	});
});

describe('the local record of a payment', () => {
	const szep = { issuer: 'KH' as const, approval: '748192', last4: '' };

	it.each([
		['SZÉP card with issuer and approval', 'szep' as const, 'items' as const, { service: 10, tip: 0 }, szep, 'SZÉP Kártya (KH, Eng: 748192)'],
		['SZÉP card with every receipt field', 'szep' as const, 'split' as const, { service: 0, tip: 0 }, { ...szep, last4: '1234' }, 'SZÉP Kártya (KH, Eng: 748192, ****1234)'],
		['by items: no service note even at the default 10 %', 'card' as const, 'items' as const, { service: 10, tip: 5 }, szep, ''],
		['whole bill without service or tip', 'card' as const, 'full' as const, { service: 0, tip: 0 }, szep, ''],
		['whole bill with both', 'cash' as const, 'full' as const, { service: 10, tip: 5 }, szep, 'Borravaló: 617 Ft | Szervizdíj: 1235 Ft']
	])('notes: %s', (_case, method, mode, percents, receipt, notes) => {
		expect(paymentNotes(method, mode, { service: 1235, tip: 617 }, percents, receipt)).toBe(notes);
	});

	const base = {
		method: 'card' as const,
		kind: 'dine_in' as const,
		orderId: 7,
		tableNumber: 'T-2',
		tableName: null,
		rate: 0.05,
		notes: '',
		items: [item(1, 4000, 'paid'), item(2, 5000), item(3, 3345), item(4, 100, 'cancelled')]
	};

	it('by items records the chosen unpaid lines, never a local product', () => {
		const r = localPaymentRecord({ ...base, mode: 'items', amount: 5000, selection: [2] });
		expect(r).toMatchObject({
			order_number: 'ASZTAL-T-2-#7',
			table_number: 'T-2',
			subtotal: 4762,
			tax_amount: 238,
			total: 5000,
			payment_method: 'card',
			order_type: 'dine_in',
			tax_rate: 0.05
		});
		expect(r.items).toEqual([{ product_id: null, product_name: 'Tétel 2', quantity: 1, unit_price: 5000, total_price: 5000 }]);
	});

	it('the whole bill after a part payment records only what was not paid before', () => {
		const r = localPaymentRecord({ ...base, mode: 'full', amount: 8345, selection: [] });
		expect(r.items.map((i) => i.product_name)).toEqual(['Tétel 2', 'Tétel 3']);
		expect(r.items.every((i) => i.product_id === null)).toBe(true);
	});

	it.each([
		['items worth more than was owed', { mode: 'items' as const, selection: [2, 3], amount: 6000, covered: 6000 }, [['Éttermi fogyasztás (Asztal #T-2)', 6000]]],
		['the whole bill after a guest paid an amount', { mode: 'full' as const, selection: [], amount: 6000, covered: 6000 }, [['Éttermi fogyasztás (Asztal #T-2)', 6000]]],
		['the whole bill with service and tip', { mode: 'full' as const, selection: [], amount: 9680, covered: 9680, service: 835, tip: 500 }, [['Tétel 2', 5000], ['Tétel 3', 3345], ['Szervizdíj', 835], ['Borravaló', 500]]],
		['cash rounding stays out of the lines', { mode: 'items' as const, selection: [3], amount: 3345, covered: 3345 }, [['Tétel 3', 3345]]]
	])('the lines add up to what the payment settled: %s', (_case, input, lines) => {
		const r = localPaymentRecord({ ...base, ...input });
		expect(r.items.map((i) => [i.product_name, i.total_price])).toEqual(lines);
		expect(r.items.reduce((sum, i) => sum + i.total_price, 0)).toBe(input.covered);
	});

	it('an amount paid by a guest is one line; a SZÉP card is stored as szep_card', () => {
		const r = localPaymentRecord({ ...base, method: 'szep', mode: 'split', amount: 3334, selection: [1] });
		expect(r.payment_method).toBe('szep_card');
		expect(r.items).toEqual([
			{ product_id: null, product_name: 'Éttermi fogyasztás (Asztal #T-2)', quantity: 1, unit_price: 3334, total_price: 3334 }
		]);
	});
});

describe('the number of a new table', () => {
	it.each([
		['an empty zone', [], 'T-1'],
		['the next after the highest', ['T-1', 'T-2', 'T-3'], 'T-4'],
		['one deleted in the middle: no number is given twice', ['T-1', 'T-3'], 'T-4'],
		['the highest counts, not how many there are', ['T-7'], 'T-8'],
		['other names are ignored but never reused', ['Bár', 'T-2', 't-9', 'Terasz 4'], 'T-10'],
		['a taken number is skipped', ['T-2', 'T-3 ', ' T-3'], 'T-4']
	])('%s', (_case, numbers, expected) => {
		expect(nextTableNumber(numbers.map((table_number) => ({ table_number })))).toBe(expected);
	});
});

describe('display helpers', () => {
	it.each([
		[12345, '12 345 Ft'],
		[999.5, '1 000 Ft'],
		[0, '0 Ft'],
		[undefined, '0 Ft'],
		['abc', '0 Ft'],
		[-0.2, '0 Ft']
	])('money(%s) is %s', (amount, text) => {
		expect(money(amount).replace(/\s/g, ' ')).toBe(text);
	});

	it.each([
		['#f59e0b', '#f59e0b'],
		['teal', 'teal'],
		['red; background-image: url(https://x)', '#10b981'],
		[null, '#10b981']
	])('a zone colour %s reaches the style as %s', (color, safe) => {
		expect(safeColor(color)).toBe(safe);
	});
});
