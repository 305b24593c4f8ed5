import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import {
	CHARGE_RUNNING,
	PAYMENT_NOT_KEPT,
	chargeOnce,
	forgetPayment,
	isCharged,
	keepPayment,
	loadPendingPayments,
	markTaken,
	markUnknown,
	pendingPaymentText,
	pendingPayments,
	recordPayment,
	resetLedger,
	retryUnrecorded,
	settleCharge,
	type ChargeRef,
	type PendingPayment
} from '$lib/restaurant/ledger';
import type { RecordHospitalityPaymentPayload } from '$lib/api';
import { cashierText } from '$lib/api/cashierText';
import { dialogRequest, respondDialog } from '$lib/services/dialog';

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

/** A till behind a fake shell: a settings table and the record command, as the backend keeps them. */
function till(opts: { failSave?: (key: string) => boolean; failRecord?: () => string | null } = {}) {
	const settings = new Map<string, string>();
	const records: RecordHospitalityPaymentPayload[] = [];
	const invoke = installBridge((name, args) => {
		if (name === 'save_setting') {
			if (opts.failSave?.(String(args.key))) throw 'database or disk is full';
			settings.set(String(args.key), String(args.value));
			return null;
		}
		if (name === 'get_setting') return settings.get(String(args.key)) ?? null;
		if (name === 'record_hospitality_payment') {
			const problem = opts.failRecord?.();
			if (problem) throw problem;
			const p = (args as { payload: RecordHospitalityPaymentPayload }).payload;
			// Stored once per pid, as the backend does.
			const earlier = p.pid ? records.findIndex((r) => r.pid === p.pid) : -1;
			if (earlier >= 0) return { order_id: earlier + 1, success: true };
			records.push(p);
			return { order_id: records.length, order_number: p.order_number, shift_id: 1, success: true };
		}
		throw `unexpected ${name}`;
	});
	const kept = () => JSON.parse(settings.get('pos_hospitality_pending') ?? '[]') as PendingPayment[];
	return { settings, records, invoke, kept };
}

const pending = (pid: string, total: number, status: PendingPayment['status'] = 'sending'): PendingPayment => ({
	pid,
	status,
	orderId: 3,
	table: 'T-1',
	method: 'cash',
	amount: total,
	since: '2026-01-05T10:00:00.000Z',
	payload: payload(total),
	error: ''
});

describe('table payments kept in the till database', () => {
	it('is committed before keepPayment resolves; a database that refuses it fails the call and keeps nothing', async () => {
		let full = false;
		const t = till({ failSave: () => full });
		await keepPayment(pending('p-1', 3000));
		expect(t.kept().map((p) => [p.pid, p.status])).toEqual([['p-1', 'sending']]);

		full = true;
		await expect(keepPayment(pending('p-2', 1000))).rejects.toThrow(PAYMENT_NOT_KEPT);
		expect(get(pendingPayments).map((p) => p.pid)).toEqual(['p-1']);
		expect(PAYMENT_NOT_KEPT).toContain('pénz nem mozdult');
	});

	it('a taken payment is recorded under its own pid with the time the money was taken, then forgotten', async () => {
		const t = till();
		await keepPayment(pending('p-1', 2500));
		await markTaken('p-1', '2026-01-05T10:00:07.000Z');
		expect(t.kept()[0]).toMatchObject({ status: 'taken', payload: { paid_at: '2026-01-05T10:00:07.000Z' } });
		await recordPayment('p-1');
		expect(t.records.map((r) => [r.pid, r.total, r.paid_at])).toEqual([['p-1', 2500, '2026-01-05T10:00:07.000Z']]);
		expect(t.kept()).toEqual([]);
		expect(get(pendingPayments)).toEqual([]);
	});

	it('keeps a failed record, shows its error and writes it down on a later try', async () => {
		let fail: string | null = 'database is locked';
		const t = till({ failRecord: () => fail });
		await keepPayment(pending('p-1', 3000));
		await markTaken('p-1', '2026-01-05T10:00:07.000Z');
		await expect(recordPayment('p-1')).rejects.toThrow(cashierText('database is locked'));
		expect(t.kept().map((p) => [p.payload.total, p.status, p.error])).toEqual([[3000, 'taken', cashierText('database is locked')]]);
		expect(await retryUnrecorded()).toBe(1);

		fail = null;
		expect(await retryUnrecorded()).toBe(0);
		expect(t.kept()).toEqual([]);
		expect(t.records.map((r) => r.total)).toEqual([3000]);
	});

	it('after a restart: a request that was out is not known, a taken payment is recorded once without asking the back office', async () => {
		const t = till();
		t.settings.set(
			'pos_hospitality_pending',
			JSON.stringify([pending('p-out', 4000, 'sending'), { ...pending('p-taken', 2500, 'taken'), payload: { ...payload(2500), paid_at: '2026-01-05T10:00:07.000Z' } }])
		);
		// The program died after its record was stored and before it forgot the payment.
		t.records.push({ ...payload(2500), pid: 'p-taken' });
		resetLedger();
		await loadPendingPayments();
		expect(get(pendingPayments).map((p) => [p.pid, p.status])).toEqual([['p-out', 'unknown']]);
		expect(t.kept().map((p) => p.pid)).toEqual(['p-out']);
		// The record command was asked for it under its pid; the backend stores a pid once.
		const sent = t.invoke.mock.calls.filter(([name]) => name === 'record_hospitality_payment');
		expect(sent.map(([, args]) => (args as { payload: RecordHospitalityPaymentPayload }).payload.pid)).toEqual(['p-taken']);

		// The cashier checked the back office: it was taken, so it is recorded; or it was not, and is dismissed.
		await recordPayment('p-out');
		expect(t.records.map((r) => r.pid)).toEqual(['p-taken', 'p-out']);
		await keepPayment(pending('p-no', 10));
		await markUnknown('p-no', 'Failed to fetch');
		await forgetPayment('p-no');
		expect(t.kept()).toEqual([]);
	});

	it('the text says what is known', () => {
		expect(pendingPaymentText(pending('a', 2500, 'taken')).replace(/\u00a0/g, ' ')).toContain('Asztal #T-1 2 500 Ft fizetését a háttériroda elfogadta');
		expect(pendingPaymentText(pending('a', 2500, 'unknown'))).toContain('nem érkezett válasz a háttérirodától, lehet, hogy megtörtént');
	});
});

describe('a kept list of payments the till cannot read', () => {
	const PENDING = 'pos_hospitality_pending';
	const good = { ...pending('p-old', 1500, 'unknown'), since: '2026-01-04T18:00:00.000Z' };
	const NOT_READ = 'A kassza nem tudta beolvasni a korábbi függő éttermi fizetéseket';

	/** The keys save_setting was called with, in order. */
	const saved = (t: ReturnType<typeof till>) =>
		t.invoke.mock.calls.filter(([name]) => name === 'save_setting').map(([, args]) => String(args.key));

	async function readNotice(): Promise<string> {
		let text = '';
		await vi.waitFor(() => {
			text = get(dialogRequest)?.message ?? '';
			expect(text).toContain(NOT_READ);
		});
		respondDialog(true);
		return text;
	}

	beforeEach(() => dialogRequest.set(null));
	afterEach(() => dialogRequest.set(null));

	it.each([
		['text that is no JSON', '[{"pid":"p-9","status":"taken","amount":2'],
		['JSON that is no list', '{"p-9":{"status":"taken"}}'],
		['a list with an entry that is no payment', JSON.stringify([good, { pid: 'p-9', status: 'taken' }])]
	])('%s is copied aside before anything is written, the cashier is told, and the next payment is kept beside what could be read', async (_case, text) => {
		const t = till();
		t.settings.set(PENDING, text);
		await loadPendingPayments();
		const notice = await readNotice();
		const [copyKey, ...later] = saved(t);
		expect(copyKey).toMatch(/^pos_hospitality_pending_unreadable_\d{8}T\d{9}Z$/);
		expect(t.settings.get(copyKey)).toBe(text);
		expect(notice).toContain(`„${copyKey}”`);
		// Only after the copy is kept does the list get its readable entries back.
		expect(later.every((key) => key === PENDING)).toBe(true);
		const readable = text.startsWith('[{"pid":"p-old"') ? ['p-old'] : [];
		expect(get(pendingPayments).map((p) => p.pid)).toEqual(readable);

		await keepPayment(pending('p-new', 800));
		expect(t.kept().map((p) => p.pid)).toEqual([...readable, 'p-new']);
		expect(t.settings.get(copyKey)).toBe(text);
		// The next start reads the list the till wrote and finds nothing to set aside.
		resetLedger();
		await loadPendingPayments();
		expect(get(pendingPayments).map((p) => p.pid)).toEqual([...readable, 'p-new']);
		expect(get(dialogRequest)).toBeNull();
	});

	it('is never written over while its copy cannot be kept, and no payment starts meanwhile', async () => {
		let full = true;
		const garbage = 'x'.repeat(12);
		const t = till({ failSave: (key) => full && key !== PENDING });
		t.settings.set(PENDING, garbage);
		await loadPendingPayments();
		expect(await readNotice()).toContain('nem tudta félretenni, ezért amíg ez nem sikerül, nem ír a helyére');

		await expect(keepPayment(pending('p-1', 990))).rejects.toThrow(PAYMENT_NOT_KEPT);
		await forgetPayment('p-1');
		expect(t.settings.get(PENDING)).toBe(garbage);
		expect(saved(t).includes(PENDING)).toBe(false);

		// Room again: the next payment first sets the text aside, then is kept.
		full = false;
		await keepPayment(pending('p-2', 990));
		const copyKey = saved(t).filter((key) => key !== PENDING).at(-1)!;
		expect(saved(t).lastIndexOf(copyKey)).toBeLessThan(saved(t).indexOf(PENDING));
		expect(t.settings.get(copyKey)).toBe(garbage);
		expect(t.kept().map((p) => p.pid)).toEqual(['p-2']);
		expect(await readNotice()).toContain(copyKey);
	});

	it('a payment kept before the start-up read is written beside the earlier ones, never over them', async () => {
		const t = till();
		t.settings.set(PENDING, JSON.stringify([good]));
		await keepPayment(pending('p-new', 800));
		expect(t.kept().map((p) => p.pid)).toEqual(['p-old', 'p-new']);
		await loadPendingPayments();
		expect(get(pendingPayments).map((p) => [p.pid, p.status])).toEqual([
			['p-old', 'unknown'],
			['p-new', 'sending']
		]);
	});
});
