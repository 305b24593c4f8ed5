import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import {
	CHARGE_RUNNING,
	chargeOnce,
	isCharged,
	recordLocally,
	resetLedger,
	retryUnrecorded,
	settleCharge,
	unrecordedPayments,
	type ChargeRef
} from '$lib/restaurant/ledger';
import type { RecordHospitalityPaymentPayload } from '$lib/api';
import { cashierText } from '$lib/api/cashierText';

const payload = (total: number): RecordHospitalityPaymentPayload => ({
	order_number: 'ASZTAL-T-1-#3',
	table_number: 'T-1',
	table_name: null,
	subtotal: total,
	tax_amount: 0,
	total,
	payment_method: 'cash',
	order_type: 'dine_in',
	tax_rate: 0,
	notes: '',
	items: []
});

beforeEach(() => {
	localStorage.clear();
	resetLedger();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => removeBridge());

const ref = (orderId: number, amount: number, account = 'ACC-1'): ChargeRef => ({ orderId, account, amount });

describe('the remembered house-account charge', () => {
	it('charges once per table order, account and amount until the back office has the payment', async () => {
		const charge = vi.fn(async () => ({ success: true }));
		expect(await chargeOnce(ref(3, 5000), charge)).toBe(true);
		// Telling the back office failed; the cashier tries again.
		expect(await chargeOnce(ref(3, 5000), charge)).toBe(false);
		expect(charge).toHaveBeenCalledTimes(1);
		expect(isCharged(ref(3, 5000))).toBe(true);
		// The same account however it is typed.
		expect(await chargeOnce(ref(3, 5000, ' acc-1 '), charge)).toBe(false);
		// Another amount, another order or another account is another charge.
		await chargeOnce(ref(3, 2500), charge);
		await chargeOnce(ref(4, 5000), charge);
		expect(await chargeOnce(ref(3, 5000, 'ACC-2'), charge)).toBe(true);
		expect(charge).toHaveBeenCalledTimes(4);
		// Settling another account's charge leaves this one standing.
		settleCharge(ref(3, 5000, 'ACC-2'));
		expect(isCharged(ref(3, 5000))).toBe(true);
		// Once the back office took it, a later payment of the same amount is charged again.
		settleCharge(ref(3, 5000));
		await chargeOnce(ref(3, 5000), charge);
		expect(charge).toHaveBeenCalledTimes(5);
	});

	it('does not remember a charge that failed', async () => {
		const charge = vi.fn().mockRejectedValueOnce(new Error('Nincs fedezet')).mockResolvedValue({});
		await expect(chargeOnce(ref(3, 5000), charge)).rejects.toThrow('Nincs fedezet');
		expect(isCharged(ref(3, 5000))).toBe(false);
		await chargeOnce(ref(3, 5000), charge);
		expect(charge).toHaveBeenCalledTimes(2);
	});

	it('a second charge of the same account and amount while the first is under way is refused, not sent', async () => {
		let answer!: () => void;
		const first = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
		const second = vi.fn(async () => ({}));
		const running = chargeOnce(ref(3, 5000), first);
		await expect(chargeOnce(ref(3, 5000), second)).rejects.toThrow(CHARGE_RUNNING);
		expect(second).not.toHaveBeenCalled();
		answer();
		expect(await running).toBe(true);
		expect(await chargeOnce(ref(3, 5000), second)).toBe(false);
		expect(second).not.toHaveBeenCalled();
	});

	it('keeps the charge in browser storage across a restart of the window', async () => {
		await chargeOnce(ref(8, 1200), async () => ({}));
		expect(JSON.parse(localStorage.getItem('pos_hospitality_charges') ?? '{}')).toHaveProperty(['8:ACC-1:1200']);
	});
});

describe('payments the till could not record', () => {
	it('keeps a failed record, shows it and writes it down on a later try', async () => {
		let fail = true;
		const invoke = installBridge((name) => {
			if (name !== 'record_hospitality_payment') throw `unexpected ${name}`;
			if (fail) throw 'database is locked';
			return { order_id: 1, order_number: 'ASZTAL-T-1-#3', shift_id: 1, success: true };
		});
		await expect(recordLocally(payload(3000))).rejects.toBe(cashierText('database is locked'));
		expect(get(unrecordedPayments).map((u) => [u.payload.total, u.error])).toEqual([[3000, cashierText('database is locked')]]);
		expect(await retryUnrecorded()).toBe(1);

		fail = false;
		expect(await retryUnrecorded()).toBe(0);
		expect(get(unrecordedPayments)).toEqual([]);
		const sent = invoke.mock.calls.map(([, args]) => (args as { payload: RecordHospitalityPaymentPayload }).payload.total);
		expect(sent).toEqual([3000, 3000, 3000]);
	});

	it('a retry sends the time the money was taken, not the time of the retry', async () => {
		let fail = true;
		const invoke = installBridge(() => {
			if (fail) throw 'database is locked';
			return { success: true };
		});
		const taken = { ...payload(2500), paid_at: '2026-01-05T10:00:00.000Z' };
		await expect(recordLocally(taken)).rejects.toBe(cashierText('database is locked'));
		fail = false;
		expect(await retryUnrecorded()).toBe(0);
		const sent = invoke.mock.calls.map(([, args]) => (args as { payload: RecordHospitalityPaymentPayload }).payload.paid_at);
		expect(sent).toEqual(['2026-01-05T10:00:00.000Z', '2026-01-05T10:00:00.000Z']);
	});

	it('a success is not kept', async () => {
		installBridge(() => ({ success: true }));
		await recordLocally(payload(100));
		expect(get(unrecordedPayments)).toEqual([]);
	});
});
