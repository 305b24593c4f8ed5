import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import {
	chargeOnce,
	isCharged,
	recordLocally,
	resetLedger,
	retryUnrecorded,
	settleCharge,
	unrecordedPayments
} from '$lib/restaurant/ledger';
import type { RecordHospitalityPaymentPayload } from '$lib/api';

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

describe('the remembered house-account charge', () => {
	it('charges once per table order and amount until the back office has the payment', async () => {
		const charge = vi.fn(async () => ({ success: true }));
		expect(await chargeOnce(3, 5000, charge)).toBe(true);
		// Telling the back office failed; the cashier tries again.
		expect(await chargeOnce(3, 5000, charge)).toBe(false);
		expect(charge).toHaveBeenCalledTimes(1);
		expect(isCharged(3, 5000)).toBe(true);
		// Another amount or another order is another charge.
		await chargeOnce(3, 2500, charge);
		await chargeOnce(4, 5000, charge);
		expect(charge).toHaveBeenCalledTimes(3);
		// Once the back office took it, a later payment of the same amount is charged again.
		settleCharge(3, 5000);
		await chargeOnce(3, 5000, charge);
		expect(charge).toHaveBeenCalledTimes(4);
	});

	it('does not remember a charge that failed', async () => {
		const charge = vi.fn().mockRejectedValueOnce(new Error('Nincs fedezet')).mockResolvedValue({});
		await expect(chargeOnce(3, 5000, charge)).rejects.toThrow('Nincs fedezet');
		expect(isCharged(3, 5000)).toBe(false);
		await chargeOnce(3, 5000, charge);
		expect(charge).toHaveBeenCalledTimes(2);
	});

	it('keeps the charge in browser storage across a restart of the window', async () => {
		await chargeOnce(8, 1200, async () => ({}));
		expect(JSON.parse(localStorage.getItem('pos_hospitality_charges') ?? '{}')).toHaveProperty(['8:1200']);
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
		await expect(recordLocally(payload(3000))).rejects.toBe('database is locked');
		expect(get(unrecordedPayments).map((u) => [u.payload.total, u.error])).toEqual([[3000, 'database is locked']]);
		expect(await retryUnrecorded()).toBe(1);

		fail = false;
		expect(await retryUnrecorded()).toBe(0);
		expect(get(unrecordedPayments)).toEqual([]);
		const sent = invoke.mock.calls.map(([, args]) => (args as { payload: RecordHospitalityPaymentPayload }).payload.total);
		expect(sent).toEqual([3000, 3000, 3000]);
	});

	it('a success is not kept', async () => {
		installBridge(() => ({ success: true }));
		await recordLocally(payload(100));
		expect(get(unrecordedPayments)).toEqual([]);
	});
});
