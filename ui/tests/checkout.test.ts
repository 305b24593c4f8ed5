import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
	CHARGE_NOT_KEPT,
	CLOSED_TILL_ALERT,
	PENDING_BLOCKS_PAYMENT,
	dismissPendingCharge,
	isPayDisabled,
	loadPendingCharge,
	paymentRunning,
	pendingCharge,
	recordPendingSale,
	reloadPendingCharge,
	retryRedemption,
	parseReceived,
	paySale,
	pressBackspace,
	pressBanknote,
	pressDigit,
	pressDoubleZero,
	type PayDeps,
	type PayInput
} from '$lib/sales/checkout';
import { AnswerLostError, type HouseAccountVerification } from '$lib/services/houseAccount';
import { cart } from '$lib/stores/cart';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';

describe('cash entry', () => {
	it.each([
		['digit on "0" replaces it', pressDigit('0', '7'), '7'],
		['digit on empty replaces it', pressDigit('', '3'), '3'],
		['digit appends', pressDigit('12', '5'), '125'],
		['a tenth digit is ignored', pressDigit('123456789', '1'), '123456789'],
		['"00" on "0" does nothing', pressDoubleZero('0'), '0'],
		['"00" appends', pressDoubleZero('5'), '500'],
		['"00" needs room for both', pressDoubleZero('12345678'), '12345678'],
		['backspace drops one', pressBackspace('125'), '12'],
		['backspace on one character gives "0"', pressBackspace('7'), '0'],
		['a note on "0" replaces it in add mode', pressBanknote('0', 5000, 'add'), '5000'],
		['a note adds in add mode', pressBanknote('1500', 5000, 'add'), '6500'],
		['a note sets in set mode', pressBanknote('1500', 2000, 'set'), '2000'],
		// What a number field really holds once typed into: a number, or null when emptied.
		['a digit after a typed number', pressDigit(5000, '1'), '50001'],
		['a digit on an emptied field', pressDigit(null, '4'), '4'],
		['"00" after a typed number', pressDoubleZero(50), '5000'],
		['backspace on a typed number', pressBackspace(5000), '500'],
		['backspace on an emptied field', pressBackspace(null), '0'],
		['a note adds to a typed number', pressBanknote(1500, 5000, 'add'), '6500'],
		['a note on an emptied field', pressBanknote(null, 1000, 'add'), '1000']
	])('%s', (_name, actual, expected) => {
		expect(actual).toBe(expected);
	});

	it.each([
		['', 0],
		['  ', 0],
		['abc', 0],
		['1250', 1250],
		[5000, 5000],
		[null, 0],
		// Money is whole forints: a fraction is not taken (the screen says why).
		['12.5', 0]
	])('received %j counts as %s', (text, value) => {
		expect(parseReceived(text)).toBe(value);
	});
});

const account = (over: Partial<HouseAccountVerification> = {}): HouseAccountVerification => ({
	valid: true,
	requires_pin: true,
	pin_valid: true,
	account_number: 'HA-1001',
	account_name: 'Kovács Kft. belső számla',
	available_credit: 50000,
	...over
});

describe('pay button', () => {
	const base = { processing: false, received: 0, payable: 1000, account: null };
	it.each([
		['cash with too little', { ...base, method: 'cash', received: 990 }, true],
		['cash with an empty field', { ...base, method: 'cash' }, true],
		['cash paid exactly', { ...base, method: 'cash', received: 1000 }, false],
		['cash of a zero payable at "0"', { ...base, method: 'cash', payable: 0 }, false],
		['card', { ...base, method: 'card' }, false],
		['szep', { ...base, method: 'szep_card' }, false],
		['while processing', { ...base, method: 'card', processing: true }, true],
		['house account unverified', { ...base, method: 'internal_account' }, true],
		['house account invalid', { ...base, method: 'internal_account', account: account({ valid: false }) }, true],
		[
			'house account without its PIN',
			{ ...base, method: 'internal_account', account: account({ pin_valid: undefined }) },
			true
		],
		[
			'house account short of credit',
			{ ...base, method: 'internal_account', account: account({ available_credit: 999 }) },
			true
		],
		['house account ready', { ...base, method: 'internal_account', account: account() }, false],
		[
			'house account without a PIN rule',
			{ ...base, method: 'internal_account', account: account({ requires_pin: false, pin_valid: undefined }) },
			false
		]
	])('%s', (_name, state, disabled) => {
		expect(isPayDisabled(state)).toBe(disabled);
	});
});

const line = { product_id: 7, variant_id: 70, product_name: 'Tok', quantity: 2, unit_price: 2495, total_price: 4990 };

function input(over: Partial<PayInput> = {}): PayInput {
	return {
		method: 'cash',
		lines: [line],
		customerId: null,
		customerName: '',
		subtotal: 4990,
		discountedSubtotal: 4990,
		taxAmount: 1061,
		total: 4990,
		payable: 4990,
		change: 10,
		roundingDiff: 0,
		tierLabel: '',
		tierDiscountPercent: 0,
		tierDiscountAmount: 0,
		pointsToRedeem: 0,
		maxRedeemable: 0,
		pointsDiscount: 0,
		account: null,
		accountPin: null,
		szepIssuer: 'OTP',
		szepAuthorisation: '',
		...over
	};
}

function deps(over: Partial<PayDeps> = {}) {
	const d = {
		getActiveShift: vi.fn().mockResolvedValue({ id: 1, status: 'open' }),
		chargeAccount: vi.fn().mockResolvedValue({ ok: true }),
		createOrder: vi.fn().mockResolvedValue({ id: 42, pid: 'o-42', order_number: 'POS-42' }),
		earnPoints: vi.fn().mockResolvedValue({ ok: true, points: 0 }),
		loyaltyCustomerPid: vi.fn().mockReturnValue('cust-5'),
		redeemPoints: vi.fn().mockResolvedValue({}),
		clearCart: vi.fn(),
		clearLoyalty: vi.fn(),
		alert: vi.fn().mockResolvedValue(true),
		goto: vi.fn(),
		chime: vi.fn(),
		syncInBackground: vi.fn(),
		...over
	};
	return d;
}

describe('paying', () => {
	beforeEach(() => {
		dismissPendingCharge();
		localStorage.clear();
	});

	it('records a cash sale with the request the order command expects, then completes', async () => {
		const d = deps();
		const outcome = await paySale(input(), d);
		expect(d.createOrder).toHaveBeenCalledWith({
			customer_id: null,
			subtotal: 4990,
			tax_amount: 1061,
			total: 4990,
			payment_method: 'cash',
			items: [line]
		});
		expect(Object.keys(vi.mocked(d.createOrder).mock.calls[0][0])).toEqual([
			'customer_id',
			'subtotal',
			'tax_amount',
			'total',
			'payment_method',
			'items'
		]);
		expect(outcome.kind).toBe('completed');
		expect(d.clearCart).toHaveBeenCalled();
		expect(d.chime).toHaveBeenCalledWith('cash');
		expect(d.syncInBackground).toHaveBeenCalled();
		expect(d.earnPoints).not.toHaveBeenCalled();
	});

	it('a payment that breaks off with an error lets the next one start', async () => {
		const broken = deps({
			chime: vi.fn(() => {
				throw new Error('no sound device');
			})
		});
		await expect(paySale(input(), broken)).rejects.toThrow('no sound device');
		expect(get(paymentRunning)).toBe(false);
		const d = deps();
		expect((await paySale(input(), d)).kind).toBe('completed');
		expect(d.createOrder).toHaveBeenCalledTimes(1);
	});

	it('a closed till stops before anything is charged or recorded', async () => {
		const d = deps({ getActiveShift: vi.fn().mockResolvedValue(null) });
		const outcome = await paySale(input({ method: 'internal_account', account: account() }), d);
		expect(outcome.kind).toBe('stopped');
		expect(d.alert).toHaveBeenCalledWith(CLOSED_TILL_ALERT);
		expect(d.goto).toHaveBeenCalledWith('/register');
		expect(d.chargeAccount).not.toHaveBeenCalled();
		expect(d.createOrder).not.toHaveBeenCalled();
	});

	it('a failed shift query does not stop the payment', async () => {
		const d = deps({ getActiveShift: vi.fn().mockRejectedValue('db busy') });
		expect((await paySale(input(), d)).kind).toBe('completed');
	});

	it('charges the account number of the verification, with the PIN kept, before the order', async () => {
		const calls: string[] = [];
		const d = deps({
			chargeAccount: vi.fn(async () => void calls.push('charge')),
			createOrder: vi.fn(async () => {
				calls.push('order');
				return { id: 1, pid: 'p', order_number: 'POS-1' };
			})
		});
		await paySale(input({ method: 'internal_account', account: account(), accountPin: ' 1234 ', payable: 4990 }), d);
		expect(calls).toEqual(['charge', 'order']);
		expect(d.chargeAccount).toHaveBeenCalledWith('HA-1001', 4990, '1234', {
			channel: 'pos',
			note: 'POS vásárlás - 1 tétel'
		});
	});

	it('a house account short of credit is refused with an alert', async () => {
		const d = deps();
		const outcome = await paySale(
			input({ method: 'internal_account', account: account({ available_credit: 100 }) }),
			d
		);
		expect(outcome.kind).toBe('stopped');
		expect(vi.mocked(d.alert).mock.calls[0][0]).toMatch(/^Nincs elegendő fedezet a belső számlán!/);
		expect(d.chargeAccount).not.toHaveBeenCalled();
	});

	it('a failed order after a charge: no second payment, the order is recorded once from the kept copy', async () => {
		const createOrder = vi
			.fn()
			.mockRejectedValueOnce('database is locked')
			.mockResolvedValueOnce({ id: 9, pid: 'o-9', order_number: 'POS-9' });
		const d = deps({ createOrder });
		const sale = input({ method: 'internal_account', account: account(), accountPin: '1234' });

		const first = await paySale(sale, d);
		expect(first.kind).toBe('failed');
		expect(vi.mocked(d.alert).mock.calls[0][0]).toContain('database is locked');
		expect(vi.mocked(d.alert).mock.calls[0][0]).toMatch(/4\s?990\sFt terhelése már megtörtént/);
		expect(d.clearCart).not.toHaveBeenCalled();
		expect(get(pendingCharge)).toMatchObject({ status: 'taken', accountNumber: 'HA-1001', amount: 4990 });

		// Any payment of this cart, or another, by any method, is refused while the charge waits.
		for (const again of [sale, input({ method: 'card' }), input({ method: 'internal_account', account: account(), payable: 2000 })]) {
			expect((await paySale(again, d)).kind).toBe('stopped');
		}
		expect(vi.mocked(d.alert).mock.calls.slice(1).map((c) => c[0])).toEqual([
			PENDING_BLOCKS_PAYMENT,
			PENDING_BLOCKS_PAYMENT,
			PENDING_BLOCKS_PAYMENT
		]);

		const recorded = await recordPendingSale(d);
		expect(recorded.kind).toBe('completed');
		expect(d.chargeAccount).toHaveBeenCalledTimes(1);
		expect(createOrder).toHaveBeenCalledTimes(2);
		expect(createOrder.mock.calls[1][0]).toEqual(createOrder.mock.calls[0][0]);
		expect(get(pendingCharge)).toBeNull();
		expect(localStorage.getItem('pos_checkout_pending_charge')).toBeNull();
	});

	it('an emptied cart keeps the charge: only recording or a dismissal ends it', async () => {
		const d = deps({ createOrder: vi.fn().mockRejectedValue('hiba') });
		await paySale(input({ method: 'internal_account', account: account() }), d);
		cart.addItem({ product_id: 1, variant_id: null, product_name: 'x', quantity: 1, unit_price: 1 });
		cart.clear();
		expect(get(pendingCharge)?.status).toBe('taken');
		dismissPendingCharge();
		expect(get(pendingCharge)).toBeNull();
		expect((await paySale(input(), deps())).kind).toBe('completed');
	});

	it('the charge and its cart survive a restart, found again from storage', async () => {
		const d = deps({ createOrder: vi.fn().mockRejectedValue('hiba') });
		await paySale(input({ method: 'internal_account', account: account(), accountPin: '1234' }), d);
		const stored = JSON.parse(localStorage.getItem('pos_checkout_pending_charge') ?? 'null');
		expect(stored).toMatchObject({ status: 'taken', amount: 4990, input: { lines: [line], accountPin: null } });

		pendingCharge.set(null); // the window is gone...
		reloadPendingCharge(); // ...and a new one reads the storage
		expect(get(pendingCharge)).toMatchObject({ status: 'taken', accountNumber: 'HA-1001' });
		const after = deps();
		expect((await paySale(input({ method: 'internal_account', account: account() }), after)).kind).toBe('stopped');
		const recorded = await recordPendingSale(after);
		expect(recorded.kind === 'completed' && recorded.sale.lines).toEqual([line]);
		expect(after.chargeAccount).not.toHaveBeenCalled();
	});

	it('in the desktop window the charge is in the database before its request leaves, and a restart trusts that copy', async () => {
		// A settings table behind a fake shell, as the backend keeps it.
		const settings = new Map<string, string>();
		const saved: string[] = [];
		installBridge((name, args) => {
			if (name === 'save_setting') {
				settings.set(String(args.key), String(args.value));
				saved.push(String(args.value));
				return null;
			}
			if (name === 'get_setting') return settings.get(String(args.key)) ?? null;
			throw `unexpected ${name}`;
		});
		try {
			const d = deps({
				chargeAccount: vi.fn(async () => {
					// When the request leaves, the database already holds the charge.
					expect(JSON.parse(settings.get('pos_checkout_pending_charge') ?? 'null')).toMatchObject({ status: 'sending', amount: 4990 });
					return { ok: true };
				}),
				createOrder: vi.fn().mockRejectedValue('hiba')
			});
			await paySale(input({ method: 'internal_account', account: account(), accountPin: '1234' }), d);
			expect(d.chargeAccount).toHaveBeenCalledTimes(1);
			expect(saved.every((text) => !text.includes('1234'))).toBe(true);

			// The program was killed before the page's storage reached the disk.
			localStorage.clear();
			pendingCharge.set(null);
			await loadPendingCharge();
			expect(get(pendingCharge)).toMatchObject({ status: 'taken', accountNumber: 'HA-1001', amount: 4990 });

			// Recorded: the database forgets it, and so does a restart with a stale page copy.
			await recordPendingSale(deps());
			expect(settings.get('pos_checkout_pending_charge')).toBe('');
			localStorage.setItem('pos_checkout_pending_charge', saved[0]);
			reloadPendingCharge();
			await loadPendingCharge();
			expect(get(pendingCharge)).toBeNull();
		} finally {
			removeBridge();
		}
	});

	it('a charge whose record the database refuses never leaves, and the cashier hears nothing was charged', async () => {
		// The data folder is full, or another writer holds pos.db past the busy time.
		const invoke = installBridge((name) => {
			if (name === 'save_setting') throw 'database or disk is full';
			if (name === 'get_setting') return null;
			throw `unexpected ${name}`;
		});
		try {
			const d = deps();
			const outcome = await paySale(input({ method: 'internal_account', account: account(), accountPin: '1234' }), d);
			expect(outcome).toEqual({ kind: 'failed', message: CHARGE_NOT_KEPT });
			expect(d.chargeAccount).not.toHaveBeenCalled();
			expect(d.createOrder).not.toHaveBeenCalled();
			expect(d.alert).toHaveBeenCalledWith(CHARGE_NOT_KEPT);
			expect(CHARGE_NOT_KEPT).toContain('a belső számlát nem terheltük meg');
			expect(CHARGE_NOT_KEPT).not.toContain('nem terheli meg újra');
			// Nothing is left that would block the next sale or claim a charge.
			expect(get(pendingCharge)).toBeNull();
			expect(localStorage.getItem('pos_checkout_pending_charge')).toBeNull();
			expect(invoke.mock.calls.filter(([name]) => name === 'save_setting').length).toBeGreaterThan(0);

			// Once the database takes writes again, the same sale is charged once.
			removeBridge();
			installBridge((name) => (name === 'save_setting' || name === 'get_setting' ? null : `unexpected ${name}`));
			const again = deps();
			expect((await paySale(input({ method: 'internal_account', account: account() }), again)).kind).toBe('completed');
			expect(again.chargeAccount).toHaveBeenCalledTimes(1);
		} finally {
			removeBridge();
		}
	});

	it('a window closed while the charge was out comes back as possibly taken', () => {
		localStorage.setItem(
			'pos_checkout_pending_charge',
			JSON.stringify({ status: 'sending', accountNumber: 'HA-1', accountName: 'V', amount: 10, since: '', input: input(), error: '' })
		);
		reloadPendingCharge();
		expect(get(pendingCharge)?.status).toBe('unknown');
	});

	it('a lost answer counts as possibly taken: the till does not charge again on its own', async () => {
		const d = deps({ chargeAccount: vi.fn().mockRejectedValue(new AnswerLostError('A háttériroda nem válaszolt időben.')) });
		const sale = input({ method: 'internal_account', account: account() });
		const outcome = await paySale(sale, d);
		expect(outcome.kind).toBe('failed');
		expect(d.createOrder).not.toHaveBeenCalled();
		expect(get(pendingCharge)).toMatchObject({ status: 'unknown', amount: 4990 });
		expect(vi.mocked(d.alert).mock.calls[0][0]).toContain('Ellenőrizze a háttérirodában, mielőtt újra terhelne!');
		expect((await paySale(sale, d)).kind).toBe('stopped');
		expect(d.chargeAccount).toHaveBeenCalledTimes(1);
	});

	it('a refused charge took nothing: nothing is kept and the cashier may pay again', async () => {
		const d = deps({ chargeAccount: vi.fn().mockRejectedValueOnce(new Error('Nincs fedezet')) });
		const sale = input({ method: 'internal_account', account: account() });
		expect((await paySale(sale, d)).kind).toBe('failed');
		expect(get(pendingCharge)).toBeNull();
		expect((await paySale(sale, d)).kind).toBe('completed');
		expect(d.chargeAccount).toHaveBeenCalledTimes(2);
	});

	it('a second payment while one runs does nothing; the running one pays its own copy of the cart', async () => {
		let answer: (value: unknown) => void = () => {};
		const d = deps({ chargeAccount: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
		const lines = [{ ...line }];
		const running = paySale(input({ method: 'internal_account', account: account(), lines }), d);
		lines[0].quantity = 5; // the cart changes behind the payment
		expect((await paySale(input({ method: 'card' }), d)).kind).toBe('stopped');
		await vi.waitFor(() => expect(d.chargeAccount).toHaveBeenCalled());
		answer({ ok: true });
		expect((await running).kind).toBe('completed');
		expect(d.createOrder).toHaveBeenCalledTimes(1);
		expect(vi.mocked(d.createOrder).mock.calls[0][0].items).toEqual([line]);
	});

	it('a failed earn or redeem after the order still completes, once, with the failure shown', async () => {
		const d = deps({
			earnPoints: vi.fn().mockResolvedValue({ ok: false, error: 'loyalty down' }),
			redeemPoints: vi.fn().mockRejectedValue('Nincs elég pont')
		});
		const outcome = await paySale(
			input({ customerId: 5, customerPid: 'cust-5', customerName: 'Teszt Elek', pointsToRedeem: 100, maxRedeemable: 80, pointsDiscount: 80 }),
			d
		);
		expect(outcome.kind).toBe('completed');
		expect(d.createOrder).toHaveBeenCalledTimes(1);
		expect(d.redeemPoints).toHaveBeenCalledWith(80);
		expect(d.alert).not.toHaveBeenCalled();
		if (outcome.kind !== 'completed') return;
		expect(outcome.sale.loyaltyError).toContain('loyalty down');
		expect(outcome.sale.loyaltyError).toContain('Nincs elég pont');
		expect(outcome.sale.redeemedText).toBe('');
		expect(outcome.sale.pointsRedeemed).toBe(0);
		expect(outcome.sale.pointsUnredeemed).toBe(80);
		expect(outcome.sale.customerName).toBe('Teszt Elek');
		expect(d.clearCart).toHaveBeenCalled();
		expect(d.clearLoyalty).toHaveBeenCalled();
	});

	it('books earned and redeemed points for a customer and keeps their texts', async () => {
		const d = deps({ earnPoints: vi.fn().mockResolvedValue({ ok: true, points: 49 }) });
		const outcome = await paySale(input({ customerId: 5, customerPid: 'cust-5', pointsToRedeem: 30.7, maxRedeemable: 80 }), d);
		expect(d.earnPoints).toHaveBeenCalledWith(42, 4990);
		expect(d.redeemPoints).toHaveBeenCalledWith(30);
		expect(outcome.kind === 'completed' && outcome.sale.earnedText).toBe('+49 pont jóváírva');
		expect(outcome.kind === 'completed' && outcome.sale.redeemedText).toBe('-30 pont beváltva');
	});

	it('a sale without a customer neither earns nor redeems', async () => {
		const d = deps();
		await paySale(input({ pointsToRedeem: 50, maxRedeemable: 50 }), d);
		expect(d.earnPoints).not.toHaveBeenCalled();
		expect(d.redeemPoints).not.toHaveBeenCalled();
	});

	it('a closed-till error from the order command leads to the register', async () => {
		const d = deps({ createOrder: vi.fn().mockRejectedValue('Nincs aktív nyitott kasszaműszak! A kassza zárva van.') });
		const outcome = await paySale(input(), d);
		expect(outcome.kind).toBe('failed');
		expect(d.goto).toHaveBeenCalledWith('/register');
	});

	it('keeps the figures of the moment of payment, SZÉP details included', async () => {
		const outcome = await paySale(
			input({ method: 'szep_card', payable: 4990.4, szepIssuer: 'KH', szepAuthorisation: ' 849201 ', roundingDiff: 3 }),
			deps()
		);
		if (outcome.kind !== 'completed') throw new Error('not completed');
		expect(outcome.sale.payable).toBe(4990.4);
		expect(outcome.sale.roundingDiff).toBe(0);
		expect(outcome.sale.szep).toEqual({ issuer: 'KH', authorisation: '849201' });
		expect(outcome.sale.lines).toEqual([line]);
	});
});

describe('a redemption retried after the sale', () => {
	it('spends the points owed and names them; a failed retry keeps them owed', async () => {
		const d = deps({ redeemPoints: vi.fn().mockRejectedValue('Nincs kapcsolat') });
		const outcome = await paySale(
			input({ customerId: 5, customerPid: 'cust-5', pointsToRedeem: 80, maxRedeemable: 80, pointsDiscount: 80 }),
			d
		);
		if (outcome.kind !== 'completed') throw new Error('not completed');
		const redeem = vi.fn().mockRejectedValueOnce('még mindig nem').mockResolvedValueOnce({});
		await expect(retryRedemption(outcome.sale, redeem)).rejects.toBe('még mindig nem');
		const done = await retryRedemption(outcome.sale, redeem);
		expect(redeem).toHaveBeenLastCalledWith('cust-5', 80);
		expect(done).toMatchObject({ pointsRedeemed: 80, pointsUnredeemed: 0, redeemedText: '-80 pont beváltva' });
		expect(done.loyaltyError).not.toContain('pontbeváltás');
	});
});
