import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { installBridge, removeBridge } from './bridge';
import PaymentDialog from '$lib/restaurant/PaymentDialog.svelte';
import userEvent from '@testing-library/user-event';
import { PAYMENT_NOT_KEPT, UNKNOWN_BLOCKS_PAYMENT, isCharged, pendingPayments, resetLedger, type PendingPayment } from '$lib/restaurant/ledger';
import { CLOSED_TILL_ALERT } from '$lib/sales/checkout';
import { vatSettings } from '$lib/services/vat';
import type { HospitalityTableEntry } from '$lib/services/hospitality';
import type { RecordHospitalityPaymentPayload } from '$lib/api';
import { cashierText } from '$lib/api/cashierText';

function entry(total: number, items: HospitalityTableEntry['active_items'], guests = 3): HospitalityTableEntry {
	const table = {
		id: 4,
		zone_id: 1,
		table_number: 'T-4',
		name: null,
		seats: 4,
		status: 'occupied',
		pos_x: 0,
		pos_y: 0,
		width: 110,
		height: 90,
		shape: 'rect',
		rotation: 0
	};
	return {
		...table,
		table,
		active_order: { id: 31, subtotal: total, total_amount: total, guest_count: guests, waiter_name: 'Tóth Bence' },
		active_items: items
	};
}

const line = (id: number, total: number, status = 'ordered') => ({
	id,
	product_id: 700 + id,
	product_name: `Étel ${id}`,
	quantity: 1,
	unit_price: total,
	total_price: total,
	course: 'main',
	status
});

interface Sent {
	path: string;
	body: Record<string, unknown>;
}

let sent: Sent[];
let recorded: RecordHospitalityPaymentPayload[];
let alerts: string[];
let failPay: number;
let losePay: boolean;
let loseCharge: boolean;
let remaining: number;
// While set, the back office's payment answers wait for it: a payment under way.
let gate: Promise<void> | null;
let openGate: () => void;
// While set, the house account's charge waits for it.
let chargeGate: Promise<void> | null;
let openChargeGate: () => void;

function holdPayments() {
	gate = new Promise((resolve) => (openGate = resolve));
}

/** A held request as a real fetch has it: it ends when its signal aborts. */
function held(until: Promise<void>, signal?: AbortSignal | null): Promise<void> {
	return new Promise((resolve, reject) => {
		const abort = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
		if (signal?.aborted) return abort();
		signal?.addEventListener('abort', abort, { once: true });
		until.then(resolve, reject);
	});
}

function backOffice() {
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string, init: RequestInit) => {
			const path = new URL(url).pathname;
			const body = init.body ? JSON.parse(String(init.body)) : {};
			sent.push({ path, body });
			if (gate && /\/pay(-items|-partial)?$/.test(path)) await held(gate, init.signal);
			if (chargeGate && path === '/api/internal-accounts/charge') await held(chargeGate, init.signal);
			// The back office took the payment, but its answer never reached the till.
			if (losePay && path.endsWith('/pay')) throw new TypeError('Failed to fetch');
			if (loseCharge && path === '/api/internal-accounts/charge') throw new TypeError('Failed to fetch');
			const json = (status: number, value: unknown) =>
				new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
			if (path === '/api/internal-accounts/charge') return json(200, { success: true });
			if (path === '/api/internal-accounts/verify')
				return json(200, { valid: true, requires_pin: true, account_number: 'HA-1001', account_name: 'Vendég', balance: 0, available_credit: 12000 });
			if (path.endsWith('/pay') && failPay > 0) {
				failPay -= 1;
				return json(503, { message: 'unavailable' });
			}
			if (path.endsWith('/pay')) return json(200, { order_closed: true });
			if (path.endsWith('/pay-items')) return json(200, { order_closed: false, paid_amount: 4001, remaining_amount: 6001 });
			if (path.endsWith('/pay-partial')) {
				remaining -= Number(body.amount);
				return json(200, { order_closed: remaining <= 0, paid_amount: body.amount, remaining_amount: remaining });
			}
			return json(404, {});
		})
	);
	installBridge((name, args) => tillCommand(name, args));
}

// The till's side: its settings table, its open shift and its record command.
let settings: Map<string, string>;
let shiftOpen: boolean;

function tillCommand(name: string, args: Record<string, unknown>): unknown {
	if (name === 'get_setting') return args.key === 'api_url' ? 'http://bo.test' : (settings.get(String(args.key)) ?? null);
	if (name === 'save_setting') {
		settings.set(String(args.key), String(args.value));
		return null;
	}
	if (name === 'get_active_shift') return shiftOpen ? { id: 1, pid: 's-1', status: 'open' } : null;
	if (name === 'record_hospitality_payment') {
		recorded.push((args as { payload: RecordHospitalityPaymentPayload }).payload);
		return { order_id: recorded.length, order_number: 'x', shift_id: 1, success: true };
	}
	throw `unexpected ${name}`;
}

/** The payments the till's database holds as not yet recorded. */
const keptPayments = () => JSON.parse(settings.get('pos_hospitality_pending') ?? '[]') as PendingPayment[];

beforeEach(() => {
	sent = [];
	recorded = [];
	alerts = [];
	failPay = 0;
	losePay = false;
	loseCharge = false;
	remaining = 0;
	gate = null;
	chargeGate = null;
	settings = new Map();
	shiftOpen = true;
	localStorage.clear();
	resetLedger();
	vatSettings.set({ vatMode: 'standard', taxRate: 27 });
	vi.stubGlobal('alert', (m: string) => alerts.push(m));
	vi.spyOn(console, 'error').mockImplementation(() => {});
	backOffice();
});
afterEach(() => {
	vi.useRealTimers();
	cleanup();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
	removeBridge();
});

/** A bill whose back-office order owes less than its items: a guest paid an amount before. */
function owing(open: number, items: HospitalityTableEntry['active_items']): HospitalityTableEntry {
	const e = entry(items!.reduce((sum, i) => sum + i.total_price, 0), items);
	return { ...e, active_order: { ...e.active_order!, total_amount: open } };
}

const plain = (text: string | null) => (text ?? '').replace(/\s/g, ' ');

const props = (e: HospitalityTableEntry) => ({ entry: e, onclose: vi.fn(), onfinished: vi.fn(), onreload: vi.fn() });

// Each case renders the whole dialog and clicks through it: on a busy machine that takes seconds.
describe('bill payment dialog', { timeout: 30000 }, () => {
	it('charges a house account once when telling the back office fails and the cashier tries again', async () => {
		failPay = 1;
		const p = props(entry(9000, [line(1, 4000), line(2, 5000)]));
		render(PaymentDialog, p);
		await fireEvent.click(screen.getByTestId('service-0'));
		await fireEvent.click(screen.getByTestId('pay-method-internal_account'));
		await fireEvent.input(screen.getByTestId('account-id'), { target: { value: ' ACC-2026-0001 ' } });
		await fireEvent.click(screen.getByTestId('pay-confirm'));
		// The charge stood: the cashier is told so, not only that the payment failed.
		await waitFor(() =>
			expect(alerts.map((a) => a.replace(/\u00a0/g, ' '))).toEqual([
				'Fizetési hiba: Asztalszámla fizetése sikertelen\n' +
					'A(z) ACC-2026-0001 belső számlát már megterheltük 9 000 Ft összeggel. ' +
					'Ugyanezzel a számlával és összeggel újrapróbálva nem terheljük meg újra.'
			])
		);

		await fireEvent.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		const charges = sent.filter((s) => s.path === '/api/internal-accounts/charge');
		expect(charges.map((c) => c.body)).toEqual([
			{
				account_identifier: 'ACC-2026-0001',
				amount: 9000,
				order_id: 31,
				channel: 'hospitality',
				note: 'Éttermi fogyasztás - Asztal #T-4'
			}
		]);
		expect(sent.filter((s) => s.path === '/api/hospitality/orders/31/pay')).toHaveLength(2);
		expect(recorded.map((r) => [r.total, r.payment_method, r.items.length])).toEqual([[9000, 'internal_account', 2]]);
	});

	it('sends no house-account PIN while the till has no back-office address of its own', async () => {
		installBridge((name, args) => {
			if (name === 'get_setting') return null;
			return tillCommand(name, args);
		});
		render(PaymentDialog, props(entry(9000, [line(1, 9000)])));
		await fireEvent.click(screen.getByTestId('pay-method-internal_account'));
		await fireEvent.input(screen.getByTestId('account-id'), { target: { value: 'ACC-2026-0001' } });
		// Eight digits are kept; a ninth press is ignored.
		for (const digit of '123456789') await fireEvent.click(screen.getByRole('button', { name: digit }));
		expect(screen.getByTestId('pin-display').textContent).toBe('••••••••');
		await fireEvent.click(screen.getByTestId('account-verify'));
		await waitFor(() => expect(screen.getByTestId('account-error').textContent).toContain('a PIN kód nem küldhető el'));
		await fireEvent.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(1));
		expect(alerts[0]).toMatch(/^Fizetési hiba: A központi szerver címe nincs beállítva/);
		expect(sent).toEqual([]);
	});

	it('splits 10 001 Ft among three guests so that the three payments settle it', async () => {
		remaining = 10001;
		const e = entry(10001, [line(1, 10001)]);
		const p = props(e);
		const view = render(PaymentDialog, p);
		await fireEvent.click(screen.getByTestId('pay-mode-split'));
		expect((screen.getByTestId('split-amount') as HTMLInputElement).value).toBe('3334');
		for (const [i, expected] of [3334, 3334, 3333].entries()) {
			await waitFor(() => expect(Number((screen.getByTestId('split-amount') as HTMLInputElement).value)).toBe(expected));
			await fireEvent.click(screen.getByTestId('pay-confirm'));
			await waitFor(() => expect(alerts).toHaveLength(i + 1));
			expect(recorded[i].total).toBe(expected);
			// The floor screen reloads: the order's open total is lower now.
			const fresh = entry(remaining, [line(1, 10001)]);
			await view.rerender({ ...p, entry: fresh });
		}
		expect(sent.filter((s) => s.path.endsWith('/pay-partial')).map((s) => s.body.amount)).toEqual([3334, 3334, 3333]);
		expect(remaining).toBe(0);
		expect(p.onfinished).toHaveBeenCalledTimes(1);
		expect(alerts.at(-1)).toBe('Asztal #T-4 teljes hátraléka kiegyenlítve! Az asztal lezárva.');
	});

	it('shows a payment the till could not record and keeps it for a retry', async () => {
		installBridge((name, args) => {
			if (name === 'record_hospitality_payment') throw 'database is locked';
			return tillCommand(name, args);
		});
		const p = props(entry(5000, [line(1, 5000)]));
		render(PaymentDialog, p);
		await fireEvent.click(screen.getByTestId('service-0'));
		await fireEvent.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		expect(alerts[0]).toBe('Asztal #T-4 számlája teljes mértékben kiegyenlítve!');
		expect(alerts[1]).toContain(`nem sikerült rögzíteni (${cashierText('database is locked')})`);
		expect(keptPayments().map((k) => [k.status, k.amount, k.error])).toEqual([['taken', 5000, cashierText('database is locked')]]);
	});

	it('takes cash in 5 Ft steps and records what the drawer received', async () => {
		const p = props(entry(10002, [line(1, 4001), line(2, 6001)]));
		render(PaymentDialog, p);
		await fireEvent.click(screen.getByTestId('pay-mode-items'));
		await fireEvent.click(screen.getByTestId('pay-item-check-1'));
		await fireEvent.click(screen.getByTestId('pay-method-cash'));
		expect(screen.getByTestId('due').textContent?.replace(/\s/g, ' ')).toBe('4 000 Ft');
		expect(screen.getByTestId('vat').textContent?.replace(/\s/g, ' ')).toBe('190 Ft');
		await fireEvent.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(recorded).toHaveLength(1));
		expect(recorded[0]).toMatchObject({ total: 4000, tax_amount: 190, subtotal: 3810, payment_method: 'cash' });
		expect(recorded[0].items).toEqual([{ product_id: null, product_name: 'Étel 1', quantity: 1, unit_price: 4001, total_price: 4001 }]);
	});

	it.each([
		['by amount', 'split'],
		['by items', 'items'],
		['as one bill', 'full']
	] as const)('after a guest paid half of 10 000 Ft, paying %s takes the 5 000 Ft still owed and records lines of 5 000 Ft', async (_how, mode) => {
		remaining = 5000;
		const user = userEvent.setup();
		const p = props(owing(5000, [line(1, 4000), line(2, 6000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId(`pay-mode-${mode}`));
		if (mode === 'items') await user.click(screen.getByTestId('select-all'));
		if (mode === 'split') {
			await user.clear(screen.getByTestId('split-amount'));
			await user.type(screen.getByTestId('split-amount'), '10000');
			expect(screen.getByTestId('split-amount-capped').textContent).toContain('A nyitott hátraléknál többet nem lehet fizetni');
		}
		if (mode === 'full') await user.click(screen.getByTestId('service-0'));
		expect(plain(screen.getByTestId('due').textContent)).toBe('5 000 Ft');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(recorded).toHaveLength(1));
		expect(recorded[0].total).toBe(5000);
		expect(recorded[0].items.reduce((sum, i) => sum + i.total_price, 0)).toBe(5000);
		const payments = sent.filter((s) => s.path.startsWith('/api/hospitality/orders/31/'));
		if (mode === 'full') expect(payments.map((s) => s.path)).toEqual(['/api/hospitality/orders/31/pay']);
		else expect(payments.map((s) => [s.path, s.body.amount])).toEqual([['/api/hospitality/orders/31/pay-partial', 5000]]);
		expect(p.onfinished).toHaveBeenCalledTimes(1);
	});

	it('a whole bill with service charge records lines that add up to what was paid', async () => {
		const user = userEvent.setup();
		render(PaymentDialog, props(owing(5000, [line(1, 4000), line(2, 6000)])));
		await user.click(screen.getByTestId('tip-5'));
		expect(plain(screen.getByTestId('due').textContent)).toBe('5 750 Ft');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(recorded).toHaveLength(1));
		expect(recorded[0].items.map((i) => [i.product_name, i.total_price])).toEqual([
			['Éttermi fogyasztás (Asztal #T-4)', 5000],
			['Szervizdíj', 500],
			['Borravaló', 250]
		]);
		expect(recorded[0].total).toBe(5750);
	});

	it('records the method and amount that were sent: both are locked while the payment runs', async () => {
		remaining = 9000;
		holdPayments();
		const user = userEvent.setup();
		render(PaymentDialog, props(entry(9000, [line(1, 9000)])));
		await user.click(screen.getByTestId('pay-mode-split'));
		await user.clear(screen.getByTestId('split-amount'));
		await user.type(screen.getByTestId('split-amount'), '3000');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(sent.some((s) => s.path.endsWith('/pay-partial'))).toBe(true));
		// The cashier touches the dialog while the back office has not answered.
		for (const id of ['pay-method-cash', 'pay-mode-full', 'split-amount', 'guests-plus', 'kind-takeaway'])
			expect((screen.getByTestId(id) as HTMLButtonElement).disabled).toBe(true);
		await user.click(screen.getByTestId('pay-method-cash'));
		await user.type(screen.getByTestId('split-amount'), '9');
		openGate();
		await waitFor(() => expect(recorded).toHaveLength(1));
		expect(sent.find((s) => s.path.endsWith('/pay-partial'))!.body).toEqual({ amount: 3000, payment_method: 'card' });
		expect([recorded[0].payment_method, recorded[0].total, recorded[0].order_type]).toEqual(['card', 3000, 'dine_in']);
		expect(typeof recorded[0].paid_at).toBe('string');
	});

	it('while the back office has not answered, the dialog says it waits, with the seconds; a second press sends nothing and says why', async () => {
		holdPayments();
		chargeGate = new Promise((resolve) => (openChargeGate = resolve));
		const user = userEvent.setup();
		const p = props(entry(790, [line(1, 790)]));
		const first = render(PaymentDialog, p);
		const inFirst = within(first.container);
		await user.click(inFirst.getByTestId('service-0'));
		await user.click(inFirst.getByTestId('pay-method-internal_account'));
		await user.type(inFirst.getByTestId('account-id'), 'HA-1001');
		expect(inFirst.queryByTestId('payment-waiting')).toBeNull();
		await user.click(inFirst.getByTestId('pay-confirm'));
		await waitFor(() => expect(sent.map((s) => s.path)).toEqual(['/api/internal-accounts/charge']));
		const waiting = () => plain(inFirst.getByTestId('payment-waiting').textContent);
		expect(waiting()).toBe('A belső számla terhelése a háttérirodánál: válaszra vár… 0 mp (legfeljebb 30 mp)');

		// Twelve seconds on, the dialog still counts.
		const start = Date.now();
		const clock = vi.spyOn(Date, 'now').mockReturnValue(start + 12_400);
		await waitFor(() => expect(waiting()).toBe('A belső számla terhelése a háttérirodánál: válaszra vár… 12 mp (legfeljebb 30 mp)'));
		const confirm = inFirst.getByTestId('pay-confirm') as HTMLButtonElement;
		expect([confirm.disabled, plain(confirm.textContent).trim()]).toEqual([true, 'Feldolgozás...']);
		await user.click(confirm);

		// A second dialog on the same bill: nothing is sent, and the cashier is told why.
		const again = render(PaymentDialog, props(entry(790, [line(1, 790)])));
		await user.click(within(again.container).getByTestId('pay-method-internal_account'));
		await user.type(within(again.container).getByTestId('account-id'), 'HA-1001');
		await user.click(within(again.container).getByTestId('pay-confirm'));
		expect(alerts).toEqual(['Ennél az asztalnál már folyamatban van egy fizetés. Várd meg a végét!']);
		expect(sent.map((s) => s.path)).toEqual(['/api/internal-accounts/charge']);
		again.unmount();

		// The charge answered; now the bill's payment waits, counted from its own start.
		openChargeGate();
		await waitFor(() => expect(waiting()).toBe('A fizetés a háttérirodánál: válaszra vár… 0 mp'));
		clock.mockReturnValue(start + 12_400 + 3_000);
		await waitFor(() => expect(waiting()).toBe('A fizetés a háttérirodánál: válaszra vár… 3 mp'));
		expect(sent.map((s) => s.path)).toEqual(['/api/internal-accounts/charge', '/api/hospitality/orders/31/pay']);

		openGate();
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		expect(inFirst.queryByTestId('payment-waiting')).toBeNull();
		expect(recorded.map((r) => [r.total, r.payment_method])).toEqual([[790, 'internal_account']]);
	});

	it('no way out while paying, and a dialog opened again meanwhile starts no second payment', async () => {
		holdPayments();
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 9000)]));
		const first = render(PaymentDialog, p);
		await user.click(within(first.container).getByTestId('pay-confirm'));
		await waitFor(() => expect(sent).toHaveLength(1));
		for (const id of ['payment-close', 'payment-cancel'])
			expect((within(first.container).getByTestId(id) as HTMLButtonElement).disabled).toBe(true);
		await user.click(within(first.container).getByTestId('payment-close'));
		await user.keyboard('{Escape}');
		expect(p.onclose).not.toHaveBeenCalled();

		// However it was closed, a new dialog on the same table must not pay alongside.
		const again = render(PaymentDialog, props(entry(9000, [line(1, 9000)])));
		await user.click(within(again.container).getByTestId('pay-confirm'));
		expect(alerts).toEqual(['Ennél az asztalnál már folyamatban van egy fizetés. Várd meg a végét!']);
		expect(sent).toHaveLength(1);
		openGate();
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		expect(recorded).toHaveLength(1);
	});

	it('a charge that stood stays remembered through a card payment of the same amount; another account is charged anew', async () => {
		failPay = 1;
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 9000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId('service-0'));
		await user.click(screen.getByTestId('pay-method-internal_account'));
		await user.type(screen.getByTestId('account-id'), 'ACC-1');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(1));
		expect(alerts[0]).toContain('A(z) ACC-1 belső számlát már megterheltük');

		// The guest pays by another account instead: that one is charged, the first stays on record.
		await user.clear(screen.getByTestId('account-id'));
		await user.type(screen.getByTestId('account-id'), 'ACC-2');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		const charges = sent.filter((s) => s.path === '/api/internal-accounts/charge').map((s) => s.body.account_identifier);
		expect(charges).toEqual(['ACC-1', 'ACC-2']);
		expect(isCharged({ orderId: 31, account: 'ACC-1', amount: 9000 })).toBe(true);
		expect(isCharged({ orderId: 31, account: 'ACC-2', amount: 9000 })).toBe(false);
	});

	it('a card payment of the same amount does not clear a house-account charge that stood', async () => {
		failPay = 1;
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 9000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId('service-0'));
		await user.click(screen.getByTestId('pay-method-internal_account'));
		await user.type(screen.getByTestId('account-id'), 'ACC-1');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(1));
		await user.click(screen.getByTestId('pay-method-card'));
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		expect(isCharged({ orderId: 31, account: 'ACC-1', amount: 9000 })).toBe(true);
	});

	it('the last cash share tells the back office what is owed; the drawer keeps its 5 Ft rounding', async () => {
		remaining = 4118;
		const user = userEvent.setup();
		render(PaymentDialog, props(entry(4118, [line(1, 4118)])));
		await user.click(screen.getByTestId('pay-mode-split'));
		await user.clear(screen.getByTestId('split-amount'));
		await user.type(screen.getByTestId('split-amount'), '4118');
		await user.click(screen.getByTestId('pay-method-cash'));
		expect(plain(screen.getByTestId('due').textContent)).toBe('4 120 Ft');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(recorded).toHaveLength(1));
		expect(sent.find((s) => s.path.endsWith('/pay-partial'))!.body).toEqual({ amount: 4118, payment_method: 'cash' });
		expect([recorded[0].total, recorded[0].items[0].total_price]).toEqual([4120, 4118]);
	});

	it.each([
		['', 'Adjon meg egy számot.'],
		['12.5', 'Csak egész számot adjon meg.'],
		['0', 'A legkisebb megadható érték: 1 Ft.']
	])('a typed amount of "%s" is refused with "%s" and nothing is paid', async (typed, message) => {
		const user = userEvent.setup();
		render(PaymentDialog, props(entry(9000, [line(1, 9000)])));
		await user.click(screen.getByTestId('pay-mode-split'));
		await user.clear(screen.getByTestId('split-amount'));
		if (typed) await user.type(screen.getByTestId('split-amount'), typed);
		expect(screen.getByTestId('split-amount-error').textContent).toBe(message);
		expect((screen.getByTestId('pay-confirm') as HTMLButtonElement).disabled).toBe(true);
		await user.click(screen.getByTestId('pay-confirm'));
		expect(sent).toEqual([]);
	});

	it.each([
		['card', 'pay-method-card'],
		['internal_account', 'pay-method-internal_account']
	])('a closed till takes no %s payment: the cashier is told to open it first, and no money moves', async (_m, button) => {
		shiftOpen = false;
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 9000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId(button));
		if (button.endsWith('internal_account')) await user.type(screen.getByTestId('account-id'), 'ACC-2026-0001');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toEqual([CLOSED_TILL_ALERT]));
		expect(sent).toEqual([]);
		expect(recorded).toEqual([]);
		expect(keptPayments()).toEqual([]);
		expect(p.onfinished).not.toHaveBeenCalled();

		// Opened, the same dialog pays.
		shiftOpen = true;
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		expect(recorded).toHaveLength(1);
	});

	it('the payment is in the till database before its request leaves, and is forgotten once recorded under its pid', async () => {
		holdPayments();
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 4000), line(2, 5000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId('service-0'));
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(sent.map((s) => s.path)).toEqual(['/api/hospitality/orders/31/pay']));
		// While the back office holds the request, the database already knows of the payment.
		const [kept] = keptPayments();
		expect(kept).toMatchObject({ status: 'sending', orderId: 31, table: 'T-4', method: 'card', amount: 9000 });
		expect(kept.payload).toMatchObject({ order_number: 'ASZTAL-T-4-#31', total: 9000, payment_method: 'card' });
		// What settling it later needs: the request to send again and what the bill owed before it.
		expect(kept).toMatchObject({ request: { kind: 'full', payment_method: 'card', service_charge: 0 }, openBefore: 9000 });
		expect(kept.payload.items.map((i) => [i.product_name, i.total_price])).toEqual([
			['Étel 1', 4000],
			['Étel 2', 5000]
		]);
		openGate();
		await waitFor(() => expect(p.onfinished).toHaveBeenCalled());
		expect(recorded.map((r) => [r.pid, r.total])).toEqual([[kept.pid, 9000]]);
		expect(keptPayments()).toEqual([]);
	});

	it('a payment the database cannot keep is never sent: no charge, no payment, and the cashier is told', async () => {
		installBridge((name, args) => {
			if (name === 'save_setting') throw 'database or disk is full';
			return tillCommand(name, args);
		});
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 9000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId('pay-method-internal_account'));
		await user.type(screen.getByTestId('account-id'), 'ACC-2026-0001');
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toEqual([PAYMENT_NOT_KEPT]));
		expect(sent).toEqual([]);
		expect(recorded).toEqual([]);
		expect(p.onfinished).not.toHaveBeenCalled();
	});

	it('a lost answer keeps the payment as not known, and the same bill is not paid again until it is settled', async () => {
		losePay = true;
		const user = userEvent.setup();
		const p = props(entry(9000, [line(1, 9000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(1));
		expect(alerts[0]).toMatch(/^Fizetési hiba: Failed to fetch\n\nAsztal #T-4 .* fizetésére nem érkezett válasz/);
		expect(keptPayments().map((k) => [k.status, k.amount, k.error])).toEqual([['unknown', 9900, 'Failed to fetch']]);
		expect(recorded).toEqual([]);

		// Within the quiet time the entry can be neither settled nor set aside: the refusal says until when.
		losePay = false;
		const until = new Date(Date.parse(keptPayments()[0].since) + 120_000).toLocaleTimeString('hu-HU', { timeZone: 'Europe/Budapest', hourCycle: 'h23' });
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(2));
		expect(alerts[1].replace(/\s+/g, ' ')).toBe(
			`Ennél az asztalnál egy korábbi fizetés (9 900 Ft) kimenetele nem ismert, és a háttériroda ${until}-ig még megkaphatja a kassza kérését: ` +
				`addig ne fizettesse újra. ${until} után rendezze vagy tegye félre a fenti figyelmeztetésnél.`
		);

		// After it, the entry is settled or set aside first.
		pendingPayments.update((list) => list.map((k) => ({ ...k, since: new Date(Date.now() - 180_000).toISOString() })));
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(3));
		expect(alerts[2]).toBe(UNKNOWN_BLOCKS_PAYMENT);
		expect(sent.filter((s) => s.path.endsWith('/pay'))).toHaveLength(1);
	});
	it.each([
		['a whole bill by card', 'full', 'pay-method-card', '/api/hospitality/orders/31/pay', 9000, '9 000 Ft'],
		['chosen items in cash', 'items', 'pay-method-cash', '/api/hospitality/orders/31/pay-items', 4000, '4 000 Ft'],
		["a guest's share by card", 'split', 'pay-method-card', '/api/hospitality/orders/31/pay-partial', 3000, '3 000 Ft']
	] as const)('%s held by the back office ends after 30 s: the payment is kept as not known and the dialog lets the cashier go', async (_what, mode, method, path, amount, shown) => {
		vi.useFakeTimers({ shouldAdvanceTime: true });
		holdPayments();
		const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
		const p = props(entry(9000, [line(1, 4000), line(2, 5000)]));
		render(PaymentDialog, p);
		await user.click(screen.getByTestId('service-0'));
		await user.click(screen.getByTestId(`pay-mode-${mode}`));
		if (mode === 'items') await user.click(screen.getByTestId('pay-item-check-1'));
		await user.click(screen.getByTestId(method));
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(sent.map((s) => s.path)).toEqual([path]));
		const started = Date.now();

		// Just before the limit the dialog still waits, and holds the cashier.
		await vi.advanceTimersByTimeAsync(29_500 - (Date.now() - started));
		expect(alerts).toEqual([]);
		expect(plain(screen.getByTestId('payment-waiting').textContent)).toMatch(/^A fizetés a háttérirodánál: válaszra vár… 29 mp$/);
		expect((screen.getByTestId('payment-cancel') as HTMLButtonElement).disabled).toBe(true);

		await vi.advanceTimersByTimeAsync(1_000);
		await waitFor(() => expect(alerts).toHaveLength(1));
		expect(plain(alerts[0])).toMatch(
			new RegExp(`^Fizetési hiba: A háttériroda nem válaszolt időben\\.  Asztal #T-4 ${shown} fizetésére nem érkezett válasz`)
		);
		expect(keptPayments().map((k) => [k.status, k.method, k.amount, k.error])).toEqual([
			['unknown', method.replace('pay-method-', ''), amount, 'A háttériroda nem válaszolt időben.']
		]);
		expect(recorded).toEqual([]);

		// The till is the cashier's again: no waiting, and Mégse closes the dialog.
		expect(screen.queryByTestId('payment-waiting')).toBeNull();
		expect((screen.getByTestId('payment-close') as HTMLButtonElement).disabled).toBe(false);
		await user.click(screen.getByTestId('payment-cancel'));
		expect(p.onclose).toHaveBeenCalledTimes(1);

		// The back office answering late changes nothing here: settling is what finds it out.
		openGate();
		await vi.advanceTimersByTimeAsync(1_000);
		expect(recorded).toEqual([]);
		expect(keptPayments().map((k) => k.status)).toEqual(['unknown']);
	});

	it.each([
		['the charge', (): void => void (loseCharge = true), false, ['/api/internal-accounts/charge']],
		['the bill, after the charge was answered', (): void => void (losePay = true), true, ['/api/internal-accounts/charge', '/api/hospitality/orders/31/pay']]
	] as const)('a house-account payment whose answer for %s was lost is kept with what is known of the charge', async (_what, lose, charged, paths) => {
		lose();
		const user = userEvent.setup();
		render(PaymentDialog, props(entry(790, [line(1, 790)])));
		await user.click(screen.getByTestId('service-0'));
		await user.click(screen.getByTestId('pay-method-internal_account'));
		await user.type(screen.getByTestId('account-id'), ' HA-1001 ');
		// The cashier's check of the account: its credit then is what settling compares with later.
		await user.click(screen.getByTestId('account-verify'));
		await waitFor(() => expect(sent.map((s) => s.path)).toEqual(['/api/internal-accounts/verify']));
		sent.length = 0;
		await user.click(screen.getByTestId('pay-confirm'));
		await waitFor(() => expect(alerts).toHaveLength(1));
		expect(sent.map((s) => s.path)).toEqual(paths);
		expect(keptPayments().map((k) => [k.status, k.account, k.charged, k.amount, k.creditBefore])).toEqual([['unknown', 'HA-1001', charged, 790, 12000]]);
		// An answered charge starts the quiet time again: the bill's request left only then.
		const [k] = keptPayments();
		if (charged) expect(Date.parse(k.sentAt!)).toBeGreaterThanOrEqual(Date.parse(k.since));
		else expect(k.sentAt).toBeUndefined();
		expect(plain(alerts[0])).toContain(charged ? 'A(z) HA-1001 belső számla terhelése megtörtént.' : 'A(z) HA-1001 belső számla terhelése is lehet, hogy megtörtént.');
		expect(recorded).toEqual([]);
	});
});
