import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import PendingPayments from '$lib/restaurant/PendingPayments.svelte';
import DialogHost from '$lib/components/DialogHost.svelte';
import { loadPendingPayments, pendingPayments, resetLedger, setAsideKey, type PendingPayment } from '$lib/restaurant/ledger';
import { settlePayment } from '$lib/restaurant/settle';
import { dialogRequest } from '$lib/services/dialog';
import type { RecordHospitalityPaymentPayload } from '$lib/api';

const goto = vi.hoisted(() => vi.fn(async () => {}));
vi.mock('$app/navigation', () => ({ goto }));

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
/** The till's shift: open unless a test closes it. */
let shiftOpen: boolean;
/** The backend refuses the record with this text. */
let recordRefused: string | null;
/** The database refuses writes of the keys this says yes to. */
let refuseWrite: (key: string) => boolean;
/** What the back office answers the tables read with, when a test gives it; else the bills. */
let tablesAnswer: (() => Response) | null;
/** A request the back office holds until the test lets it go (method and path), and what each held one saw stored. */
let hold: { path: string; release: Promise<void> } | null;
/** The payment requests lose their answer (the network drops it after the back office did nothing). */
let paymentsLost: boolean;
/** The kept list as stored at the moment each payment request arrived. */
let storedAtPay: PendingPayment[][];
/** The house account's available credit at the back office, and whether reading it fails. */
let credit: number;
let credit_unreadable: boolean;
/** A part payment's first copy, held by the back office, lands together with the next one. */
let lateCopy: boolean;
/** When the till stored each record without a time of its own, by pid. */
let recordedAt: Map<string, string>;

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
			if (hold && hold.path === `${method} ${path}`) await hold.release;
			if (method === 'GET' && path === '/api/hospitality/tables' && tablesAnswer) return tablesAnswer();
			if (method === 'GET' && path === '/api/hospitality/tables')
				return json(
					200,
					bills.map((b, i) => ({
						table: { id: i + 1, zone_id: 1, table_number: b.table, status: b.open ? 'occupied' : 'free', seats: 2 },
						active_order: b.open ? { id: b.id, subtotal: b.total_amount, total_amount: b.total_amount } : null,
						active_items: b.open ? b.items : []
					}))
				);
			if (method === 'POST' && path === '/api/internal-accounts/verify')
				if (credit_unreadable) throw new TypeError('Failed to fetch');
				else return json(200, { valid: true, requires_pin: true, account_number: 'HA-1001', account_name: 'Vendég', available_credit: credit });
			const pay = path.match(/^\/api\/hospitality\/orders\/(\d+)\/(pay|pay-items|pay-partial)$/);
			if (method === 'POST' && pay) {
				storedAtPay.push(stored());
				if (paymentsLost) throw new TypeError('Failed to fetch');
				const bill = bills.find((b) => b.id === Number(pay[1]) && b.open);
				if (!bill) return json(409, { message: 'A rendelés már le van zárva' });
				const amount = pay[2] === 'pay-partial' ? Number(body.amount) : bill.total_amount;
				// The first copy of a part payment, held until now, is carried out just before this one.
				if (lateCopy && pay[2] === 'pay-partial') bill.total_amount -= amount;
				bill.total_amount -= amount;
				bill.open = bill.total_amount > 0;
				return json(200, { order_closed: !bill.open, paid_amount: amount, remaining_amount: bill.total_amount });
			}
			return json(404, { message: 'nincs ilyen' });
		})
	);
	installBridge((name, args) => {
		if (name === 'get_setting') return args.key === 'api_url' ? 'http://bo.test' : (settings.get(String(args.key)) ?? null);
		if (name === 'get_active_shift') return shiftOpen ? { id: 1, status: 'open' } : null;
		if (name === 'get_table_payments')
			return recorded
				.filter((r) => (r.order_number ?? '').endsWith(`-#${args.orderId}`))
				.map((r) => ({ pid: r.pid, order_number: r.order_number, total: r.total, paid_at: r.paid_at ?? recordedAt.get(r.pid!) }));
		if (name === 'save_setting') {
			if (refuseWrite(String(args.key))) throw 'database or disk is full';
			settings.set(String(args.key), String(args.value));
			return null;
		}
		if (name === 'record_hospitality_payment') {
			const p = (args as { payload: RecordHospitalityPaymentPayload }).payload;
			if (typeof p.subtotal !== 'number')
				throw 'invalid args `payload` for command `record_hospitality_payment`: missing field `subtotal`';
			const earlier = recorded.findIndex((r) => r.pid === p.pid);
			if (earlier >= 0) return { order_id: earlier + 1, order_number: p.order_number, shift_id: 1, success: true };
			if (recordRefused) throw recordRefused;
			recorded.push(p);
			recordedAt.set(p.pid!, new Date().toISOString());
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

/** The till's question, answered as the cashier does. Every one of them is for its own buttons only. */
async function answer(user: ReturnType<typeof userEvent.setup>, yes: boolean): Promise<string> {
	const dialog = await screen.findByRole('alertdialog');
	expect(get(dialogRequest)?.buttonsOnly).toBe(true);
	const question = plain(get(dialogRequest)!.message);
	const buttons = within(dialog).getAllByRole('button');
	await user.click(yes ? buttons[buttons.length - 1] : within(dialog).getByRole('button', { name: 'Mégse' }));
	return question;
}

beforeEach(() => {
	bills = [{ id: 31, table: 'T-7', total_amount: 790, items: [espresso()], open: true }];
	reachable = true;
	shiftOpen = true;
	recordRefused = null;
	refuseWrite = () => false;
	tablesAnswer = null;
	hold = null;
	paymentsLost = false;
	storedAtPay = [];
	credit = 50000;
	credit_unreadable = false;
	lateCopy = false;
	recordedAt = new Map();
	goto.mockClear();
	dialogRequest.set(null);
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

const payments = () => sent.filter((s) => s.method === 'POST' && s.path.startsWith('/api/hospitality/'));

describe('settling a kept table payment', { timeout: 30000 }, () => {
	interface Case {
		name: string;
		payment: Partial<PendingPayment>;
		/** The back office's bill when the cashier settles. */
		bill?: Partial<Bill>;
		/** What the cashier answers to the till's question; no question may come without it. */
		answer?: boolean;
		question?: RegExp;
		/** What the cashier reads at the entry when nothing was recorded. */
		told?: RegExp;
		paid: { path: string; body: Record<string, unknown> }[];
		recorded: boolean;
	}
	const fullPay = (method: string) => ({ path: '/api/hospitality/orders/31/pay', body: { payment_method: method, service_charge: 0 } });
	const started = '\\(bankkártyás fizetés, indítva: 2026\\. 01\\. 05\\. 11:00:00\\)\\.';
	const cases: Case[] = [
		{
			name: 'a house-account charge never answered, the bill still open as it was: paid once the cashier saw the charge, then recorded',
			payment: {},
			answer: true,
			question: /^Asztal #T-7, 790 Ft \(belső számlás fizetés, indítva: 2026\. 01\. 05\. 11:00:00\)\. A\(z\) HA-1001 belső számla terhelésére nem érkezett válasz\. A háttérirodában az asztal számláján most 790 Ft a nyitott összeg \(a fizetés indításakor 790 Ft volt\): ez a fizetés nincs rajta\. Nézze meg a háttérirodában a\(z\) HA-1001 belső számla terheléseit/,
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
			name: 'a house-account charge never answered, the bill closed: recorded only after the cashier looked at the account too',
			payment: {},
			bill: { open: false, total_amount: 0 },
			answer: true,
			question: /Nézze meg a háttérirodában a #31 rendelés \(Asztal #T-7\) fizetéseit: van-e köztük 790 Ft összegű belső számlás fizetés 2026\. 01\. 05\. 11:00:00 körül, és a\(z\) HA-1001 belső számla terheléseit: szerepel-e ott 790 Ft összegű terhelés\. Ha a fizetés és a terhelés is szerepel/,
			paid: [],
			recorded: true
		},
		{
			name: 'a house-account charge never answered, the bill closed, not found on the account: nothing recorded',
			payment: {},
			bill: { open: false, total_amount: 0 },
			answer: false,
			question: /HA-1001 belső számla terheléseit/,
			paid: [],
			recorded: false
		},
		{
			name: 'a card payment never answered, the bill closed (this payment, or another till): recorded once the cashier found it there',
			payment: { method: 'card' },
			bill: { open: false, total_amount: 0 },
			answer: true,
			question: new RegExp(
				`^Asztal #T-7, 790 Ft ${started} A háttérirodában az asztal számlája már nincs nyitva \\(kifizették vagy lezárták\\)\\. ` +
					'Ezt más fizetés vagy módosítás is okozhatta, ezért a kassza magától nem rögzíti\\. ' +
					'Nézze meg a háttérirodában a #31 rendelés \\(Asztal #T-7\\) fizetéseit: van-e köztük 790 Ft összegű bankkártyás fizetés 2026\\. 01\\. 05\\. 11:00:00 körül\\. ' +
					'Ha szerepel, a kassza rögzíti \\(a háttérirodát nem kéri újra\\)\\.$'
			),
			paid: [],
			recorded: true
		},
		{
			name: 'a card payment never answered, the bill closed by another till: not found there, nothing recorded',
			payment: { method: 'card' },
			bill: { open: false, total_amount: 0 },
			answer: false,
			question: /magától nem rögzíti/,
			told: /A kassza nem rögzített semmit\. Ha a fizetés nem szerepel a háttérirodában, tegye félre, és fizettesse újra az asztalt\./,
			paid: [],
			recorded: false
		},
		{
			name: 'a card payment never answered, the bill open as it was: paid with the same request, then recorded',
			payment: { method: 'card' },
			paid: [fullPay('card')],
			recorded: true
		},
		{
			name: 'chosen items never answered, those items paid at the back office: recorded once the cashier found the payment',
			payment: { method: 'cash', request: { kind: 'items', payment_method: 'cash', items: [501] }, openBefore: 1580 },
			bill: { total_amount: 790, items: [espresso('paid'), { id: 502, product_name: 'Víz', total_price: 790, status: 'ordered' }] },
			answer: true,
			question: /most 790 Ft a nyitott összeg \(a fizetés indításakor 1 580 Ft volt\); az ezzel a fizetéssel fizetett 1 tételből 1 kifizetve\. Ezt más fizetés/,
			paid: [],
			recorded: true
		},
		{
			name: 'a share never sent while another till took an equal share: the open amount fell by as much, the cashier does not find it, nothing recorded',
			payment: { method: 'card', request: { kind: 'partial', payment_method: 'card', amount: 790 }, openBefore: 1580 },
			bill: { total_amount: 790 },
			answer: false,
			question: /most 790 Ft a nyitott összeg \(a fizetés indításakor 1 580 Ft volt\)\. Ezt más fizetés vagy módosítás is okozhatta/,
			paid: [],
			recorded: false
		},
		{
			name: 'a whole bill never answered, the bill still open with more ordered since: it is not on the bill, nothing sent, the cashier told',
			payment: { method: 'card' },
			bill: { total_amount: 1580 },
			told: /^A háttérirodában az asztal számláján most 1 580 Ft a nyitott összeg \(a fizetés indításakor 790 Ft volt\): ez a fizetés nincs rajta, és a háttériroda már nem kaphatja meg a kassza korábbi kérését\. Mivel a számla azóta változott, a kassza nem küldi újra\. Tegye félre ezt a fizetést, és fizettesse újra az asztalt\.$/,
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
			const problem = plain((await screen.findByTestId('pending-payment-problem')).textContent);
			if (c.told) expect(problem).toMatch(c.told);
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
		// The bill is closed: only the cashier can say this payment is there.
		if (status !== 'taken') await answer(user, true);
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
			'Félreteszi az Asztal #T-7 790 Ft összegű fizetését? Nem tudni, mi történt: a háttérirodában az asztal számlája lehet, hogy ki van fizetve, és a(z) HA-1001 belső számla lehet, hogy meg van terhelve 790 Ft összeggel. ' +
				'A háttériroda a kassza 2026. 01. 05. 11:00:00-kor küldött terhelési kérését később is végrehajthatja: ha a(z) HA-1001 belső számla terhelései között később megjelenik ez a 790 Ft összegű terhelés (#31 rendelés, Asztal #T-7), ' +
				'azt a háttérirodában kell visszavonni. A félretett fizetés feljegyzése megőrzi a számlát, az összeget és az időpontot.'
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

describe('the quiet time after a kept payment\'s last request', { timeout: 30000 }, () => {
	afterEach(() => vi.useRealTimers());

	it.each<[string, { since: number; sentAt?: number }, number]>([
		['written 30 s ago, its request time unknown', { since: -30_000 }, 90],
		['written 10 min ago, sent again 1 min ago', { since: -600_000, sentAt: -60_000 }, 60]
	])('an entry %s: settling only reads, the entry counts down, nothing is sent or set aside until it ends', async (_what, times, secondsLeft) => {
		vi.useFakeTimers({ shouldAdvanceTime: true, now: Date.parse('2026-01-05T10:00:00.000Z') });
		const at = (ms: number) => new Date(Date.now() + ms).toISOString();
		const payment = kept({ method: 'card', since: at(times.since), ...(times.sentAt ? { sentAt: at(times.sentAt) } : {}) });
		const until = new Date(Date.parse(payment.sentAt ?? payment.since) + 120_000);
		const shownUntil = until.toLocaleTimeString('hu-HU', { timeZone: 'Europe/Budapest', hourCycle: 'h23' });
		const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
		await startWith(payment);

		const quiet = () => plain(screen.getByTestId('pending-payment-quiet').textContent);
		expect(quiet()).toContain(`A háttériroda ${shownUntil}-ig még megkaphatja a kassza korábbi kérését (még ${Math.floor(secondsLeft / 60)}:${String(secondsLeft % 60).padStart(2, '0')})`);
		await vi.advanceTimersByTimeAsync(5000);
		expect(quiet()).toContain(`(még ${Math.floor((secondsLeft - 5) / 60)}:${String((secondsLeft - 5) % 60).padStart(2, '0')})`);
		expect((screen.getByTestId('pending-payment-set-aside') as HTMLButtonElement).disabled).toBe(true);

		await user.click(screen.getByTestId('pending-payment-record'));
		const told = plain((await screen.findByTestId('pending-payment-problem')).textContent);
		expect(told).toBe(
			`A háttérirodában az asztal számláján most 790 Ft a nyitott összeg (a fizetés indításakor 790 Ft volt): ez a fizetés nincs rajta. ` +
				`A háttériroda ${shownUntil}-ig még megkaphatja a kassza korábbi kérését, ezért addig a kassza csak megnézi a számlát, és nem küld újra semmit. ${shownUntil} után nyomja meg újra a rendezést.`
		);
		expect(screen.queryByRole('alertdialog')).toBeNull();
		expect(sent.map((s) => s.method)).toEqual(['GET']);

		// The quiet time over, the bill still as it was: paid once.
		await vi.advanceTimersByTimeAsync(secondsLeft * 1000);
		expect(screen.queryByTestId('pending-payment-quiet')).toBeNull();
		expect((screen.getByTestId('pending-payment-set-aside') as HTMLButtonElement).disabled).toBe(false);
		await user.click(screen.getByTestId('pending-payment-record'));
		await waitFor(() => expect(get(pendingPayments)).toEqual([]));
		expect(payments().map((s) => s.path)).toEqual(['/api/hospitality/orders/31/pay']);
		expect(recorded.map((r) => r.pid)).toEqual([payment.pid]);
	});

	it('within the quiet time a closed bill asks only whether to record, and says nothing of setting aside or paying again', async () => {
		bills[0].open = false;
		const user = userEvent.setup();
		await startWith(kept({ method: 'card', since: new Date(Date.now() - 30_000).toISOString() }));
		await user.click(screen.getByTestId('pending-payment-record'));
		const question = await answer(user, false);
		const told = plain((await screen.findByTestId('pending-payment-problem')).textContent);
		for (const text of [question, told]) expect(text).not.toMatch(/félre|újra az asztalt|újrafizet|terhel/);
		expect(told).toMatch(/^A kassza nem rögzített semmit\. A háttériroda \d\d:\d\d:\d\d-ig még megkaphatja a kassza korábbi kérését: \d\d:\d\d:\d\d után rendezze újra\.$/);
		expect(payments()).toEqual([]);
		expect(recorded).toEqual([]);
	});

	it('a settling under way belongs to the payment: the panel shown again shows it under way, and nothing more is sent', async () => {
		let release!: () => void;
		hold = { path: 'POST /api/hospitality/orders/31/pay', release: new Promise<void>((r) => (release = r)) };
		const user = userEvent.setup();
		const payment = kept({ method: 'card' });
		await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-record'));
		await waitFor(() => expect(payments()).toHaveLength(1));

		// The cashier leaves the restaurant and comes back while the payment is out.
		cleanup();
		render(PendingPayments);
		render(DialogHost);
		const button = screen.getByTestId('pending-payment-record') as HTMLButtonElement;
		expect(plain(button.textContent)).toBe('Feldolgozás...');
		expect(button.disabled).toBe(true);
		expect(screen.getByTestId('pending-payment').dataset.settling).toBe('true');
		expect(await settlePayment(payment.pid, async () => true)).toEqual({
			settled: false,
			text: 'Ennek a fizetésnek a rendezése már folyamatban van: várja meg a végét.'
		});

		release();
		await waitFor(() => expect(get(pendingPayments)).toEqual([]));
		expect(payments()).toHaveLength(1);
		expect(recorded.map((r) => r.pid)).toEqual([payment.pid]);
	});

	it('a resend is written down with its time before it leaves; one that cannot be written down does not leave', async () => {
		const user = userEvent.setup();
		const payment = kept({ method: 'card' });
		await startWith(payment);
		const before = Date.now();
		await user.click(screen.getByTestId('pending-payment-record'));
		await waitFor(() => expect(get(pendingPayments)).toEqual([]));
		expect(storedAtPay).toHaveLength(1);
		expect(storedAtPay[0].map((p) => p.pid)).toEqual([payment.pid]);
		expect(Date.parse(storedAtPay[0][0].sentAt!)).toBeGreaterThanOrEqual(before);

		cleanup();
		resetLedger();
		sent = [];
		recorded = [];
		bills = [{ id: 31, table: 'T-7', total_amount: 790, items: [espresso()], open: true }];
		const second = kept({ method: 'card', pid: '0d9c8b7a-6f5e-4d3c-8b2a-1f0e9d8c7b6a' });
		await startWith(second);
		refuseWrite = (key) => key === 'pos_hospitality_pending';
		await user.click(screen.getByTestId('pending-payment-record'));
		expect(plain((await screen.findByTestId('pending-payment-problem')).textContent)).toContain(
			'A kassza nem tudta elmenteni a fizetés adatait, ezért a fizetést nem indította el: pénz nem mozdult.'
		);
		expect(payments()).toEqual([]);
		expect(recorded).toEqual([]);
		expect(get(pendingPayments).map((p) => [p.pid, p.sentAt])).toEqual([[second.pid, undefined]]);
	});
});

describe('roads that must not lose a kept payment', { timeout: 30000 }, () => {
	it('a share whose resend is lost too is never sent a third time: settling only reads, and a double the bill shows later is told', async () => {
		// A share of 790 Ft of a 2 370 Ft bill, its first request lost long ago.
		bills[0].total_amount = 2370;
		const share = kept({ method: 'card', amount: 790, openBefore: 2370, request: { kind: 'partial', payment_method: 'card', amount: 790 } });
		paymentsLost = true;
		const user = userEvent.setup();
		await startWith(share);
		const shown: string[] = [];
		const press = async () => {
			await user.click(screen.getByTestId('pending-payment-record'));
			await waitFor(() => expect(screen.getByTestId('pending-payment-record').textContent).not.toContain('Feldolgozás'));
			const told = plain((await screen.findByTestId('pending-payment-problem')).textContent);
			shown.push(told, plain(screen.getByTestId('pending-payment-text').textContent));
			return told;
		};

		expect(await press()).toMatch(
			/^Az asztal számlájának újra elküldött kifizetésére sem érkezett válasz a háttérirodától \(Failed to fetch\)\. A háttériroda mindkét kérést megkaphatja \(2026\. 01\. 05\. 11:00:00-kor és \d{4}\. \d\d\. \d\d\. \d\d:\d\d:\d\d-kor küldve\), ezért a kassza ezt a fizetést többször nem küldi el\./
		);
		expect(payments()).toHaveLength(1);
		expect(stored().map((p) => [p.status, p.resentAt === p.sentAt, Date.now() - Date.parse(p.resentAt!) < 10_000])).toEqual([['unknown', true, true]]);

		// At once, and after the quiet time (the program started again meanwhile): only reads, whatever the cashier presses.
		paymentsLost = false;
		expect(await press()).toContain('A kassza ezt a fizetést egyszer már újra elküldte, és többször nem küldi el');
		const later = stored().map((p) => ({ ...p, since: '2026-01-05T10:00:00.000Z', sentAt: '2026-01-05T10:05:00.000Z', resentAt: '2026-01-05T10:05:00.000Z' }));
		cleanup();
		resetLedger();
		await startWith(...later);
		for (let i = 0; i < 3; i++)
			expect(await press()).toBe(
				'Asztal #T-7, 790 Ft (bankkártyás fizetés, indítva: 2026. 01. 05. 11:00:00). A háttérirodában az asztal számláján most 2 370 Ft a nyitott összeg (a fizetés indításakor 2 370 Ft volt): ez a fizetés most nincs rajta. ' +
					'A kassza ezt a fizetést 2026. 01. 05. 11:00:00-kor kérte a háttérirodától, és 2026. 01. 05. 11:05:00-kor egyszer újra elküldte: a háttériroda mindkét kérést megkaphatta, vagy később is megkaphatja. A kassza többször nem küldi el. ' +
					'Nézze meg a háttérirodában a #31 rendelés (Asztal #T-7) fizetéseit: van-e köztük 790 Ft összegű bankkártyás fizetés 2026. 01. 05. 11:00:00 körül. ' +
					'Amíg a számla így áll, a kassza nem rögzít semmit. Ha a fizetés nem szerepel, tegye félre, és fizettesse újra az asztalt; ' +
					'ha a háttériroda valamelyik kérését később mégis végrehajtja, a többletet a háttérirodában kell rendezni (a félretett fizetés feljegyzése megőrzi mindkét kérés idejét).'
			);
		expect(payments()).toHaveLength(1);
		expect(recorded).toEqual([]);
		expect(screen.queryByRole('alertdialog')).toBeNull();

		// The back office carries out both copies late: the bill lost twice this share.
		bills[0].total_amount = 790;
		await user.click(screen.getByTestId('pending-payment-record'));
		const question = await answer(user, true);
		expect(question).toMatch(
			/^Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-7 790 Ft összegű fizetését! A #31 rendelés nyitott összege a fizetés indítása \(2026\. 01\. 05\. 11:00:00\) óta 2 370 Ft-ról 790 Ft-ra csökkent, 790 Ft-tal többel, mint amennyit ez a fizetés és a kassza saját fizetései kiadnak\. Ezt más kassza fizetése .* A kassza ezt a fizetést 2026\. 01\. 05\. 11:00:00-kor kérte a háttérirodától, és 2026\. 01\. 05\. 11:05:00-kor egyszer újra elküldte/
		);
		await waitFor(() => expect(get(pendingPayments)).toEqual([]));
		expect(recorded.map((r) => r.pid)).toEqual([share.pid]);
		expect(plain(screen.getByTestId('pending-payment-double').textContent)).toContain('lehet, hogy a háttériroda kétszer vette fel');
		expect(screen.queryByRole('alertdialog')).toBeNull();
		expect(payments()).toHaveLength(1);
		// No text asked for another press so that the payment be sent again.
		for (const text of shown) expect(text).not.toMatch(/rendezze újra|nyomja meg újra/);
	});

	it('a set-aside whose note the database refuses: the entry stays, the cashier is told, nothing is dropped', async () => {
		refuseWrite = (key) => key.startsWith('pos_hospitality_set_aside:');
		const user = userEvent.setup();
		const payment = kept({ method: 'card' });
		await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-set-aside'));
		await answer(user, true);
		expect(plain((await screen.findByTestId('pending-payment-problem')).textContent)).toBe(
			'A fizetés nem tehető félre, mert a kassza nem tudta feljegyezni: A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.'
		);
		expect(get(pendingPayments).map((p) => p.pid)).toEqual([payment.pid]);
		expect(stored().map((p) => p.pid)).toEqual([payment.pid]);
		expect(settings.has(setAsideKey(payment.pid))).toBe(false);
		expect(screen.getByTestId('pending-payment').dataset.status).toBe('unknown');
		expect(screen.queryByTestId('pending-payment-done')).toBeNull();
	});
});

describe('a double the bill shows is told', { timeout: 30000 }, () => {
	// A share of 790 Ft of a 2 370 Ft bill whose first request was lost; the bill still owes all of it, so it is sent again.
	const share = () =>
		kept({
			method: 'card',
			amount: 790,
			openBefore: 2370,
			billReadAt: '2026-01-05T09:59:50.000Z',
			request: { kind: 'partial', payment_method: 'card', amount: 790 }
		});

	it('a resend answered while the first copy landed too: told at once, recorded once', async () => {
		bills[0].total_amount = 2370;
		lateCopy = true;
		const user = userEvent.setup();
		const payment = share();
		await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-record'));
		await waitFor(() => expect(get(pendingPayments)).toEqual([]));
		expect(payments().map((p) => p.path)).toEqual(['/api/hospitality/orders/31/pay-partial']);
		expect(recorded.map((r) => r.pid)).toEqual([payment.pid]);
		expect(plain(screen.getByTestId('pending-payment-done').textContent)).toBe('Az Asztal #T-7 számláját a kassza kifizette a háttérirodában. A kassza rögzítette.');
		const text =
			'Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-7 790 Ft összegű fizetését! ' +
			'A #31 rendelés nyitott összege a fizetés indítása (2026. 01. 05. 11:00:00) óta 2 370 Ft-ról 790 Ft-ra csökkent, 790 Ft-tal többel, mint amennyit ez a fizetés és a kassza saját fizetései kiadnak. ';
		const box = await screen.findByRole('alertdialog');
		expect(plain(box.textContent)).toContain(text);
		expect(plain(box.textContent)).toContain('A kassza a saját nyilvántartásában egyszer rögzíti ezt a fizetést.');
		await user.click(within(box).getByRole('button', { name: 'Értem' }));
		expect(plain(screen.getByTestId('pending-payment-double').textContent)).toContain(text);
	});

	it.each([
		['recorded after the bill was read: it explains the rest, no double told', '2026-01-05T10:00:10.000Z', false],
		['recorded before the bill was read: the bill lost more than both', '2026-01-05T09:59:00.000Z', true]
	])("the bill 1 580 Ft less, the till's own other share of it %s", async (_what, at, told) => {
		bills[0].total_amount = 790;
		const other = { ...record(790, 'cash'), pid: '5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d' };
		recorded.push(other);
		recordedAt.set(other.pid, at);
		const user = userEvent.setup();
		const payment = share();
		await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-record'));
		const question = await answer(user, true);
		if (told) expect(question).toMatch(/^Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #T-7 790 Ft összegű fizetését! .* 790 Ft-tal többel/);
		else expect(question).toMatch(/^Asztal #T-7, 790 Ft \(bankkártyás fizetés/);
		await waitFor(() => expect(get(pendingPayments)).toEqual([]));
		expect(recorded.filter((r) => r.pid === payment.pid)).toHaveLength(1);
		expect(payments()).toEqual([]);
	});

	it('a settling that ends after the cashier left the screen and came back shows what it came to', async () => {
		let release!: () => void;
		hold = { path: 'POST /api/hospitality/orders/31/pay', release: new Promise<void>((r) => (release = r)) };
		paymentsLost = true;
		const user = userEvent.setup();
		await startWith(kept({ method: 'card' }));
		await user.click(screen.getByTestId('pending-payment-record'));
		await waitFor(() => expect(payments()).toHaveLength(1));
		cleanup();
		render(PendingPayments);
		render(DialogHost);
		release();
		expect(plain((await screen.findByTestId('pending-payment-problem')).textContent)).toContain(
			'Az asztal számlájának újra elküldött kifizetésére sem érkezett válasz a háttérirodától (Failed to fetch).'
		);
		expect(stored().map((p) => p.status)).toEqual(['unknown']);
	});
});

describe('a house-account charge that may still land', { timeout: 30000 }, () => {
	const late =
		'A háttériroda a kassza 2026. 01. 05. 11:00:00-kor küldött terhelési kérését később is végrehajthatja: ' +
		'ha a(z) HA-1001 belső számla terhelései között később megjelenik ez a 790 Ft összegű terhelés (#31 rendelés, Asztal #T-7), azt a háttérirodában kell visszavonni. ' +
		'A félretett fizetés feljegyzése megőrzi a számlát, az összeget és az időpontot.';

	it.each([
		['the account read now and checked before', { creditBefore: 50_790 }, true, 'A(z) HA-1001 belső számla elérhető kerete most 50 000 Ft (a fizetés indításakor 50 790 Ft volt). '],
		['the account not checked before', {}, true, 'A(z) HA-1001 belső számla elérhető kerete most 50 000 Ft. '],
		['the account not readable now', { creditBefore: 50_790 }, false, 'A(z) HA-1001 belső számla keretét a kassza most nem tudta lekérdezni. ']
	])('not listed after the quiet time (%s): the question shows the credit and what to do if the charge lands later, and the set-aside note keeps it', async (_what, patch, readable, credit) => {
		if (!readable) credit_unreadable = true;
		const user = userEvent.setup();
		const payment = kept({ ...patch, request: { kind: 'partial', payment_method: 'internal_account', amount: 790 } });
		await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-record'));
		const question = await answer(user, false);
		expect(question).toContain(`Nézze meg a háttérirodában a(z) HA-1001 belső számla terheléseit! ${credit}Ha ott szerepel ez a 790 Ft összegű terhelés`);
		expect(question).toContain(`Ha nem szerepel, válassza a Mégse gombot, tegye félre ezt a fizetést, és fizettesse újra az asztalt. ${late}`);
		expect(plain((await screen.findByTestId('pending-payment-problem')).textContent)).toContain(late);

		await user.click(screen.getByTestId('pending-payment-set-aside'));
		expect(await answer(user, true)).toContain(late);
		await waitFor(() => expect(stored()).toEqual([]));
		const note = JSON.parse(settings.get(setAsideKey(payment.pid)) ?? 'null');
		expect(note).toMatchObject({ account: 'HA-1001', amount: 790, since: payment.since, charged: false, requests: [payment.since] });
		expect(note.backOffice).toContain(late);
		expect(payments()).toEqual([]);
		expect(recorded).toEqual([]);
	});
});

describe('only a readable answer counts when settling', { timeout: 30000 }, () => {
	const answers: [string, () => Response][] = [
		['cut JSON', () => new Response('[{"table": {"id": 1, "table_number": "T-7"', { status: 200 })],
		['an empty body', () => new Response('', { status: 200 })],
		['an HTML page', () => new Response('<!doctype html><html><body>Karbantartás</body></html>', { status: 200, headers: { 'Content-Type': 'text/html' } })],
		['a list under another member', () => json(200, { data: [] })],
		['an empty list', () => json(200, [])],
		['a list of something else', () => json(200, [{ name: 'T-7' }, 'T-8'])]
	];

	it.each(answers)('a tables answer of %s is a failed read: nothing recorded or sent, the cashier told', async (_what, answerWith) => {
		tablesAnswer = answerWith;
		const user = userEvent.setup();
		await startWith(kept({ method: 'card' }));
		await user.click(screen.getByTestId('pending-payment-record'));
		const told = plain((await screen.findByTestId('pending-payment-problem')).textContent);
		expect(told).toBe(
			'A háttériroda most nem adott olvasható választ (A háttériroda válasza az asztalok lekérésére nem olvasható (nem asztalok listája érkezett), ' +
				'ezért nem tudni, mi áll az asztalok számláin.), ezért nem tudni, ki van-e fizetve az Asztal #T-7 számlája. ' +
				'A kassza semmit nem rögzített és semmit nem terhelt. Próbálja újra, amikor a háttériroda elérhető.'
		);
		expect(screen.queryByRole('alertdialog')).toBeNull();
		expect(recorded).toEqual([]);
		expect(payments()).toEqual([]);
		expect(stored().map((p) => p.status)).toEqual(['unknown']);
	});
});

describe('settling needs an open till shift', { timeout: 30000 }, () => {
	it('with the till closed, the cashier is told and led to open it; nothing is sent or recorded', async () => {
		shiftOpen = false;
		const user = userEvent.setup();
		await startWith(kept({ method: 'card' }));
		await user.click(screen.getByTestId('pending-payment-record'));
		const dialog = await screen.findByRole('alertdialog');
		expect(plain(dialog.textContent)).toContain(
			'Asztal #T-7 790 Ft fizetése csak nyitott kasszában rendezhető, ahogy egy eladás is: a kassza most zárva van. Nyissa meg a kasszát, majd rendezze újra a fizetést. A kassza nem küldött és nem rögzített semmit.'
		);
		await user.click(within(dialog).getByRole('button', { name: 'Tovább a kasszanyitáshoz' }));
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/register'));
		expect(sent).toEqual([]);
		expect(recorded).toEqual([]);
		expect(stored().map((p) => p.status)).toEqual(['unknown']);
	});

	it('a record the till refuses for want of an open shift is told in its words, and the entry kept', async () => {
		const user = userEvent.setup();
		const payment = kept({ method: 'card', status: 'taken' });
		// The shift was closed when the record was tried at start, and closed again after the check: the backend refuses it.
		recordRefused = 'Nincs aktív nyitott kasszaműszak!';
		await startWith(payment);
		await user.click(screen.getByTestId('pending-payment-record'));
		expect(plain((await screen.findByTestId('pending-payment-problem')).textContent)).toBe('Nincs aktív nyitott kasszaműszak!');
		expect(recorded).toEqual([]);
		expect(stored().map((p) => [p.pid, p.status, p.error])).toEqual([[payment.pid, 'taken', 'Nincs aktív nyitott kasszaműszak!']]);
		expect(screen.getByTestId('pending-payment').dataset.status).toBe('taken');
	});
});
