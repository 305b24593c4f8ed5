import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge, type InvokeImpl } from './bridge';
import type { Customer, LoyaltyAccount } from '$lib/api';
import * as loyaltyModule from '$lib/stores/loyalty';

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => removeBridge());

const customer = (id: number, name = `Vevő ${id}`): Customer => ({
	id,
	pid: `c${id}`,
	name,
	email: null,
	phone: '+3630111222' + id,
	address: null,
	loyalty_number: `VL${id}`,
	points_balance: 0,
	tier: 'bronze'
});

const account = (id: number, balance: number, earned = balance, tier = 'bronze'): LoyaltyAccount => ({
	id,
	pid: `a${id}`,
	customer_id: id,
	points_balance: balance,
	total_points_earned: earned,
	total_points_redeemed: 0,
	tier,
	created_at: '2026-01-01T00:00:00+00:00',
	updated_at: '2026-01-01T00:00:00+00:00'
});

const history = (pid: string) => [{ pid: `t-${pid}`, type: 'earn', points: 10 }];

/** A backend with one loyalty account per customer pid; `overrides` answer first. */
function backend(accounts: Record<string, LoyaltyAccount | null>, overrides: InvokeImpl = () => undefined) {
	return installBridge((name, args, options) => {
		const answer = overrides(name, args, options);
		if (answer !== undefined) return answer;
		const pid = String(args.customerPid ?? '');
		switch (name) {
			case 'get_loyalty_config':
			case 'sync_loyalty_config':
				return null;
			case 'get_loyalty_account':
				return accounts[pid] ?? null;
			case 'get_loyalty_transactions':
				return history(pid);
		}
		throw `unexpected ${name}`;
	});
}

/** The store with no customer and the built-in rules, as at start-up. */
async function fresh() {
	loyaltyModule.loyalty.clear();
	loyaltyModule.resetLoyaltyConfig();
	return loyaltyModule;
}

describe('loyalty store: choosing a customer', () => {
	it('setCustomer loads account and history; the same customer keeps the chosen points', async () => {
		backend({ c1: account(1, 500) });
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		loyalty.setPointsToRedeem(120);
		await loyalty.setCustomer(customer(1));
		expect(get(loyalty)).toEqual({
			currentCustomer: customer(1),
			loyaltyAccount: account(1, 500),
			isLoading: false,
			lastPointsEarned: 0,
			transactions: history('c1'),
			pointsToRedeem: 120
		});
	});

	it('another customer never inherits the points chosen for the one before', async () => {
		backend({ c1: account(1, 500), c2: account(2, 900) });
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		loyalty.setPointsToRedeem(120);
		const choosing = loyalty.setCustomer(customer(2));
		expect(get(loyalty).pointsToRedeem).toBe(0);
		await choosing;
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(2), pointsToRedeem: 0 });
	});

	it('a customer without account has no history call; a failed load still selects the customer', async () => {
		const invoke = backend({}, (name, args) =>
			name === 'get_loyalty_account' && args.customerPid === 'c3' ? Promise.reject('locked') : undefined
		);
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(2));
		expect(invoke.mock.calls.map((c) => c[0])).not.toContain('get_loyalty_transactions');
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(2), loyaltyAccount: null, transactions: [] });
		await loyalty.setCustomer(customer(3));
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(3), loyaltyAccount: null, transactions: [], isLoading: false });
	});

	it('lookupCustomer selects a hit, clears on no hit, and keeps the state when it fails', async () => {
		let hit: Customer | null | 'fail' = customer(1);
		backend({ c1: account(1, 50) }, (name) => {
			if (name !== 'lookup_customer') return undefined;
			if (hit === 'fail') throw 'locked';
			return hit;
		});
		const { loyalty } = await fresh();
		loyalty.setPointsToRedeem(10);
		await loyalty.lookupCustomer('VL1');
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(1), loyaltyAccount: account(1, 50), pointsToRedeem: 0 });
		hit = 'fail';
		await loyalty.lookupCustomer('x');
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(1), isLoading: false });
		hit = null;
		await loyalty.lookupCustomer('nobody');
		expect(get(loyalty)).toMatchObject({ currentCustomer: null, loyaltyAccount: null, transactions: [] });
	});

	it('loadByCustomerId selects by id and leaves everything when there is none', async () => {
		backend({ c4: account(4, 70) }, (name, args) =>
			name === 'get_customer_by_id' ? (args.customerId === 4 ? customer(4) : null) : undefined
		);
		const { loyalty } = await fresh();
		await loyalty.loadByCustomerId(99);
		expect(get(loyalty).currentCustomer).toBeNull();
		await loyalty.loadByCustomerId(4);
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(4), loyaltyAccount: account(4, 70), transactions: history('c4') });
	});

	it('registerCustomer selects the new customer and throws the backend text on', async () => {
		let fail = false;
		backend({}, (name) => {
			if (name !== 'register_loyalty_customer') return undefined;
			if (fail) throw 'Ez a telefonszám már regisztrálva van';
			return { customer: customer(5, 'Új Vevő'), account: account(5, 0) };
		});
		const { loyalty } = await fresh();
		const result = await loyalty.registerCustomer('Új Vevő', '+36301112225', '');
		expect(result.customer.id).toBe(5);
		expect(get(loyalty)).toMatchObject({ currentCustomer: customer(5, 'Új Vevő'), loyaltyAccount: account(5, 0), transactions: history('c5') });
		fail = true;
		await expect(loyalty.registerCustomer('X', '1', '')).rejects.toBe('Ez a telefonszám már regisztrálva van');
		expect(get(loyalty).isLoading).toBe(false);
	});
});

describe('loyalty store: earning and redeeming', () => {
	it('earning without a customer calls nothing', async () => {
		const invoke = backend({});
		const { loyalty } = await fresh();
		invoke.mockClear();
		await loyalty.earnPoints(7, 1999);
		expect(invoke).not.toHaveBeenCalled();
		expect(get(loyalty).lastPointsEarned).toBe(0);
	});

	it('the credited points are what the account gained', async () => {
		let booked = 199;
		backend({ c1: account(1, 100) }, (name) =>
			name === 'earn_loyalty_points' ? account(1, 100 + booked, 100 + booked) : undefined
		);
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		await loyalty.earnPoints(7, 1999);
		expect(get(loyalty)).toMatchObject({ lastPointsEarned: 199, loyaltyAccount: account(1, 299, 299) });
		loyalty.clearLastPointsEarned();
		expect(get(loyalty).lastPointsEarned).toBe(0);
		// The programme is switched off in the backend: the account comes back as it was.
		booked = 0;
		await loyalty.setCustomer(customer(1));
		await loyalty.earnPoints(8, 1999);
		expect(get(loyalty)).toMatchObject({ lastPointsEarned: 0, loyaltyAccount: account(1, 100, 100) });
	});

	it('a first earn on a new account counts what the history books for the order', async () => {
		backend({}, (name) => {
			if (name === 'earn_loyalty_points') return account(6, 199, 199);
			if (name === 'get_loyalty_transactions') return [{ pid: 't1', type: 'earn', points: 199, order_id: 9 }];
		});
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(6));
		await expect(loyalty.earnPoints(9, 1999)).resolves.toEqual({ ok: true, points: 199 });
		expect(get(loyalty)).toMatchObject({ lastPointsEarned: 199, loyaltyAccount: account(6, 199, 199) });
	});

	it.each([
		// The store held no account (its load failed); the programme is off in the
		// backend, so the order booked nothing although the account has earned before.
		['nothing booked for this order', [{ pid: 't0', type: 'earn', points: 500, order_id: 3 }], 0],
		['the history cannot be read', new Error('locked'), 0]
	])('without the account held before, %s shows no points', async (_case, transactions, points) => {
		backend({}, (name) => {
			if (name === 'get_loyalty_account') return Promise.reject('busy');
			if (name === 'earn_loyalty_points') return account(6, 500, 500);
			if (name === 'get_loyalty_transactions')
				return transactions instanceof Error ? Promise.reject(transactions.message) : transactions;
		});
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(6));
		expect(get(loyalty).loyaltyAccount).toBeNull();
		await expect(loyalty.earnPoints(9, 1999)).resolves.toEqual({ ok: true, points });
		expect(get(loyalty).lastPointsEarned).toBe(points);
	});

	it('a failed earn is logged, changes nothing and is told to the caller', async () => {
		backend({ c1: account(1, 100) }, (name) => (name === 'earn_loyalty_points' ? Promise.reject('locked') : undefined));
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		const before = get(loyalty);
		await expect(loyalty.earnPoints(7, 1999)).resolves.toEqual({ ok: false, error: 'locked' });
		expect(get(loyalty)).toEqual(before);
		expect(console.error).toHaveBeenCalledWith('Failed to earn loyalty points:', 'locked');
	});

	it.each([0, -5])('redeeming %i points asks nothing', async (points) => {
		const invoke = backend({ c1: account(1, 100) });
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		invoke.mockClear();
		await expect(loyalty.redeemPoints(points)).resolves.toBeNull();
		expect(invoke).not.toHaveBeenCalled();
	});

	it('a redemption returns the new account and reloads the history', async () => {
		backend({ c1: account(1, 500) }, (name) => (name === 'redeem_loyalty_points' ? account(1, 400, 500) : undefined));
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		await expect(loyalty.redeemPoints(100)).resolves.toEqual(account(1, 400, 500));
		expect(get(loyalty)).toMatchObject({ loyaltyAccount: account(1, 400, 500), transactions: history('c1') });
	});

	it('a redemption that went through stays a success when only the history reload fails', async () => {
		let reads = 0;
		backend({ c1: account(1, 500) }, (name) => {
			if (name === 'redeem_loyalty_points') return account(1, 400, 500);
			if (name === 'get_loyalty_transactions' && ++reads > 1) throw 'locked';
			return undefined;
		});
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		await expect(loyalty.redeemPoints(100)).resolves.toEqual(account(1, 400, 500));
		expect(get(loyalty).loyaltyAccount).toEqual(account(1, 400, 500));
		expect(console.error).toHaveBeenCalledWith('Failed to load loyalty transactions:', 'locked');
	});

	it('a refused redemption is thrown on and keeps the account', async () => {
		backend({ c1: account(1, 50) }, (name) =>
			name === 'redeem_loyalty_points' ? Promise.reject('Nincs elegendő pont (egyenleg: 50)') : undefined
		);
		const { loyalty } = await fresh();
		await loyalty.setCustomer(customer(1));
		await expect(loyalty.redeemPoints(100)).rejects.toBe('Nincs elegendő pont (egyenleg: 50)');
		expect(get(loyalty).loyaltyAccount).toEqual(account(1, 50));
	});
});

describe('loyalty store: small operations', () => {
	it.each([
		[12.7, 12],
		[-3, 0],
		[Number.NaN, 0]
	])('setPointsToRedeem(%s) keeps %s', async (n, kept) => {
		backend({});
		const { loyalty } = await fresh();
		loyalty.setPointsToRedeem(n);
		expect(get(loyalty).pointsToRedeem).toBe(kept);
	});

	it('getDiscountPercent reads the fixed map; clear empties everything', async () => {
		backend({ c1: account(1, 0, 0, 'gold'), c2: account(2, 0, 0, 'diamond') });
		const { loyalty } = await fresh();
		expect(loyalty.getDiscountPercent()).toBe(0);
		await loyalty.setCustomer(customer(1));
		expect(loyalty.getDiscountPercent()).toBe(10);
		await loyalty.setCustomer(customer(2));
		expect(loyalty.getDiscountPercent()).toBe(0);
		loyalty.setPointsToRedeem(5);
		loyalty.clear();
		expect(get(loyalty)).toEqual({
			currentCustomer: null, loyaltyAccount: null, isLoading: false,
			lastPointsEarned: 0, transactions: [], pointsToRedeem: 0
		});
	});

	it('refreshTransactions reloads the history and only logs a failure', async () => {
		let fail = false;
		backend({ c1: account(1, 10) }, (name) => (name === 'get_loyalty_transactions' && fail ? Promise.reject('locked') : undefined));
		const { loyalty } = await fresh();
		await loyalty.refreshTransactions();
		await loyalty.setCustomer(customer(1));
		fail = true;
		await expect(loyalty.refreshTransactions()).resolves.toBeUndefined();
		expect(get(loyalty).transactions).toEqual(history('c1'));
		expect(console.error).toHaveBeenCalledWith('Failed to load loyalty transactions:', 'locked');
	});
});

describe('loyalty helpers', () => {
	it.each([
		[0, { current: 'bronze', next: 'silver', pointsToNext: 2000, progress: 0 }],
		[1000, { current: 'bronze', next: 'silver', pointsToNext: 1000, progress: 50 }],
		[3500, { current: 'silver', next: 'gold', pointsToNext: 1500, progress: 50 }],
		[12000, { current: 'platinum', next: null, pointsToNext: null, progress: 100 }]
	])('tierProgress(%i) with the built-in tiers', async (points, expected) => {
		backend({});
		const { tierProgress } = await fresh();
		expect(tierProgress(points)).toEqual(expected);
	});

	it('tierProgress follows configured tiers: ties, below the lowest, none at all', async () => {
		let tiers = [
			{ name: 'b', display_name: '', min_points: 100, discount_percent: 0 },
			{ name: 'a', display_name: '', min_points: 100, discount_percent: 0 },
			{ name: 'c', display_name: '', min_points: 300, discount_percent: 0 }
		];
		backend({}, (name) => (name === 'get_loyalty_config' ? { enabled: true, currency_per_point: 10, min_order_amount: 0, point_redemption_value: 1, max_redemption_percent: 50, min_redemption_points: 0, tiers } : undefined));
		const loyalty = await fresh();
		await loyalty.loadLoyaltyConfig();
		expect(loyalty.tierProgress(150)).toEqual({ current: 'a', next: 'c', pointsToNext: 150, progress: 25 });
		expect(loyalty.tierProgress(50)).toEqual({ current: 'b', next: 'a', pointsToNext: 50, progress: 100 });
		tiers = [];
		await loyalty.loadLoyaltyConfig();
		expect(loyalty.tierProgress(50)).toEqual({ current: 'bronze', next: null, pointsToNext: null, progress: 100 });
	});

	it('outside the desktop shell the built-in rules stay', async () => {
		removeBridge();
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const loyalty = await fresh();
		await loyalty.loadLoyaltyConfig();
		expect(loyalty.currentLoyaltyConfig()).toEqual(loyalty.BUILT_IN_LOYALTY_CONFIG);
	});

	it.each([
		['bronze', 'Bronz', '#CD7F32'],
		['silver', 'Ezüst', '#C0C0C0'],
		['gold', 'Arany', '#FFD700'],
		['platinum', 'Platina', '#E5E4E2'],
		['diamond', 'diamond', '#6B7280'],
		['constructor', 'constructor', '#6B7280']
	])('tier %s: name %s, colour %s', async (key, name, colour) => {
		const { tierName, tierColor } = await fresh();
		expect(tierName(key)).toBe(name);
		expect(tierColor(key)).toBe(colour);
	});

	it.each([
		['earn', 'Jóváírás'],
		['redeem', 'Beváltás'],
		['refund', 'Visszaküldés'],
		['refund_reversal', 'Pontlevonás'],
		['bonus', 'bonus']
	])('transactionTypeLabel(%s) is %s', async (type, label) => {
		const { transactionTypeLabel } = await fresh();
		expect(transactionTypeLabel(type)).toBe(label);
	});
});
