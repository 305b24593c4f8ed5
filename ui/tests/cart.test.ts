import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn() }));

import { scanBeep } from '$lib/services/sounds';
import { cart, cartItemCount, cartSubtotal, type NewCartItem } from '$lib/stores/cart';

const line = (product_id: number, variant_id: number | null, unit_price = 1000, quantity = 1): NewCartItem => ({
	product_id,
	variant_id,
	product_name: `Termék ${product_id}/${variant_id}`,
	quantity,
	unit_price
});

beforeEach(() => cart.clear());

describe('cart store', () => {
	it('adding a line beeps and computes its total', () => {
		cart.addItem(line(1, null, 1500, 2));
		expect(scanBeep).toHaveBeenCalledTimes(1);
		expect(get(cart).items).toEqual([
			{ product_id: 1, variant_id: null, product_name: 'Termék 1/null', quantity: 2, unit_price: 1500, total_price: 3000 }
		]);
	});

	it('the same product and variant twice is one line; another variant or none is another', () => {
		cart.addItem(line(1, 10));
		cart.addItem(line(1, 10));
		cart.addItem(line(1, 11));
		cart.addItem(line(1, null));
		cart.addItem(line(1, null));
		expect(get(cart).items.map((i) => [i.product_id, i.variant_id, i.quantity])).toEqual([
			[1, 10, 2],
			[1, 11, 1],
			[1, null, 2]
		]);
		expect(get(cartItemCount)).toBe(5);
	});

	it('a line added again at another price keeps its first price and name', () => {
		cart.addItem(line(1, null, 1000));
		cart.addItem({ ...line(1, null, 1200, 2), product_name: 'Más név' });
		expect(get(cart).items).toEqual([
			{ product_id: 1, variant_id: null, product_name: 'Termék 1/null', quantity: 3, unit_price: 1000, total_price: 3000 }
		]);
	});

	it('quantities change, lines go at 0 or on removal, and the derived figures follow', () => {
		cart.addItem(line(1, null, 1000));
		cart.addItem(line(2, null, 250));
		const seen: number[] = [];
		const stop = cartSubtotal.subscribe((v) => seen.push(v));
		cart.updateQuantity(1, 4);
		expect(get(cart).items[1]).toMatchObject({ quantity: 4, total_price: 1000 });
		cart.updateQuantity(0, 0);
		expect(get(cart).items.map((i) => i.product_id)).toEqual([2]);
		cart.updateQuantity(0, -1);
		expect(get(cart).items).toEqual([]);
		cart.addItem(line(3, null, 10));
		cart.removeItem(0);
		cart.removeItem(5);
		stop();
		expect(seen).toEqual([1250, 2000, 1000, 0, 10, 0]);
		expect(get(cartItemCount)).toBe(0);
	});

	it('clear also removes the customer', () => {
		cart.setCustomer(7, 'Kiss Anna');
		cart.addItem(line(1, null));
		expect(get(cart)).toMatchObject({ customer_id: 7, customer_name: 'Kiss Anna' });
		cart.clear();
		expect(get(cart)).toEqual({ items: [], customer_id: null, customer_name: '' });
	});
});
