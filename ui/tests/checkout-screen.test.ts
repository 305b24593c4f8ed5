import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { Customer } from '$lib/api';

const goto = vi.fn(async () => {});
type Leaving = (navigation: { cancel: () => void }) => void;
const leaving: Leaving[] = [];
vi.mock('$app/navigation', () => ({
	goto: (...args: unknown[]) => goto(...(args as [])),
	beforeNavigate: (fn: Leaving) => leaving.push(fn)
}));
vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn(), saleChime: vi.fn() }));

import CheckoutPage from '../routes/checkout/+page.svelte';
import { cart } from '$lib/stores/cart';
import { loyalty } from '$lib/stores/loyalty';
import { shift } from '$lib/stores/shift';
import { vatSettings } from '$lib/services/vat';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import { dismissPendingCharge, paymentRunning, pendingCharge, reloadPendingCharge } from '$lib/sales/checkout';
import { cashierText } from '$lib/api/cashierText';

const anna: Customer = {
	id: 9,
	pid: 'c9',
	name: 'Kiss Anna',
	email: null,
	phone: '+36301234567',
	address: null,
	loyalty_number: '12345678',
	points_balance: 2500,
	tier: 'silver'
};

const annaAccount = (balance = 2500, earned = 2500) => ({
	id: 1,
	pid: 'a1',
	customer_id: 9,
	points_balance: balance,
	total_points_earned: earned,
	total_points_redeemed: 0,
	tier: 'silver',
	created_at: '',
	updated_at: ''
});

interface Backend {
	createOrder?: (order: Record<string, unknown>) => unknown;
	earn?: () => unknown;
	redeem?: (args: Record<string, unknown>) => unknown;
}

let orders: Record<string, unknown>[];

// The till's settings table, where a house-account charge is kept while it is out.
let settings = new Map<string, string>();

function backend(options: Backend = {}) {
	orders = [];
	settings = new Map();
	let next = 1;
	return installBridge((name, args) => {
		switch (name) {
			case 'get_active_shift':
				return { id: 1, pid: 's', status: 'open' };
			case 'get_setting':
				return args.key === 'api_url' ? 'http://bo.test' : args.key === 'backend_token' ? 'tok' : (settings.get(String(args.key)) ?? null);
			case 'save_setting':
				settings.set(String(args.key), String(args.value));
				return null;
			case 'get_loyalty_config':
			case 'sync_loyalty_config':
				return null;
			case 'create_order': {
				const order = args.order as Record<string, unknown>;
				if (options.createOrder) {
					const answer = options.createOrder(order);
					if (answer !== undefined) return answer;
				}
				orders.push(order);
				const id = next++;
				return { id, pid: `o-${id}`, order_number: `POS-${id}`, ...order };
			}
			case 'get_pending_sync_count':
				return 0;
			case 'sync_with_server':
				return { synced: 0 };
			case 'get_loyalty_account':
				return annaAccount();
			case 'get_loyalty_transactions':
				return [];
			case 'earn_loyalty_points':
				return options.earn ? options.earn() : annaAccount(2600, 2600);
			case 'redeem_loyalty_points':
				return options.redeem ? options.redeem(args) : annaAccount(1500);
		}
		throw `unexpected ${name}`;
	});
}

/** A back office whose house-account answers are given by the test, one request at a time. */
function houseAccountOffice(charge: (body: Record<string, unknown>) => Promise<Response>) {
	const calls: { path: string; body: Record<string, unknown> }[] = [];
	const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
		const path = new URL(url).pathname;
		const body = JSON.parse(String(init.body));
		calls.push({ path, body });
		if (path.endsWith('/verify')) {
			return Response.json({
				valid: true,
				requires_pin: true,
				pin_valid: body.pin === '1234' ? true : undefined,
				account_number: 'HA-1001',
				account_name: 'Vendég Anna',
				available_credit: 50000
			});
		}
		return charge(body);
	});
	vi.stubGlobal('fetch', fetchMock);
	return { calls, charges: () => calls.filter((c) => c.path.endsWith('/charge')) };
}

function fillCart(lines: { name: string; price: number; quantity?: number }[]) {
	lines.forEach((line, i) =>
		cart.addItem({
			product_id: i + 1,
			variant_id: null,
			product_name: line.name,
			quantity: line.quantity ?? 1,
			unit_price: line.price
		})
	);
}

async function answerDialog(answer: boolean) {
	await waitFor(() => expect(get(dialogRequest)).not.toBeNull());
	const message = get(dialogRequest)!.message;
	respondDialog(answer);
	return message;
}

async function openCheckout() {
	const user = userEvent.setup();
	const view = render(CheckoutPage);
	await screen.findByTestId('checkout');
	// The screen hands the cash field the focus a moment after it opens, as a cashier sees it.
	if (!get(pendingCharge)) await waitFor(() => expect(document.activeElement).toBe(screen.queryByTestId('received')));
	return { user, view };
}

async function verifyHouseAccount(user: ReturnType<typeof userEvent.setup>) {
	await user.click(screen.getByTestId('method-internal_account'));
	await user.type(screen.getByTestId('account-id'), 'HA-1001{Enter}');
	await screen.findByTestId('pin-pad');
	for (const d of '1234') await user.click(screen.getByTestId(`pin-pad-key-${d}`));
	await screen.findByTestId('account-card');
	await waitFor(() => expect(screen.queryByTestId('pin-pad')).toBeNull());
}

const text = (el: Element | null) => (el?.textContent ?? '').replace(/[\u00a0\u202f]/g, ' ');
const disabled = (el: Element) => (el as HTMLButtonElement).disabled;
const value = (el: Element) => (el as HTMLInputElement).value;

beforeEach(() => {
	localStorage.clear();
	dismissPendingCharge();
	paymentRunning.set(false);
	cart.clear();
	loyalty.clear();
	shift.reset();
	vatSettings.set({ vatMode: 'standard', taxRate: 27 });
	goto.mockClear();
	leaving.length = 0;
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	cleanup();
	removeBridge();
	vi.unstubAllGlobals();
	if (get(dialogRequest)) respondDialog(false);
});

describe('checkout: the received amount typed by keyboard', () => {
	it('5 000 typed for a 1 000 Ft cart gives the change; Enter pays once', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const { user } = await openCheckout();
		const field = screen.getByLabelText('Fizetett összeg') as HTMLInputElement;
		await user.clear(field);
		await user.type(field, '5000');
		expect(text(screen.getByTestId('change'))).toContain('Visszajáró:4 000 Ft');
		expect(disabled(screen.getByTestId('checkout-pay'))).toBe(false);
		await user.type(field, '{Enter}');
		await screen.findByTestId('checkout-done');
		expect(orders).toHaveLength(1);
		expect(orders[0]).toMatchObject({ total: 1000, payment_method: 'cash' });
		expect(text(screen.getByTestId('done-change'))).toBe('Visszajáró: 4 000 Ft');
	});

	it('an emptied field after a banknote shows no stale change and keeps the button shut; keys work after typing', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const { user } = await openCheckout();
		const field = screen.getByLabelText('Fizetett összeg') as HTMLInputElement;
		await user.click(screen.getByTestId('note-5000'));
		expect(text(screen.getByTestId('change'))).toContain('4 000 Ft');
		await user.clear(field);
		expect(screen.queryByTestId('change')).toBeNull();
		expect(disabled(screen.getByTestId('checkout-pay'))).toBe(true);
		// Typed, then the keypad and a banknote carry on from what was typed.
		await user.type(field, '50');
		await user.click(screen.getByRole('button', { name: '00' }));
		expect(field.value).toBe('5000');
		await user.click(screen.getByRole('button', { name: 'Visszatörlés' }));
		expect(field.value).toBe('500');
		await user.click(screen.getByTestId('note-1000'));
		expect(field.value).toBe('1500');
		expect(text(screen.getByTestId('change'))).toContain('500 Ft');
		await user.click(screen.getByRole('button', { name: 'C (Törlés)' }));
		expect(field.value).toBe('0');
		expect(disabled(screen.getByTestId('checkout-pay'))).toBe(true);
	});

	it('what the cashier types right after a banknote is kept, not selected away by the field\'s refocus', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const { user } = await openCheckout();
		const field = screen.getByLabelText('Fizetett összeg') as HTMLInputElement;
		await user.click(screen.getByTestId('note-5000'));
		await user.clear(field);
		await user.type(field, '5');
		// The refocus after the banknote comes due while the cashier is typing.
		await new Promise((resolve) => setTimeout(resolve, 100));
		await user.keyboard('0');
		expect(field.value).toBe('50');
	});

	it('a fraction of a forint is refused with a message, and the amount stays', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const { user } = await openCheckout();
		const field = screen.getByLabelText('Fizetett összeg') as HTMLInputElement;
		await user.clear(field);
		await user.paste('1000.5');
		expect(text(screen.getByTestId('received-error'))).toContain('Csak egész számot adjon meg.');
		expect(disabled(screen.getByTestId('checkout-pay'))).toBe(true);
		expect(field.value).toBe('1000.5');
	});

	it.each([
		['5 000', 'change', 'Visszajáró:4 000 Ft'],
		['5000 Ft', 'received-error', 'Csak számot adjon meg.'],
		['ötezer', 'received-error', 'Csak számot adjon meg.']
	])('%s typed stays in the field and gives %s', async (typed, testid, shown) => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const { user } = await openCheckout();
		const field = screen.getByLabelText('Fizetett összeg') as HTMLInputElement;
		await user.clear(field);
		await user.type(field, typed);
		expect(field.value).toBe(typed);
		expect(text(screen.getByTestId(testid))).toContain(shown);
		expect(disabled(screen.getByTestId('checkout-pay'))).toBe(testid !== 'change');
	});

	it('points typed into the redemption field are taken, a fraction is refused', async () => {
		backend();
		fillCart([{ name: 'Tok', price: 4990 }]);
		cart.setCustomer(anna.id, anna.name);
		await loyalty.setCustomer(anna);
		const { user } = await openCheckout();
		const points = screen.getByTestId('checkout-points') as HTMLInputElement;
		await user.clear(points);
		await user.type(points, '1000');
		expect(get(loyalty).pointsToRedeem).toBe(1000);
		await user.clear(points);
		// A decimal point typed key by key is not a number yet; pasted whole it is.
		await user.paste('12.5');
		expect(text(screen.getByRole('alert'))).toContain('Csak egész számot adjon meg.');
	});
});

describe('checkout: one cart, one payment', () => {
	it('while a charge runs the close button is shut and leaving the screen is refused', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		let answer: (r: Response) => void = () => {};
		const office = houseAccountOffice(() => new Promise<Response>((resolve) => (answer = resolve)));
		const { user } = await openCheckout();
		await verifyHouseAccount(user);
		await user.click(screen.getByTestId('checkout-pay'));
		await waitFor(() => expect(text(screen.getByTestId('checkout-pay'))).toContain('Feldolgozás...'));
		expect(disabled(screen.getByTestId('checkout-close'))).toBe(true);
		const cancel = vi.fn();
		leaving.forEach((fn) => fn({ cancel }));
		expect(cancel).toHaveBeenCalled();

		answer(Response.json({ ok: true }));
		await screen.findByTestId('checkout-done');
		expect(office.charges()).toHaveLength(1);
		expect(orders).toHaveLength(1);
		const after = vi.fn();
		leaving.forEach((fn) => fn({ cancel: after }));
		expect(after).not.toHaveBeenCalled();
	});

	it('a charge taken but an order not recorded: method and cart fixed, the charge in plain words, recorded once', async () => {
		let failures = 1;
		backend({ createOrder: () => (failures-- > 0 ? Promise.reject('database is locked') : undefined) });
		fillCart([{ name: 'Kábel', price: 1000 }, { name: 'Tok', price: 2000 }]);
		const office = houseAccountOffice(async () => Response.json({ ok: true }));
		const { user } = await openCheckout();
		await verifyHouseAccount(user);
		await user.click(screen.getByTestId('checkout-pay'));
		expect(await answerDialog(true)).toContain(cashierText('database is locked'));

		const panel = await screen.findByTestId('pending-charge');
		expect(text(within(panel).getByTestId('pending-charge-text'))).toContain(
			'A(z) Vendég Anna (HA-1001) belső számláról 3 000 Ft terhelése megtörtént'
		);
		// No way to pay the cart again, by any method, and no way off the screen.
		expect(screen.queryByTestId('checkout-pay')).toBeNull();
		expect(disabled(screen.getByTestId('checkout-close'))).toBe(true);
		expect(screen.queryByTestId('method-cash')).toBeNull();
		// A line removed on the sale screen does not change what is recorded.
		cart.removeItem(0);

		await user.click(screen.getByTestId('pending-record'));
		await screen.findByTestId('checkout-done');
		expect(office.charges()).toHaveLength(1);
		expect(orders).toHaveLength(1);
		expect(orders[0]).toMatchObject({ total: 3000, payment_method: 'internal_account' });
		expect((orders[0].items as unknown[]).length).toBe(2);
		expect(get(pendingCharge)).toBeNull();
	});

	it('after a restart the kept charge shows at once; recording uses the saved cart, dismissing needs a confirmation', async () => {
		backend({ createOrder: () => Promise.reject('database is locked') });
		fillCart([{ name: 'Kábel', price: 1000 }]);
		houseAccountOffice(async () => Response.json({ ok: true }));
		const { user, view } = await openCheckout();
		await verifyHouseAccount(user);
		await user.click(screen.getByTestId('checkout-pay'));
		await answerDialog(true);
		await screen.findByTestId('pending-charge');

		// The till is restarted: memory and cart are gone, the page's storage stays.
		view.unmount();
		cart.clear();
		pendingCharge.set(null);
		reloadPendingCharge();
		backend();
		const office = houseAccountOffice(async () => Response.json({ ok: true }));
		const again = await openCheckout();
		expect(goto).not.toHaveBeenCalledWith('/');
		expect(text(await screen.findByTestId('pending-charge-text'))).toContain('1 000 Ft terhelése megtörtént');

		await again.user.click(screen.getByTestId('pending-dismiss'));
		// It drops a charge: answered by a press on its buttons, never by a key.
		await waitFor(() => expect(get(dialogRequest)?.buttonsOnly).toBe(true));
		expect(await answerDialog(false)).toContain('Elveti a belső számlás terhelést?');
		expect(get(pendingCharge)).not.toBeNull();

		await again.user.click(screen.getByTestId('pending-record'));
		await screen.findByTestId('checkout-done');
		expect(orders).toEqual([expect.objectContaining({ total: 1000, payment_method: 'internal_account' })]);
		expect(office.charges()).toHaveLength(0);
		expect(localStorage.getItem('pos_checkout_pending_charge')).toBeNull();
	});

	it('a charge whose answer was lost is shown as possibly taken, and the till does not charge again', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const office = houseAccountOffice(async () => {
			throw new TypeError('Failed to fetch');
		});
		const { user } = await openCheckout();
		await verifyHouseAccount(user);
		await user.click(screen.getByTestId('checkout-pay'));
		expect(await answerDialog(true)).toContain('Ellenőrizze a háttérirodában, mielőtt újra terhelne!');
		expect(text(await screen.findByTestId('pending-charge-text'))).toContain('lehet, hogy megtörtént');
		expect(screen.queryByTestId('checkout-pay')).toBeNull();
		expect(office.charges()).toHaveLength(1);
		expect(orders).toHaveLength(0);

		// Settled with the back office (nothing was taken): dismissed, the cashier may pay again.
		await user.click(screen.getByTestId('pending-dismiss'));
		await answerDialog(true);
		await screen.findByTestId('checkout-pay');
		expect(office.charges()).toHaveLength(1);
	});

	it('the PIN pad closes with Escape and gives the focus back to the account field', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		houseAccountOffice(async () => Response.json({ ok: true }));
		const { user } = await openCheckout();
		await user.click(screen.getByTestId('method-internal_account'));
		await user.type(screen.getByTestId('account-id'), 'HA-1001{Enter}');
		await screen.findByTestId('pin-pad');
		await user.click(screen.getByTestId('pin-pad-key-1'));
		await user.keyboard('{Escape}');
		expect(screen.queryByTestId('pin-pad')).toBeNull();
		expect(document.activeElement).toBe(screen.getByTestId('account-id'));
		expect(disabled(screen.getByTestId('checkout-pay'))).toBe(true);
	});

	it('choosing "Belső Számla" again clears the account error and puts the cursor in the identifier field', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		const { user } = await openCheckout();
		await user.click(screen.getByTestId('method-internal_account'));
		await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('account-id')));
		await user.click(screen.getByRole('button', { name: 'PIN Pad' }));
		expect(text(screen.getByTestId('account-error'))).toContain('Kérjük, előbb olvassa be');
		await user.click(screen.getByTestId('method-internal_account'));
		expect(screen.queryByTestId('account-error')).toBeNull();
		await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('account-id')));
	});

	it('the PIN Pad button is shut while a verification runs', async () => {
		backend();
		fillCart([{ name: 'Kábel', price: 1000 }]);
		let answer: (r: Response) => void = () => {};
		vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => (answer = resolve))));
		const { user } = await openCheckout();
		await user.click(screen.getByTestId('method-internal_account'));
		await user.type(screen.getByTestId('account-id'), 'HA-1001{Enter}');
		expect(disabled(screen.getByRole('button', { name: 'PIN Pad' }))).toBe(true);
		answer(Response.json({ valid: false, message: 'Zárolt számla' }));
		await screen.findByText('Zárolt számla');
		expect(disabled(screen.getByRole('button', { name: 'PIN Pad' }))).toBe(false);
	});
});

describe('checkout: what the completion screen says', () => {
	async function payForAnna(options: Backend, points = 0) {
		backend(options);
		fillCart([{ name: 'Tok', price: 4990 }]);
		cart.setCustomer(anna.id, anna.name);
		await loyalty.setCustomer(anna);
		if (points) loyalty.setPointsToRedeem(points);
		const { user } = await openCheckout();
		await user.click(screen.getByTestId('method-card'));
		await user.click(screen.getByTestId('checkout-pay'));
		await screen.findByTestId('checkout-done');
		return user;
	}

	it('a failed points earning reaches the completion screen (the real loyalty store)', async () => {
		await payForAnna({ earn: () => Promise.reject('database is locked') });
		expect(text(screen.getByTestId('loyalty-error'))).toContain(`A pontjóváírás nem sikerült: ${cashierText('database is locked')}`);
		expect(screen.queryByText(/pont jóváírva/)).toBeNull();
	});

	it('a failed redemption is shown with a retry; the retry spends the points', async () => {
		let fail = true;
		const redeemed: unknown[] = [];
		const user = await payForAnna(
			{
				redeem: (args) => {
					redeemed.push(args);
					if (fail) return Promise.reject('Nincs kapcsolat');
					return annaAccount(1500);
				}
			},
			1000
		);
		expect(text(screen.getByTestId('loyalty-error'))).toContain('A pontbeváltás nem sikerült: Nincs kapcsolat');
		expect(orders[0]).toMatchObject({ total: 3740, tax_amount: 795 });
		fail = false;
		await user.click(screen.getByTestId('retry-redeem'));
		await screen.findByText('-1000 pont beváltva');
		expect(redeemed.at(-1)).toEqual({ customerPid: 'c9', points: 1000 });
		expect(screen.queryByTestId('retry-redeem')).toBeNull();
	});

	it('the invoice form keeps what was typed when reopened; a company gets no pre-filled address', async () => {
		const user = await payForAnna({});
		await user.click(screen.getByTestId('invoice-open'));
		expect(value(screen.getByTestId('invoice-postal'))).toBe('1117');
		await user.click(screen.getByTestId('invoice-company'));
		expect(value(screen.getByTestId('invoice-postal'))).toBe('');
		expect(value(screen.getByTestId('invoice-city'))).toBe('');
		const name = screen.getByTestId('invoice-name');
		await user.clear(name);
		await user.type(name, 'Példa Kft.');
		await user.type(screen.getByTestId('invoice-tax'), '12345678-2-42');
		await user.type(screen.getByTestId('invoice-address'), 'Fő utca 1.');
		await user.click(screen.getByTestId('invoice-issue'));
		expect(text(screen.getByTestId('invoice-error'))).toContain(
			'Céges számlához a teljes cím (irányítószám, város, utca) megadása kötelező!'
		);
		await user.click(within(screen.getByTestId('invoice-box')).getByRole('button', { name: 'Bezárás' }));
		await user.click(screen.getByTestId('invoice-open'));
		expect(value(screen.getByTestId('invoice-name'))).toBe('Példa Kft.');
		expect(value(screen.getByTestId('invoice-tax'))).toBe('12345678-2-42');
		expect(value(screen.getByTestId('invoice-address'))).toBe('Fő utca 1.');
	});

	it('the lines show the variant whose name repeats the product', async () => {
		backend();
		fillCart([{ name: 'iPhone 14 - iPhone 14 128GB', price: 300000 }]);
		await openCheckout();
		expect(screen.getByText('iPhone 14 128GB')).toBeTruthy();
	});
});
