import { get } from 'svelte/store';
import type { LoyaltyAccount } from '$lib/api';
import { activeVatRate, vatOf } from '$lib/services/vat';
import { currentLoyaltyConfig, fallbackTierDiscount } from '$lib/stores/loyalty';

export interface CartTotals {
	tierDiscountPercent: number;
	tierDiscountAmount: number;
	discountedSubtotal: number;
	taxAmount: number;
	totalBeforePoints: number;
	maxRedeemable: number;
	pointsDiscount: number;
	total: number;
}

/**
 * The figures of a sale from its gross subtotal. The tier discount is taken in
 * whole forints (halves up), so that a card or house-account payable never
 * carries a fraction. The VAT is that of what the customer pays after every
 * discount (tier and points), in whole forints: the checkout, the order's
 * tax_amount and the invoice all show this one figure.
 */
export function computeTotals(
	subtotal: number,
	account: LoyaltyAccount | null | undefined,
	pointsToRedeem: number,
	vatRate?: number
): CartTotals {
	const config = currentLoyaltyConfig();

	let tierDiscountPercent = 0;
	if (account) {
		const configured = (config.tiers ?? []).find((tier) => tier.name === account.tier);
		tierDiscountPercent = configured
			? Number(configured.discount_percent) || 0
			: fallbackTierDiscount(account.tier);
	}
	// Multiplying first keeps an exact half (5 % of 4 990) exact before it is rounded up.
	const tierDiscountAmount = Math.floor((tierDiscountPercent * subtotal) / 100 + 0.5);
	const discountedSubtotal = subtotal - tierDiscountAmount;

	const rate = vatRate ?? get(activeVatRate);
	const totalBeforePoints = discountedSubtotal;

	const balance = account?.points_balance || 0;
	const pointValue = config.point_redemption_value || 1;
	const maxCurrency = Math.floor(totalBeforePoints * (config.max_redemption_percent / 100));
	const maxRedeemable = Math.min(balance, Math.floor(maxCurrency / pointValue));
	const pointsDiscount = Math.max(0, Math.min(pointsToRedeem, maxRedeemable)) * pointValue;
	const total = Math.max(0, totalBeforePoints - pointsDiscount);
	const taxAmount = vatOf(total, rate);

	return {
		tierDiscountPercent,
		tierDiscountAmount,
		discountedSubtotal,
		taxAmount,
		totalBeforePoints,
		maxRedeemable,
		pointsDiscount,
		total
	};
}
