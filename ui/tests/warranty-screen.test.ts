import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { removeBridge, settingsBridge } from './bridge';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import { formatHUF } from '$lib/services/format';
import WarrantyPage from '../routes/warranty/+page.svelte';

beforeEach(() => {
	settingsBridge({});
	dialogRequest.set(null);
});
afterEach(() => {
	cleanup();
	removeBridge();
	dialogRequest.set(null);
});

/** Opens the counter's form and fills in what every card needs. */
async function openForm(user: ReturnType<typeof userEvent.setup>) {
	render(WarrantyPage);
	await user.click(screen.getByTestId('warranty-new'));
	const form = screen.getByTestId('warranty-form');
	await user.type(within(form).getByTestId('warranty-product'), 'iPhone 15 128GB');
	await user.type(within(form).getByTestId('warranty-customer'), 'Kiss Anna');
	return form;
}

/** The issued card's row, after the "print now?" question is answered "later". */
async function issuedRow() {
	await waitFor(() => expect(get(dialogRequest)?.message).toBe('Jótállási jegy sikeresen kiállítva! Szeretné most kinyomtatni?'));
	respondDialog(false);
	return screen.getAllByTestId('warranty-row')[0];
}

describe('issuing a card at the counter', () => {
	it.each([
		['129990', 129990, '2 év'],
		['5', 5, '1 év'],
		['250001', 250001, '3 év']
	])('takes the whole-forint price %s as typed', async (typed, price, term) => {
		const user = userEvent.setup();
		const form = await openForm(user);
		const field = within(form).getByTestId('warranty-price') as HTMLInputElement;
		await user.clear(field);
		await user.type(field, typed);
		expect(field.checkValidity()).toBe(true);
		await user.click(within(form).getByTestId('warranty-issue'));
		const row = await issuedRow();
		expect(row.textContent).toContain(formatHUF(price));
		expect(row.textContent).toContain(term);
		expect(screen.queryByTestId('warranty-form')).toBeNull();
	});

	it('an emptied price counts as 0 Ft with the one-year term', async () => {
		const user = userEvent.setup();
		const form = await openForm(user);
		await user.clear(within(form).getByTestId('warranty-price'));
		await user.click(within(form).getByTestId('warranty-issue'));
		const row = await issuedRow();
		expect(row.textContent).toContain(formatHUF(0));
		expect(row.textContent).toContain('1 év');
	});

	it.each([
		['-5', 'A legkisebb megadható érték: 0 Ft.'],
		['1299.5', 'Csak egész számot adjon meg.'],
		['200000000', 'A legnagyobb megadható érték: 100 000 000 Ft.']
	])('refuses the price %s with a Hungarian message and keeps the form', async (typed, message) => {
		const user = userEvent.setup();
		const form = await openForm(user);
		const field = within(form).getByTestId('warranty-price');
		await user.clear(field);
		await user.type(field, typed);
		await user.click(within(form).getByTestId('warranty-issue'));
		expect(within(form).getByTestId('warranty-price-error').textContent).toContain(message);
		expect(get(dialogRequest)).toBeNull();
		expect(screen.getByTestId('warranty-form')).toBe(form);
		expect((within(form).getByTestId('warranty-product') as HTMLInputElement).value).toBe('iPhone 15 128GB');
	});

	it('says what is wrong with the price while it is typed, and issues the corrected price', async () => {
		const user = userEvent.setup();
		const form = await openForm(user);
		const field = within(form).getByTestId('warranty-price');
		await user.clear(field);
		await user.type(field, '12a');
		expect(within(form).getByTestId('warranty-price-error').textContent).toContain('Csak számot adjon meg.');
		await user.clear(field);
		await user.type(field, '5 000');
		expect(within(form).queryByTestId('warranty-price-error')).toBeNull();
		await user.click(within(form).getByTestId('warranty-issue'));
		const row = await issuedRow();
		expect(row.textContent).toContain(formatHUF(5000));
	});
});
