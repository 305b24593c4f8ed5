import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';

vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn() }));

import CatalogHitModal from '../lib/sale/CatalogHitModal.svelte';
import LoyaltyPanel from '../lib/sale/LoyaltyPanel.svelte';
import { computeTotals } from '$lib/sales/totals';
import { loyalty } from '$lib/stores/loyalty';

afterEach(() => {
	cleanup();
	removeBridge();
});

describe('sale screen: the new product price typed from the central catalog', () => {
	const hit = { barcode: '5999999999999', name: 'Üvegfólia', source: 'Katalógus' };

	it.each([
		['a whole price saves', '2990', true, null],
		['an emptied field does not', null, false, null],
		['a fraction does not, and says why', '2990.5', false, 'Csak egész számot adjon meg.'],
		['a price of 0 does not', '0', false, null]
	])('%s', async (_case, typed, saves, message) => {
		const onSave = vi.fn();
		const user = userEvent.setup();
		render(CatalogHitModal, { hit, busy: false, price: null, onSave, onClose: vi.fn() });
		const field = screen.getByTestId('catalog-hit-price') as HTMLInputElement;
		await user.click(field);
		if (typed !== null) await user.paste(typed);
		await user.keyboard('{Enter}');
		expect(onSave).toHaveBeenCalledTimes(saves ? 1 : 0);
		expect((screen.getByTestId('catalog-hit-save') as HTMLButtonElement).disabled).toBe(!saves);
		expect(screen.queryByTestId('catalog-hit-price-error')?.textContent ?? null).toBe(message);
		expect(field.value).toBe(typed ?? '');
	});
});

describe('sale screen: points typed into the loyalty panel', () => {
	let balance = 2500;
	beforeEach(async () => {
		installBridge((name) => {
			switch (name) {
				case 'get_loyalty_account':
					return { id: 1, pid: 'a1', customer_id: 9, points_balance: balance, total_points_earned: 2500, total_points_redeemed: 0, tier: 'silver', created_at: '', updated_at: '' };
				case 'get_loyalty_transactions':
					return [];
			}
			return null;
		});
		loyalty.clear();
		await loyalty.setCustomer({ id: 9, pid: 'c9', name: 'Kiss Anna', email: null, phone: null, address: null, loyalty_number: '1', points_balance: 2500, tier: 'silver' });
	});

	it('whole points are taken; a fraction is refused with a message, not rounded', async () => {
		const totals = computeTotals(10000, get(loyalty).loyaltyAccount, 0, 0);
		const user = userEvent.setup();
		render(LoyaltyPanel, { totals, onDetach: vi.fn() });
		const field = screen.getByTestId('points-input') as HTMLInputElement;
		await user.clear(field);
		await user.paste('300');
		expect(get(loyalty).pointsToRedeem).toBe(300);
		expect(screen.queryByTestId('points-error')).toBeNull();
		await user.clear(field);
		await user.paste('12.5');
		expect(screen.getByTestId('points-error').textContent).toBe('Csak egész számot adjon meg.');
		expect(get(loyalty).pointsToRedeem).toBe(0);
	});

	describe('typed key by key', () => {
		beforeEach(async () => {
			balance = 60962;
			await loyalty.setCustomer({ id: 9, pid: 'c9', name: 'Kiss Anna', email: null, phone: null, address: null, loyalty_number: '1', points_balance: balance, tier: 'silver' });
		});
		afterEach(() => {
			balance = 2500;
		});

		it.each([
			['1,5', 0, 'Csak egész számot adjon meg.'],
			['5 000', 5000, null],
			['99999999', 0, 'A legnagyobb megadható érték: 60 962 pont.'],
			['abc', 0, 'Csak számot adjon meg.']
		])('"%s" redeems %d points', async (typed, points, message) => {
			const totals = computeTotals(1_000_000, get(loyalty).loyaltyAccount, 0, 0);
			expect(totals.maxRedeemable).toBe(60962);
			const user = userEvent.setup();
			render(LoyaltyPanel, { totals, onDetach: vi.fn() });
			const field = screen.getByTestId('points-input') as HTMLInputElement;
			await user.click(field);
			await user.keyboard(typed);
			expect(get(loyalty).pointsToRedeem).toBe(points);
			expect(screen.queryByTestId('points-error')?.textContent ?? null).toBe(message);
			// The field keeps what was typed, also after it is left.
			await user.tab();
			expect(field.value).toBe(typed);
		});

		it('"Max" puts what may be redeemed into the field and clears a refused entry', async () => {
			const totals = computeTotals(1_000_000, get(loyalty).loyaltyAccount, 0, 0);
			const user = userEvent.setup();
			render(LoyaltyPanel, { totals, onDetach: vi.fn() });
			const field = screen.getByTestId('points-input') as HTMLInputElement;
			await user.click(field);
			await user.keyboard('99999999');
			await user.click(screen.getByTestId('points-max'));
			expect(get(loyalty).pointsToRedeem).toBe(60962);
			expect(field.value).toBe('60962');
			expect(screen.queryByTestId('points-error')).toBeNull();
		});
	});
});
