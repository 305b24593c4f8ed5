import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import PendingPayments from '$lib/restaurant/PendingPayments.svelte';
import DialogHost from '$lib/components/DialogHost.svelte';
import { loadPendingPayments, pendingPayments, resetLedger, setAsideKey, type PendingPayment } from '$lib/restaurant/ledger';
import type { RecordHospitalityPaymentPayload } from '$lib/api';

// The restaurant's panel of kept payments, settled against a back office that
// keeps its bills as the development back office does, and a till that stores
// records as the backend does.

interface Bill {
	id: number;
	table: string;
	total_amount: number;
	items: { id: number; product_name: string; total_price: number; status: string }[];
	open: boolean;
}

let bills: Bill[];
let reachable: boolean;
let sent: { method: string; path: string; body: Record<string, unknown> }[];
let settings: Map<string, string>;
let recorded: RecordHospitalityPaymentPayload[];

const json = (status: number, value: unknown) =>
	new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

function backOffice() {
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string, init: RequestInit = {}) => {
			if (!reachable) throw new TypeError('Failed to fetch');
			const method = init.method ?? 'GET';
			const path = new URL(url).pathname;
			const body = init.body ? JSON.parse(String(init.body)) : {};
			sent.push({ method, path, body });
			if (method === 'GET' && path === '/api/hospitality/tables')
				return json(
					200,
					bills.map((b, i) => ({
						table: { id: i + 1, zone_id: 1, table_number: b.table, status: b.open ? 'occupied' : 'free', seats: 2 },
						active_order: b.open ? { id: b.id, subtotal: b.total_amount, total_amount: b.total_amount } : null,
						active_items: b.open ? b.items : []
					}))
				);
			const pay = path.match(/^\/api\/hospitality\/orders\/(\d+)\/(pay|pay-items|pay-partial)$/);
			if (method === 'POST' && pay) {
				const bill = bills.find((b) => b.id === Number(pay[1]) && b.open);
				if (!bill) return json(409, { message: 'A rendelés már le van zárva' });
				const amount = pay[2] === 'pay-partial' ? Number(body.amount) : bill.total_amount;
				bill.total_amount -= amount;
				bill.open = bill.total_amount > 0;
				return json(200, { order_closed: !bill.open, paid_amount: amount, remaining_amount: bill.total_amount });
			}
			return json(404, { message: 'nincs ilyen' });
		})
	);
	installBridge((name, args) => {
		if (name === 'get_setting') return args.key === 'api_url' ? 'http://bo.test' : (settings.get(String(args.key)) ?? null);
		if (name === 'save_setting') {
			settings.set(String(args.key), String(args.value));
			return null;
		}
		if (name === 'record_hospitality_payment') {
			const p = (args as { payload: RecordHospitalityPaymentPayload }).payload;
			if (typeof p.subtotal !== 'number')
				throw 'invalid args `payload` for command `record_hospitality_payment`: missing field `subtotal`';
			const earlier = recorded.findIndex((r) => r.pid === p.pid);
			if (earlier >= 0) return { order_id: earlier + 1, order_number: p.order_number, shift_id: 1, success: true };
			recorded.push(p);
			return { order_id: recorded.length, order_number: p.order_number, shift_id: 1, success: true };
		}
		throw `unexpected ${name}`;
	});
}

const record = (total: number, method: string): RecordHospitalityPaymentPayload => ({
	order_number: 'ASZTAL-T-7-#31',
	table_number: 'T-7',
	table_name: null,
	subtotal: total,
	tax_amount: 0,
	total,
	payment_method: method,
	order_type: 'dine_in',
	tax_rate: 0,
	notes: '',
	items: [{ product_id: null, product_name: 'Espresso', quantity: 1, unit_price: total, total_price: total }]
});

/** A house-account payment of one espresso at T-7 whose charge was never answered. */
function kept(patch: Partial<PendingPayment> = {}): PendingPayment {
	const method = patch.method ?? 'internal_account';
	return {
		pid: '7c1e2d3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f',
		status: 'unknown',
		orderId: 31,
		table: 'T-7',
		method,
		amount: 790,
		since: '2026-01-05T10:00:00.000Z',
		payload: record(790, method),
		error: 'A háttériroda nem válaszolt időben.',
		request: { kind: 'full', payment_method: method, service_charge: 0 },
		openBefore: 790,
		...(method === 'internal_account' ? { account: 'HA-1001', charged: false } : {}),
		...patch
	};
}

const espresso = (status = 'ordered') => ({ id: 501, product_name: 'Espresso', total_price: 790, status });
const plain = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ');
const stored = () => JSON.parse(settings.get('pos_hospitality_pending') ?? '[]') as PendingPayment[];

/** The till starts with these payments kept in its database. */
async function startWith(...payments: PendingPayment[]) {
	settings.set('pos_hospitality_pending', JSON.stringify(payments));
	await loadPendingPayments();
	const onsettled = vi.fn();
	render(PendingPayments, { onsettled });
	render(DialogHost);
	return onsettled;
}

/** The till's question, answered as the cashier does. */
async function answer(user: ReturnType<typeof userEvent.setup>, yes: boolean): Promise<string> {
	const dialog = await screen.findByRole('alertdialog');
	const question = plain(dialog.textContent);
	const buttons = within(dialog).getAllByRole('button');
	await user.click(yes ? buttons[buttons.length - 1] : within(dialog).getByRole('button', { name: 'Mégse' }));
	return question;
}

beforeEach(() => {
	bills = [{ id: 31, table: 'T-7', total_amount: 790, items: [espresso()], open: true }];
	reachable = true;
	sent = [];
	settings = new Map();
	recorded = [];
	localStorage.clear();
	resetLedger();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	backOffice();
});
afterEach(() => {
	cleanup();
	vi.unstubAllGlobals();
	removeBridge();
});

const payments = () => sent.filter((s) => s.method === 'POST');

describe('settling a kept table payment', { timeout: 30000 }, () => {
	interface Case {
		name: string;
		payment: Partial<PendingPayment>;
		/** The back office's bill when the cashier settles. */
		bill?: Partial<Bill>;
		/** What the cashier answers to the till's question; no question may come without it. */
		answer?: boolean;
		question?: RegExp;
		paid: { path: string; body: Record<string, unknown> }[];
		recorded: boolean;
	}
	const fullPay = (method: string) => ({ path: '/api/hospitality/orders/31/pay', body: { payment_method: method, service_charge: 0 } });
	const cases: Case[] = [
		{
			name: 'a house-account charge never answered, the bill still open: paid once the cashier saw the charge, then recorded',
			payment: {},
			answer: true,
			question: /Asztal #T-7, 790 Ft: a\(z\) HA-1001 belső számla terhelésére nem érkezett válasz.*Nézze meg a háttérirodában a\(z\) HA-1001 belső számla terheléseit/,
			paid: [fullPay('internal_account')],
			recorded: true
		},
		{
			name: 'a house-account charge never answered that the cashier did not find: nothing paid, nothing recorded',
			payment: {},
			answer: false,
			question: /HA-1001/,
			paid: [],
			recorded: false
		},
		{
			name: 'a house-account charge that was answered, the bill still open: paid without a question, then recorded',
			payment: { charged: true },
			paid: [fullPay('internal_account')],
			recorded: true
		},
		{
			name: 'a card payment never answered, the bill paid at the back office: recorded, not paid again',
			payment: { method: 'card' },
			bill: { open: false, total_amount: 0 },
			paid: [],
			recorded: true
		},
		{
			name: 'a card payment never answered, the bill open as it was: paid with the same request, then recorded',
			payment: { method: 'card' },
			paid: [fullPay('card')],
			recorded: true
		},
		{
			name: 'chosen items never answered, those items paid at the back office: recorded',
			payment: { method: 'cash', request: { kind: 'items', payment_method: 'cash', items: [501] }, openBefore: 1580 },
			bill: { total_amount: 790, items: [espresso('paid'), { id: 502, product_name: 'Víz', total_price: 790, status: 'ordered' }] },
			paid: [],
			recorded: true
		},
		{
			name: 'a share never answered, the bill owing that much less: recorded',
			payment: { method: 'card', request: { kind: 'partial', payment_method: 'card', amount: 790 }, openBefore: 1580 },
			bill: { total_amount: 790 },
			paid: [],
			recorded: true
		},
		{
			name: 'a bill changed since (more was ordered), seen paid at the back office by the cashier: recorded, not paid',
			payment: { method: 'card' },
			bill: { total_amount: 1580 },
			answer: true,
			question: /a háttérirodában az asztal számláján most 1 580 Ft a nyitott összeg \(a fizetés indításakor 790 Ft volt\), ezért a kassza nem tudja eldönteni/,
			paid: [],
			recorded: true
		},
		{
			name: 'a bill changed since, not found paid by the cashier: nothing paid, nothing recorded',
			payment: { method: 'card' },
			bill: { total_amount: 1580 },
			answer: false,
			question: /nem tudja eldönteni/,
			paid: [],
			recorded: false
		}
	];

	it.each(cases)('$name', async (c) => {
		Object.assign(bills[0], c.bill ?? {});
		const user = userEvent.setup();
		const payment = kept(c.payment);
		const onsettled = await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-record'));
		if (c.answer !== undefined) expect(await answer(user, c.answer)).toMatch(c.question!);
		if (c.recorded) {
			await waitFor(() => expect(get(pendingPayments)).toEqual([]));
			expect(onsettled).toHaveBeenCalled();
		} else {
			await screen.findByTestId('pending-payment-problem');
			expect(get(pendingPayments).map((p) => p.status)).toEqual(['unknown']);
		}
		expect(screen.queryByRole('alertdialog')).toBeNull();
		// The house account is never charged by settling; the bill is paid at most once.
		expect(payments().map((s) => ({ path: s.path, body: s.body }))).toEqual(c.paid);
		expect(recorded.map((r) => [r.pid, r.total, r.paid_at])).toEqual(c.recorded ? [[payment.pid, 790, payment.since]] : []);
		expect(stored().map((p) => p.pid)).toEqual(c.recorded ? [] : [payment.pid]);
	});

	it('a back office that does not answer: nothing is recorded or paid, and the cashier reads what to do', async () => {
		reachable = false;
		const user = userEvent.setup();
		await startWith(kept());
		await user.click(screen.getByTestId('pending-payment-record'));
		const problem = plain((await screen.findByTestId('pending-payment-problem')).textContent);
		expect(problem).toContain('A háttériroda most nem válaszol (Failed to fetch), ezért nem tudni, ki van-e fizetve az Asztal #T-7 számlája.');
		expect(problem).toContain('A kassza semmit nem rögzített és semmit nem terhelt.');
		expect(recorded).toEqual([]);
		expect(stored().map((p) => p.status)).toEqual(['unknown']);
		expect(screen.queryByRole('alertdialog')).toBeNull();
	});
});

describe('a kept payment the till cannot record, and setting one aside', { timeout: 30000 }, () => {
	// Its record lacks the amounts: the record command refuses it every time.
	const unrecordable = (patch: Partial<PendingPayment>) => {
		const p = kept({ method: 'card', ...patch });
		const { subtotal: _dropped, ...payload } = p.payload;
		return { ...p, payload: payload as RecordHospitalityPaymentPayload };
	};

	it.each([
		['taken', 'taken'],
		['not known', 'unknown'],
		['of a status the till does not know', 'elveszett']
	])('an entry %s keeps its status, and the refusal is told in Hungarian', async (_what, status) => {
		bills[0].open = false;
		const user = userEvent.setup();
		await startWith(unrecordable({ status: status as PendingPayment['status'] }));
		await user.click(screen.getByTestId('pending-payment-record'));
		const problem = plain((await screen.findByTestId('pending-payment-problem')).textContent);
		expect(problem).toContain('A kassza nem tudja rögzíteni ezt a fizetést, mert a megőrzött adatai hiányosak vagy hibásak');
		expect(problem).not.toMatch(/invalid args|missing field|subtotal/);
		expect(screen.getByTestId('pending-payment').dataset.status).toBe(status);
		expect(stored().map((p) => p.status)).toEqual([status]);
		// Only a payment the back office took is said to be taken.
		const text = plain(screen.getByTestId('pending-payment-text').textContent);
		if (status === 'taken') expect(text).toContain('a háttériroda elfogadta');
		else expect(text).not.toContain('elfogadta');
		expect(recorded).toEqual([]);
		expect(payments()).toEqual([]);
	});

	it.each([
		[
			'taken',
			// Shown only because its record failed: the till records a taken payment by itself.
			{ status: 'taken' as const, charged: true, payload: {} as RecordHospitalityPaymentPayload },
			'Félreteszi az Asztal #T-7 790 Ft összegű fizetését? A háttériroda elfogadta: ott az asztal számlája ezzel ki van fizetve, és a(z) HA-1001 belső számla 790 Ft összeggel meg van terhelve.'
		],
		[
			'not known',
			{},
			'Félreteszi az Asztal #T-7 790 Ft összegű fizetését? Nem tudni, mi történt: a háttérirodában az asztal számlája lehet, hogy ki van fizetve, és a(z) HA-1001 belső számla lehet, hogy meg van terhelve 790 Ft összeggel.'
		],
		[
			'not recordable',
			{ method: 'card', status: 'elveszett' as PendingPayment['status'], payload: {} as RecordHospitalityPaymentPayload },
			'Félreteszi az Asztal #T-7 790 Ft összegű fizetését? Nem tudni, mi történt: a háttérirodában az asztal számlája lehet, hogy ki van fizetve.'
		]
	])('a payment %s can be set aside after a question, and is written down first', async (_what, patch, question) => {
		const user = userEvent.setup();
		const payment = kept(patch);
		await startWith(payment);
		// Thought better of it: kept as it was.
		await user.click(screen.getByTestId('pending-payment-set-aside'));
		expect(await answer(user, false)).toContain(question);
		expect(stored().map((p) => p.pid)).toEqual([payment.pid]);

		await user.click(screen.getByTestId('pending-payment-set-aside'));
		expect(await answer(user, true)).toContain('Félretéve a kassza nem rögzíti és nem is rendezi');
		await waitFor(() => expect(screen.queryByTestId('pending-payments')).toBeNull());
		expect(plain(screen.getByTestId('pending-payment-done').textContent)).toBe('Asztal #T-7 790 Ft fizetése félretéve.');
		expect(stored()).toEqual([]);
		const note = JSON.parse(settings.get(setAsideKey(payment.pid)) ?? 'null');
		expect(note).toMatchObject({ pid: payment.pid, table: 'T-7', amount: 790, status: payment.status });
		expect(note.backOffice).toBe(question.slice(question.indexOf('? ') + 2));
		expect(Date.parse(note.setAsideAt)).not.toBeNaN();
		expect(recorded).toEqual([]);
		expect(payments()).toEqual([]);
	});
});
