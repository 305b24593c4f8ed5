import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import type { Customer } from '$lib/api';

const goto = vi.fn(async () => {});
vi.mock('$app/navigation', () => ({ goto: (...args: unknown[]) => goto(...(args as [])) }));

import CustomersPage from '../routes/customers/+page.svelte';
import { cart } from '$lib/stores/cart';
import { loyalty } from '$lib/stores/loyalty';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import { closeKeyboard, virtualKeyboardStore, watchFieldFocus } from '$lib/keyboard/store';

const person = (id: number, name: string, extra: Partial<Customer> = {}): Customer => ({
	id,
	pid: `c${id}`,
	name,
	email: null,
	phone: null,
	address: null,
	loyalty_number: `L${id}`,
	points_balance: 0,
	tier: 'bronze',
	...extra
});

const account = (customer_id: number, tier = 'bronze') => ({
	id: customer_id,
	pid: `a${customer_id}`,
	customer_id,
	points_balance: 0,
	total_points_earned: 0,
	total_points_redeemed: 0,
	tier,
	created_at: '',
	updated_at: ''
});

let registered: Customer[];

function backend(list: Customer[], register?: (args: Record<string, unknown>) => unknown) {
	registered = [];
	return installBridge((name, args) => {
		switch (name) {
			case 'get_customers':
				return list;
			case 'register_loyalty_customer':
				if (register) return register(args);
				break;
			case 'get_loyalty_account':
				return account(Number(String(args.customerPid).slice(1)), 'silver');
			case 'get_loyalty_transactions':
				return [];
			case 'get_loyalty_config':
			case 'sync_loyalty_config':
				return null;
		}
		throw `unexpected ${name}`;
	});
}

const cards = () => screen.queryAllByTestId('customer-card').map((c) => c.querySelector('[data-testid="customer-card-name"]')?.textContent);

async function fill(name: string, phone: string, email = '') {
	if (!screen.queryByTestId('customer-form')) await fireEvent.click(screen.getByTestId('customer-add'));
	await fireEvent.input(screen.getByTestId('customer-form-name'), { target: { value: name } });
	await fireEvent.input(screen.getByTestId('customer-form-phone'), { target: { value: phone } });
	await fireEvent.input(screen.getByTestId('customer-form-email'), { target: { value: email } });
}

beforeEach(() => {
	cart.clear();
	loyalty.clear();
	goto.mockClear();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	respondDialog(false);
});

describe('customers screen', () => {
	const list = [
		person(1, 'Kiss Anna', { phone: '+36 30 111 2222', points_balance: 150, tier: 'silver' }),
		person(2, 'Nagy Béla', { email: 'bela@pelda.hu', loyalty_number: '99887766' }),
		person(3, 'Tóth Cili', { points_balance: 40, tier: 'diamond' })
	];

	it('shows the cards with their points badge and searches name, phone and e-mail', async () => {
		backend(list);
		render(CustomersPage);
		await waitFor(() => expect(cards()).toEqual(['Kiss Anna', 'Nagy Béla', 'Tóth Cili']));
		const badges = screen.getAllByTestId('customer-card').map((c) => c.querySelector('.badge')?.textContent ?? null);
		expect(badges).toEqual(['150 pont (Ezüst)', null, '40 pont (diamond)']);
		for (const [search, expected] of [
			['KISS', ['Kiss Anna']],
			['111', ['Kiss Anna']],
			['pelda', ['Nagy Béla']],
			['99887766', []]
		] as const) {
			await fireEvent.input(screen.getByTestId('customers-search'), { target: { value: search } });
			expect(cards()).toEqual(expected);
		}
		expect(screen.getByTestId('customers-empty').textContent).toContain('Nincsenek vevők');
	});

	it('refuses a blank name or phone before sending anything', async () => {
		const invoke = backend(list);
		render(CustomersPage);
		await waitFor(() => expect(cards()).toHaveLength(3));
		await fill('   ', '+36 30 999 0000');
		await fireEvent.click(screen.getByTestId('customer-form-save'));
		await waitFor(() => expect(get(dialogRequest)?.message).toBe('A név és a telefonszám kötelező a hűségprogramhoz.'));
		expect(invoke.mock.calls.map((c) => c[0])).not.toContain('register_loyalty_customer');
		expect(screen.getByTestId('customer-form')).toBeTruthy();
	});

	it('registers once with trimmed values, even when pressed twice, and appends the card', async () => {
		let answer!: (value: unknown) => void;
		const invoke = backend(list, () => new Promise((r) => (answer = r)));
		render(CustomersPage);
		await waitFor(() => expect(cards()).toHaveLength(3));
		await fill('  Új Vevő ', ' +36 70 123 4567 ', ' uj@pelda.hu ');
		await fireEvent.click(screen.getByTestId('customer-form-save'));
		await fireEvent.click(screen.getByTestId('customer-form-save'));
		const calls = invoke.mock.calls.filter((c) => c[0] === 'register_loyalty_customer');
		expect(calls.map((c) => c[1])).toEqual([{ name: 'Új Vevő', phone: '+36 70 123 4567', email: 'uj@pelda.hu' }]);
		answer({ customer: person(4, 'Új Vevő', { phone: '+36 70 123 4567' }), account: account(4) });
		await waitFor(() => expect(cards()).toEqual(['Kiss Anna', 'Nagy Béla', 'Tóth Cili', 'Új Vevő']));
		expect(screen.getByTestId('customer-message').textContent).toBe('Új Vevő regisztrálva. Hűségfokozat: Bronz');
		expect(screen.queryByTestId('customer-form')).toBeNull();
	});

	it('a phone already on file shows that customer once and says so', async () => {
		backend(list, () => ({ customer: { ...list[0], name: 'Kiss Anna' }, account: account(1, 'silver') }));
		render(CustomersPage);
		await waitFor(() => expect(cards()).toHaveLength(3));
		await fill('Kiss Anna Másik', '+36 30 111 2222');
		await fireEvent.click(screen.getByTestId('customer-form-save'));
		await waitFor(() =>
			expect(screen.getByTestId('customer-message').textContent).toBe('Ez a telefonszám már regisztrálva van: Kiss Anna. Hűségfokozat: Ezüst')
		);
		expect(cards()).toEqual(['Kiss Anna', 'Nagy Béla', 'Tóth Cili']);
	});

	it('a failed registration says so and keeps the form', async () => {
		backend(list, () => {
			throw 'UNIQUE constraint failed';
		});
		render(CustomersPage);
		await waitFor(() => expect(cards()).toHaveLength(3));
		await fill('Új Vevő', '+36 70 123 4567');
		await fireEvent.click(screen.getByTestId('customer-form-save'));
		await waitFor(() => expect(get(dialogRequest)?.message).toBe('Nem sikerült létrehozni a vevőt.'));
		expect((screen.getByTestId('customer-form-name') as HTMLInputElement).value).toBe('Új Vevő');
	});

	it('choosing a card sets the cart and the loyalty customer, then opens the sale screen', async () => {
		backend(list);
		render(CustomersPage);
		await waitFor(() => expect(cards()).toHaveLength(3));
		await fireEvent.click(screen.getAllByTestId('customer-card')[1]);
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/'));
		expect(get(cart)).toMatchObject({ customer_id: 2, customer_name: 'Nagy Béla' });
		expect(get(loyalty).currentCustomer?.id).toBe(2);
		expect(get(loyalty).loyaltyAccount?.tier).toBe('silver');
	});

	it('a failing list shows the empty state', async () => {
		installBridge((name) => {
			if (name === 'get_customers') throw 'database is locked';
			return null;
		});
		render(CustomersPage);
		expect(await screen.findByTestId('customers-empty')).toBeTruthy();
	});
});

describe('customers screen, typed as a cashier', () => {
	const anna = person(1, 'Kiss Anna', { phone: '+36 30 111 2222', tier: 'silver' });

	it('"Első vevő hozzáadása" opens the form, also when it is already open', async () => {
		backend([]);
		const user = userEvent.setup();
		render(CustomersPage);
		await screen.findByTestId('customers-empty');
		await user.click(screen.getByTestId('customer-add'));
		await user.type(screen.getByTestId('customer-form-name'), 'Félig Kész');
		await user.click(screen.getByTestId('customers-first-add'));
		expect(screen.getByTestId('customer-form')).toBeTruthy();
		expect((screen.getByTestId('customer-form-name') as HTMLInputElement).value).toBe('Félig Kész');
		await user.click(screen.getByTestId('customer-add'));
		expect(screen.queryByTestId('customer-form')).toBeNull();
		await user.click(screen.getByTestId('customers-first-add'));
		expect(screen.getByTestId('customer-form')).toBeTruthy();
	});

	it.each(['customer-add', 'customers-first-add'])(
		'%s opens the form with the cursor in the name and the on-screen keyboard closed until a field is tapped',
		async (button) => {
			backend([]);
			// The frame's on-screen keyboard listens to the whole document.
			const stop = watchFieldFocus(document, () => null);
			onTestFinished(() => {
				stop();
				closeKeyboard();
			});
			const user = userEvent.setup();
			render(CustomersPage);
			await screen.findByTestId('customers-empty');
			await user.click(screen.getByTestId(button));
			const name = screen.getByTestId('customer-form-name');
			await waitFor(() => expect(document.activeElement).toBe(name));
			expect(get(virtualKeyboardStore).isOpen).toBe(false);

			await user.click(name);
			expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, targetInput: name });
		}
	);

	it.each(['abc', '+36 30 abc 1234', '12', '++3630111'])('a phone %j is refused with a message and the form keeps it', async (phone) => {
		const invoke = backend([]);
		const user = userEvent.setup();
		render(CustomersPage);
		await screen.findByTestId('customers-empty');
		await user.click(screen.getByTestId('customer-add'));
		await user.type(screen.getByTestId('customer-form-name'), 'Próba Péter');
		await user.type(screen.getByTestId('customer-form-phone'), phone);
		await user.click(screen.getByTestId('customer-form-save'));
		await waitFor(() => expect(get(dialogRequest)?.message).toMatch(/^Érvénytelen telefonszám/));
		expect(invoke.mock.calls.map((c) => c[0])).not.toContain('register_loyalty_customer');
		expect((screen.getByTestId('customer-form-name') as HTMLInputElement).value).toBe('Próba Péter');
		expect((screen.getByTestId('customer-form-phone') as HTMLInputElement).value).toBe(phone);
	});

	it.each([
		['the phone is on file', anna, 'Ez a telefonszám már regisztrálva van: Kiss Anna. Hűségfokozat: Ezüst'],
		['the phone is new', null, 'Kiss Anna regisztrálva. Hűségfokozat: Ezüst'],
		['nobody can tell', new Error('locked'), 'Kiss Anna mentve. Hűségfokozat: Ezüst']
	])('after a failed list load, when %s, the message says only what is true', async (_case, lookup, message) => {
		installBridge((name) => {
			switch (name) {
				case 'get_customers':
					throw 'database is locked';
				case 'lookup_customer':
					if (lookup instanceof Error) throw lookup.message;
					return lookup;
				case 'register_loyalty_customer':
					return { customer: anna, account: account(1, 'silver') };
			}
			throw `unexpected ${name}`;
		});
		const user = userEvent.setup();
		render(CustomersPage);
		await screen.findByTestId('customers-empty');
		await user.click(screen.getByTestId('customer-add'));
		await user.type(screen.getByTestId('customer-form-name'), 'Kiss Anna');
		await user.type(screen.getByTestId('customer-form-phone'), '+36 30 111 2222');
		await user.click(screen.getByTestId('customer-form-save'));
		await waitFor(() => expect(screen.getByTestId('customer-message').textContent).toBe(message));
		expect(cards()).toEqual(['Kiss Anna']);
	});
});

describe('customers screen: the registration form\'s own checks', () => {
	it('refuses a wrong e-mail address in Hungarian, before anything is sent', async () => {
		const invoke = backend([], () => person(5, 'Kiss Anna', { email: 'anna@pelda.hu' }));
		const user = userEvent.setup();
		render(CustomersPage);
		await user.click(await screen.findByTestId('customer-add'));
		await user.type(screen.getByTestId('customer-form-name'), 'Kiss Anna');
		await user.type(screen.getByTestId('customer-form-phone'), '+36301234567');
		const email = screen.getByTestId('customer-form-email') as HTMLInputElement;
		await user.type(email, 'anna');
		await user.click(screen.getByTestId('customer-form-save'));
		expect(email.validationMessage).toBe('Kérjük, adjon meg egy érvényes e-mail címet.');
		expect(invoke.mock.calls.filter(([name]) => name === 'register_loyalty_customer')).toHaveLength(0);

		await user.type(email, '@pelda.hu');
		expect(email.validationMessage).toBe('');
		await user.click(screen.getByTestId('customer-form-save'));
		await waitFor(() => expect(invoke.mock.calls.filter(([name]) => name === 'register_loyalty_customer')).toHaveLength(1));
	});
});

