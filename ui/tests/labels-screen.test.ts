import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { installBridge, removeBridge } from './bridge';

const location = vi.hoisted(() => ({ url: new URL('http://localhost/labels?sku=TK-001') }));
vi.mock('$app/state', () => ({ page: location }));

import LabelsPage from '../routes/labels/+page.svelte';

const inventory = [
	{ product_id: 1, product_pid: 'pid-1', product_name: 'Töltőkábel USB-C', sku: 'TK-001', price: 4990, category_id: 0, quantity: 7 },
	{ product_id: 2, product_pid: 'pid-2', product_name: 'Üvegfólia', sku: 'UF-002', price: 2990, category_id: 0, quantity: 2 }
];

let invoke: ReturnType<typeof installBridge>;

beforeEach(() => {
	invoke = installBridge((name) => {
		switch (name) {
			case 'get_inventory':
				return inventory;
			case 'list_system_printers':
				return [];
		}
		throw `unexpected ${name}`;
	});
});

afterEach(() => {
	cleanup();
	removeBridge();
});

async function opened() {
	render(LabelsPage);
	await waitFor(() => expect(screen.getAllByTestId('labels-queue-item')).toHaveLength(1));
	return screen.getByTestId('labels-quantity') as HTMLInputElement;
}

describe('the label quantity fields', () => {
	it.each([
		// typed, total shown, error shown (null: none), print allowed
		['12', '12 db címke', null, true],
		['9999', '9999 db címke', null, true],
		['0', '0 db címke', null, false],
		['99999', '0 db címke', 'A legnagyobb megadható érték: 9999 db.', false],
		['', '0 db címke', 'Adjon meg egy számot.', false]
	])('typing %j shows %s', async (typed, total, error, printable) => {
		const user = userEvent.setup();
		const field = await opened();
		await user.clear(field);
		if (typed) await user.type(field, typed);
		await waitFor(() => expect(screen.getByTestId('labels-total').textContent).toBe(total));
		const message = screen.queryByTestId('labels-quantity-error');
		expect(message?.textContent ?? null).toBe(error);
		expect(field.getAttribute('aria-invalid')).toBe(error ? 'true' : 'false');
		expect((screen.getByTestId('labels-print') as HTMLButtonElement).disabled).toBe(!printable);
		expect(screen.getByTestId('labels-print').textContent).toContain(`Nyomtatás indítása (${total.split(' ')[0]})`);
	});

	it('counts every item as its field shows and prints exactly that many', async () => {
		const user = userEvent.setup();
		const first = await opened();
		await user.click(screen.getAllByTestId('labels-row-add')[0]);
		await waitFor(() => expect(screen.getAllByTestId('labels-quantity')).toHaveLength(2));
		const second = screen.getAllByTestId('labels-quantity')[1];
		await user.clear(first);
		await user.type(first, '0');
		await user.clear(second);
		await user.type(second, '3');
		await waitFor(() => expect(screen.getByTestId('labels-total').textContent).toBe('3 db címke'));

		// Printing a roll with no printer goes to the label window with the document.
		invoke.mockImplementation((name: string) => {
			if (name === 'print_label_direct') return Promise.reject('Printer name is empty – cannot print directly');
			if (name === 'print_label_html') return Promise.resolve(null);
			return Promise.resolve(name === 'get_inventory' ? inventory : []);
		});
		await user.click(screen.getByTestId('labels-print'));
		await waitFor(() => expect(invoke.mock.calls.some(([name]) => name === 'print_label_html')).toBe(true));
		const call = invoke.mock.calls.find(([name]) => name === 'print_label_html')!;
		const html = String(call[1].html);
		expect(html.split('class="roll-label-container"').length - 1).toBe(3);
		expect(html).not.toContain('Töltőkábel USB-C');
	});
});
