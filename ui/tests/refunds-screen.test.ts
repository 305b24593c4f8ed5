import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge as bridgeOf, removeBridge, type InvokeImpl } from './bridge';

const goto = vi.fn(async () => {});
vi.mock('$app/navigation', () => ({ goto: (...args: unknown[]) => goto(...(args as [])) }));

import RefundsPage from '../routes/refunds/+page.svelte';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import { shift } from '$lib/stores/shift';

const openShift = { id: 3, pid: 'shift-3', status: 'open', opening_cash: 20000 };

/** The screen's commands as `impl` answers them, on a till whose shift `till` gives (open unless told). */
function installBridge(impl: InvokeImpl, till: () => unknown = () => openShift) {
	return bridgeOf((name, args, options) => (name === 'get_active_shift' ? till() : impl(name, args, options)));
}

const sale = {
	id: 7,
	pid: 'sale-pid',
	order_number: 'ORD-000007',
	customer_id: null,
	customer_name: null,
	customer_phone: null,
	status: 'completed',
	subtotal: 12000,
	tax_amount: 0,
	total: 12000,
	payment_method: 'cash',
	synced: 0,
	created_at: '2025-12-06T08:00:00+00:00',
	invoice_number: null,
	items_summary: 'Tok (2 db), Fólia (1 db)'
};

/** What the screen looks up of `order`, a sale of one line at `unitPrice`; undefined for any other command. */
function oneLineSale(name: string, order: typeof sale, unitPrice: number): unknown[] | undefined {
	switch (name) {
		case 'get_returns':
		case 'fetch_web_returns':
			return [];
		case 'get_orders':
			return [order];
		case 'get_order_items':
			return [
				{ order_item_id: 1, product_name: 'Tok', purchased_quantity: 1, already_returned: 0, returnable_quantity: 1, unit_price: unitPrice }
			];
	}
}

/**
 * A till whose second line's return is refused: the first is recorded and
 * completed, and the lines read back afterwards show it returned.
 */
function till() {
	const returned: Record<number, number> = { 1: 0, 2: 0 };
	const created: unknown[] = [];
	const invoke = installBridge((name, args) => {
		switch (name) {
			case 'get_returns':
				return [];
			case 'fetch_web_returns':
				throw 'Még nem elérhető: fetch_web_returns';
			case 'get_orders':
				return [sale];
			case 'get_order_items':
				return [
					{ order_item_id: 1, product_name: 'Tok', purchased_quantity: 2, already_returned: returned[1], returnable_quantity: 2 - returned[1], unit_price: 5000 },
					{ order_item_id: 2, product_name: 'Fólia', purchased_quantity: 1, already_returned: returned[2], returnable_quantity: 1 - returned[2], unit_price: 2000 }
				];
			case 'create_return': {
				created.push(args);
				const id = Number(args.orderItemId);
				if (id === 2) throw 'database is locked';
				returned[id] += Number(args.quantity);
				return { pid: `ret-${id}` };
			}
			case 'process_refund':
				return null;
		}
		throw `unexpected command ${name}`;
	});
	return { invoke, created };
}

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	if (get(dialogRequest)) respondDialog(false);
	shift.reset();
	goto.mockClear();
});

describe('refunds screen', () => {
	it('takes the lines recorded before a failure off the form, so a second confirm cannot return them again', async () => {
		const { invoke, created } = till();
		render(RefundsPage);
		await fireEvent.click(await screen.findByTestId('refunds-form-toggle'));
		await fireEvent.click(await screen.findByTestId('refunds-choose-sale'));
		await waitFor(() => expect(screen.getAllByTestId('refunds-line')).toHaveLength(2));
		expect(screen.getByTestId('refunds-piece-count').textContent).toBe('3 db tétel');
		await fireEvent.input(screen.getByTestId('refunds-reason'), { target: { value: 'Hibás' } });
		await fireEvent.click(screen.getByTestId('refunds-confirm'));

		await waitFor(() =>
			expect(screen.getByTestId('refunds-message').textContent).toBe(
				'Hiba a visszaküldés létrehozásakor — 1 visszavételi tétel sikeresen lekönyvelve és visszatérítve!'
			)
		);
		// The sale's lines were read again; the recorded line is now fully returned.
		await waitFor(() => expect(screen.getByTestId('refunds-piece-count').textContent).toBe('1 db tétel'));
		expect(invoke.mock.calls.filter(([name]) => name === 'get_order_items')).toHaveLength(2);
		expect(screen.getByText('Már korábban teljesen visszavételezve')).toBeTruthy();

		await fireEvent.click(screen.getByTestId('refunds-confirm'));
		await waitFor(() => expect(created).toHaveLength(3));
		expect(created.map((a) => (a as { orderItemId: number }).orderItemId)).toEqual([1, 2, 2]);
	});

	it('shows each line at its share of a discounted sale, so the lines add up to the refund', async () => {
		// 12 000 Ft of list prices sold for 10 000 Ft.
		const discounted = { ...sale, total: 10000 };
		installBridge((name) => {
			switch (name) {
				case 'get_returns':
					return [];
				case 'fetch_web_returns':
					return [];
				case 'get_orders':
					return [discounted];
				case 'get_order_items':
					return [
						{ order_item_id: 1, product_name: 'Tok', purchased_quantity: 2, already_returned: 0, returnable_quantity: 2, unit_price: 5000 },
						{ order_item_id: 2, product_name: 'Fólia', purchased_quantity: 1, already_returned: 0, returnable_quantity: 1, unit_price: 2000 }
					];
			}
			throw `unexpected command ${name}`;
		});
		render(RefundsPage);
		await fireEvent.click(await screen.findByTestId('refunds-form-toggle'));
		await fireEvent.click(await screen.findByTestId('refunds-choose-sale'));
		await waitFor(() => expect(screen.getAllByTestId('refunds-line-amount')).toHaveLength(2));
		// By card the shares stay exact (cash would round each to 5 forints).
		await fireEvent.change(screen.getByTestId('refunds-method'), { target: { value: 'card' } });
		const digits = (text: string | null) => Number((text ?? '').replace(/\D/g, ''));
		const amounts = screen.getAllByTestId('refunds-line-amount').map((el) => digits(el.textContent));
		expect(amounts).toEqual([8333, 1667]);
		expect(digits(screen.getByTestId('refunds-total').textContent)).toBe(10000);
	});

	// 2 520 in cash would be more than the card paid: the drawer pays the 5 Ft step below.
	it('asks for a cash refund rounded to 5 forints within what was paid and says so; a card refund stays exact', async () => {
		const created: Record<string, unknown>[] = [];
		const cardSale = { ...sale, total: 2519, payment_method: 'card' };
		installBridge((name, args) => {
			const looked = oneLineSale(name, cardSale, 2519);
			if (looked) return looked;
			switch (name) {
				case 'create_return':
					created.push(args);
					return { pid: 'ret-1' };
				case 'process_refund':
					return null;
			}
			throw `unexpected command ${name}`;
		});
		const user = userEvent.setup();
		const plain = (el: HTMLElement) => (el.textContent ?? '').replace(/\s+/g, ' ').trim();
		render(RefundsPage);
		await user.click(await screen.findByTestId('refunds-form-toggle'));
		await user.click(await screen.findByTestId('refunds-choose-sale'));
		await waitFor(() => expect(screen.getAllByTestId('refunds-line')).toHaveLength(1));

		// Cash is the first choice.
		expect(plain(screen.getByTestId('refunds-total'))).toBe('2 515 Ft');
		expect(plain(screen.getByTestId('refunds-line-amount'))).toBe('2 515 Ft');
		expect(plain(screen.getByTestId('refunds-rounding'))).toBe('Eredeti összeg: 2 519 Ft • Kerekítve: 2 515 Ft (-4 Ft)');
		await user.type(screen.getByTestId('refunds-reason'), 'Hibás');
		expect(plain(screen.getByTestId('refunds-confirm'))).toBe('Visszáru jóváhagyása (2 515 Ft)');

		await user.selectOptions(screen.getByTestId('refunds-method'), 'card');
		expect(plain(screen.getByTestId('refunds-total'))).toBe('2 519 Ft');
		expect(screen.queryByTestId('refunds-rounding')).toBeNull();

		await user.selectOptions(screen.getByTestId('refunds-method'), 'cash');
		await user.click(screen.getByTestId('refunds-confirm'));
		await waitFor(() => expect(created).toHaveLength(1));
		expect(created[0]).toMatchObject({ orderPid: 'sale-pid', orderItemId: 1, quantity: 1, refundMethod: 'cash' });
	});

	it('offers no way out of the form while a return is being recorded, and no second start', async () => {
		let finish: (value: unknown) => void = () => {};
		const created: unknown[] = [];
		installBridge((name, args) => {
			const looked = oneLineSale(name, sale, 12000);
			if (looked) return looked;
			switch (name) {
				case 'create_return':
					created.push(args);
					return new Promise((resolve) => (finish = resolve));
				case 'process_refund':
					return null;
			}
			throw `unexpected command ${name}`;
		});
		render(RefundsPage);
		await fireEvent.click(await screen.findByTestId('refunds-form-toggle'));
		await fireEvent.click(await screen.findByTestId('refunds-choose-sale'));
		await waitFor(() => expect(screen.getAllByTestId('refunds-line')).toHaveLength(1));
		await fireEvent.input(screen.getByTestId('refunds-reason'), { target: { value: 'Hibás' } });
		await fireEvent.click(screen.getByTestId('refunds-confirm'));
		await waitFor(() => expect(created).toHaveLength(1));

		const ways = ['refunds-confirm', 'refunds-cancel', 'refunds-other-sale', 'refunds-form-toggle'];
		for (const id of ways) expect((screen.getByTestId(id) as HTMLButtonElement).disabled, id).toBe(true);
		await fireEvent.click(screen.getByTestId('refunds-confirm'));
		await fireEvent.click(screen.getByTestId('refunds-cancel'));
		expect(created).toHaveLength(1);
		expect(screen.getByTestId('refunds-panel')).toBeTruthy();

		finish({ pid: 'ret-1' });
		await waitFor(() =>
			expect(screen.getByTestId('refunds-message').textContent).toBe('1 visszavételi tétel sikeresen lekönyvelve és visszatérítve!')
		);
		expect(screen.queryByTestId('refunds-form')).toBeNull();
	});

	describe('a cash refund while the till is closed', () => {
		const CLOSED =
			'A készpénzes visszatérítés nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő készpénz (váltópénz) megadásával.';

		/** A one-line sale on a till whose shift `till` gives; `refuse` is the backend's answer to a return. */
		function closedTill(till: () => unknown, refuse?: string) {
			const created: Record<string, unknown>[] = [];
			const invoke = installBridge((name, args) => {
				const looked = oneLineSale(name, sale, 1000);
				if (looked) return looked;
				switch (name) {
					case 'create_return':
						if (refuse && args.refundMethod === 'cash') throw refuse;
						created.push(args);
						return { pid: 'ret-1' };
					case 'process_refund':
						return null;
				}
				throw `unexpected command ${name}`;
			}, till);
			return { created, invoke };
		}

		async function chooseTheSale(user: ReturnType<typeof userEvent.setup>) {
			render(RefundsPage);
			await user.click(await screen.findByTestId('refunds-form-toggle'));
			await user.click(await screen.findByTestId('refunds-choose-sale'));
			await waitFor(() => expect(screen.getAllByTestId('refunds-line')).toHaveLength(1));
			await user.type(screen.getByTestId('refunds-reason'), 'Hibás');
		}

		it.each([
			['no shift at all', () => null],
			['the day closed', () => ({ ...openShift, status: 'closed' })]
		])('with %s the panel says so, and confirming pays nothing and leads to the register screen', async (_what, till) => {
			const { created } = closedTill(till);
			const user = userEvent.setup();
			await chooseTheSale(user);
			const notice = await screen.findByTestId('refunds-till-closed');
			expect(notice.textContent?.replace(/\s+/g, ' ').trim()).toBe(
				'A napi kassza zárva van! Készpénzes visszatérítéshez először nyissa meg a napi kasszát a váltópénz megadásával. Bankkártyás visszatérítés zárt kasszánál is rögzíthető. Kasszanyitás'
			);

			await user.click(screen.getByTestId('refunds-confirm'));
			await waitFor(() => expect(get(dialogRequest)?.message).toBe(CLOSED));
			expect(goto).not.toHaveBeenCalled();
			respondDialog(true);
			await waitFor(() => expect(goto).toHaveBeenCalledWith('/register'));
			expect(created).toHaveLength(0);
			// The form keeps the choices for when the cashier comes back with the till open.
			expect(screen.getByTestId('refunds-panel')).toBeTruthy();

			await user.click(screen.getByTestId('refunds-open-register'));
			expect(goto).toHaveBeenLastCalledWith('/register');
		});

		it('a card refund is recorded with the till closed, and the notice is only for cash', async () => {
			const { created } = closedTill(() => null);
			const user = userEvent.setup();
			await chooseTheSale(user);
			await screen.findByTestId('refunds-till-closed');
			await user.selectOptions(screen.getByTestId('refunds-method'), 'card');
			expect(screen.queryByTestId('refunds-till-closed')).toBeNull();
			await user.click(screen.getByTestId('refunds-confirm'));
			await waitFor(() => expect(created).toHaveLength(1));
			expect(created[0]).toMatchObject({ refundMethod: 'card' });
			expect(get(dialogRequest)).toBeNull();
			expect(goto).not.toHaveBeenCalled();
		});

		it('a till closed between the check and the return: the backend\'s refusal is shown and leads to the register screen', async () => {
			const { created } = closedTill(() => openShift, CLOSED);
			const user = userEvent.setup();
			await chooseTheSale(user);
			expect(screen.queryByTestId('refunds-till-closed')).toBeNull();
			await user.click(screen.getByTestId('refunds-confirm'));
			await waitFor(() => expect(get(dialogRequest)?.message).toBe(CLOSED));
			respondDialog(true);
			await waitFor(() => expect(goto).toHaveBeenCalledWith('/register'));
			expect(created).toHaveLength(0);
		});
	});

	it('shows the web tab\'s failure in its own words', async () => {
		till();
		render(RefundsPage);
		await fireEvent.click(await screen.findByTestId('refunds-tab-web'));
		expect((await screen.findByTestId('refunds-web-error')).textContent).toBe(
			'Nem sikerült betölteni a web visszaküldéseket.'
		);
	});
});
