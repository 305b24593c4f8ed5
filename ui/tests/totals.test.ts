import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge, removeBridge } from './bridge';
import type { LoyaltyAccount, LoyaltyConfigDto } from '$lib/api';
import * as loyaltyModule from '$lib/stores/loyalty';
import { vatSettings } from '$lib/services/vat';

afterEach(() => removeBridge());

function account(tier: string, points_balance: number): LoyaltyAccount {
	return {
		id: 1,
		pid: 'a1',
		customer_id: 1,
		points_balance,
		total_points_earned: points_balance,
		total_points_redeemed: 0,
		tier,
		created_at: '',
		updated_at: ''
	};
}

/** The store with the given rules in force (as the backend would answer them). */
async function withRules(changes: Partial<LoyaltyConfigDto> | null) {
	loyaltyModule.resetLoyaltyConfig();
	let rules: LoyaltyConfigDto | null = null;
	installBridge((name) => (name === 'get_loyalty_config' ? rules : null));
	const loyalty = loyaltyModule;
	rules = changes ? { ...loyalty.BUILT_IN_LOYALTY_CONFIG, ...changes } : null;
	await loyalty.loadLoyaltyConfig();
	return loyalty;
}

const silverWithoutDiscount = [
	{ name: 'bronze', display_name: 'Bronz', min_points: 0, discount_percent: 0 },
	{ name: 'silver', display_name: 'Ezüst', min_points: 2000, discount_percent: 0 }
];

describe('computeTotals', () => {
	it.each([
		// case, rules, subtotal, account, points, rate, expected figures
		['no account, standard VAT', null, 10000, null, 0, 0.27,
			{ tierDiscountPercent: 0, tierDiscountAmount: 0, discountedSubtotal: 10000, taxAmount: 2126, totalBeforePoints: 10000, maxRedeemable: 0, pointsDiscount: 0, total: 10000 }],
		['VAT of 1270 is 270', null, 1270, null, 0, 0.27, { taxAmount: 270 }],
		['silver, points capped at half the sale, no VAT', null, 10000, account('silver', 8000), 6000, 0,
			{ tierDiscountPercent: 5, tierDiscountAmount: 500, discountedSubtotal: 9500, taxAmount: 0, totalBeforePoints: 9500, maxRedeemable: 4750, pointsDiscount: 4750, total: 4750 }],
		['points worth 2 forints each', { point_redemption_value: 2 }, 999, account('bronze', 1000), 1000, 0,
			{ maxRedeemable: 249, pointsDiscount: 498, total: 501 }],
		['a tier discount is whole forints, a half rounded up', null, 4990, account('silver', 0), 0, 0,
			{ tierDiscountAmount: 250, discountedSubtotal: 4740, total: 4740 }],
		['a gold discount of 99.9 becomes 100', null, 999, account('gold', 0), 0, 0,
			{ tierDiscountAmount: 100, discountedSubtotal: 899 }],
		['platinum on 4 990 (748.5) rounds up', null, 4990, account('platinum', 0), 0, 0,
			{ tierDiscountAmount: 749, discountedSubtotal: 4241 }],
		// The VAT is that of what the customer pays after tier and points, whole forints.
		['VAT is taken from what is paid after points', null, 12700, account('silver', 100000), 1000, 0.27,
			{ discountedSubtotal: 12065, taxAmount: 11065 - 8713, pointsDiscount: 1000, total: 11065 }],
		['4 990 with silver and 1 000 points: one VAT figure, 795', null, 4990, account('silver', 1000), 1000, 0.27,
			{ tierDiscountAmount: 250, discountedSubtotal: 4740, pointsDiscount: 1000, total: 3740, taxAmount: 795 }],
		['a tier missing from the rules uses the fixed map', { tiers: [{ name: 'bronze', display_name: 'Bronz', min_points: 0, discount_percent: 0 }] }, 10000, account('silver', 0), 0, 0,
			{ tierDiscountPercent: 5, tierDiscountAmount: 500 }],
		['a tier unknown to both gives nothing', null, 10000, account('diamond', 0), 0, 0,
			{ tierDiscountPercent: 0, tierDiscountAmount: 0 }],
		['a configured 0 % is not replaced by the fixed 5', { tiers: silverWithoutDiscount }, 10000, account('silver', 0), 0, 0,
			{ tierDiscountPercent: 0, tierDiscountAmount: 0 }],
		['a small balance is the cap', null, 10000, account('bronze', 30), 100, 0, { maxRedeemable: 30, pointsDiscount: 30, total: 9970 }],
		['a balance of 0 redeems nothing', null, 10000, account('bronze', 0), 100, 0, { maxRedeemable: 0, pointsDiscount: 0 }],
		['a point value of 0 counts 1 forint a point', { point_redemption_value: 0 }, 1000, account('bronze', 300), 300, 0,
			{ maxRedeemable: 300, pointsDiscount: 300, total: 700 }],
		['earning switched off does not stop redeeming', { enabled: false, min_redemption_points: 1000 }, 1000, account('bronze', 50), 50, 0,
			{ pointsDiscount: 50, total: 950 }],
		['an empty cart', null, 0, account('gold', 500), 100, 0.27,
			{ tierDiscountPercent: 10, tierDiscountAmount: 0, discountedSubtotal: 0, taxAmount: 0, totalBeforePoints: 0, maxRedeemable: 0, pointsDiscount: 0, total: 0 }]
	] as const)('%s', async (_case, rules, subtotal, acct, points, rate, expected) => {
		const { computeTotals } = await withRules(rules as Partial<LoyaltyConfigDto> | null);
		const totals = computeTotals(subtotal, acct as LoyaltyAccount | null, points, rate);
		expect(totals).toMatchObject(expected);
		expect(Object.keys(totals)).toEqual([
			'tierDiscountPercent', 'tierDiscountAmount', 'discountedSubtotal', 'taxAmount',
			'totalBeforePoints', 'maxRedeemable', 'pointsDiscount', 'total'
		]);
	});

	it('without a rate it follows the VAT mode of the till', async () => {
		const { computeTotals } = await withRules(null);
		vatSettings.set({ vatMode: 'aam', taxRate: 0 });
		expect(computeTotals(1270, null, 0).taxAmount).toBe(0);
		vatSettings.set({ vatMode: 'standard', taxRate: 27 });
		expect(computeTotals(1270, null, 0).taxAmount).toBe(270);
	});

	it('uses the built-in rules until the backend answers, then the answer', async () => {
		loyaltyModule.resetLoyaltyConfig();
		let answer!: (rules: LoyaltyConfigDto) => void;
		installBridge((name) =>
			name === 'sync_loyalty_config' ? new Promise((resolve) => (answer = resolve)) : null
		);
		const loyalty = loyaltyModule;
		const loading = loyalty.loadLoyaltyConfig();
		expect(loyalty.computeTotals(10000, account('gold', 0), 0, 0).tierDiscountAmount).toBe(1000);
		await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
		answer({
			...loyalty.BUILT_IN_LOYALTY_CONFIG,
			tiers: [{ name: 'gold', display_name: 'Arany', min_points: 0, discount_percent: 20 }]
		});
		await loading;
		expect(loyalty.computeTotals(10000, account('gold', 0), 0, 0).tierDiscountAmount).toBe(2000);
	});
});
