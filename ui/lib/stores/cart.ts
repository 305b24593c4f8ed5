import { derived, get, writable } from 'svelte/store';
import { scanBeep } from '$lib/services/sounds';

export interface CartItem {
	product_id: number;
	/** Null when the product was sold without a variant. */
	variant_id: number | null;
	product_name: string;
	quantity: number;
	unit_price: number;
	total_price: number;
}

export type NewCartItem = Omit<CartItem, 'total_price'>;

export interface CartState {
	items: CartItem[];
	customer_id: number | null;
	customer_name: string;
}

const initial = (): CartState => ({ items: [], customer_id: null, customer_name: '' });

const state = writable<CartState>(initial());

const sameLine = (a: { product_id: number; variant_id: number | null }, b: NewCartItem) =>
	a.product_id === b.product_id && (a.variant_id ?? null) === (b.variant_id ?? null);

function addItem(line: NewCartItem): void {
	scanBeep();
	state.update((s) => {
		const at = s.items.findIndex((item) => sameLine(item, line));
		if (at >= 0) {
			const existing = s.items[at];
			const quantity = existing.quantity + line.quantity;
			const items = s.items.slice();
			items[at] = { ...existing, quantity, total_price: quantity * existing.unit_price };
			return { ...s, items };
		}
		const added: CartItem = {
			product_id: line.product_id,
			variant_id: line.variant_id ?? null,
			product_name: line.product_name,
			quantity: line.quantity,
			unit_price: line.unit_price,
			total_price: line.quantity * line.unit_price
		};
		return { ...s, items: [...s.items, added] };
	});
}

function removeItem(index: number): void {
	state.update((s) =>
		index >= 0 && index < s.items.length
			? { ...s, items: s.items.filter((_, i) => i !== index) }
			: s
	);
}

function updateQuantity(index: number, quantity: number): void {
	if (quantity <= 0) {
		removeItem(index);
		return;
	}
	state.update((s) => {
		if (index < 0 || index >= s.items.length) return s;
		const items = s.items.slice();
		const line = items[index];
		items[index] = { ...line, quantity, total_price: quantity * line.unit_price };
		return { ...s, items };
	});
}

function setCustomer(id: number | null, name: string): void {
	state.update((s) => ({ ...s, customer_id: id, customer_name: name }));
}

export const cart = {
	subscribe: state.subscribe,
	addItem,
	updateQuantity,
	removeItem,
	setCustomer,
	clear: () => state.set(initial()),
	current: () => get(state)
};

export const cartSubtotal = derived(state, (s) =>
	s.items.reduce((sum, item) => sum + item.total_price, 0)
);

export const cartItemCount = derived(state, (s) =>
	s.items.reduce((sum, item) => sum + item.quantity, 0)
);
