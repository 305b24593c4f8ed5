import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { installBridge, removeBridge } from './bridge';
import type { InventoryRow } from '$lib/api';
import { timedMessage } from '$lib/ui/timedMessage';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

import StockPage from '../routes/stock/+page.svelte';

const row: InventoryRow = {
	product_id: 7,
	product_pid: 'p-7',
	product_name: 'Tok 7',
	sku: 'SKU-7',
	price: 1990,
	category_id: 1,
	quantity: 10
};

beforeEach(() => {
	vi.useFakeTimers({ shouldAdvanceTime: true });
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	vi.useRealTimers();
});

describe('the stock screen message line', () => {
	it('gives a newer message its full time although an older one was showing', async () => {
		let movementLoads = 0;
		installBridge((name) => {
			switch (name) {
				case 'get_inventory':
					return [row];
				case 'list_stock_movements':
					// The first load fails: an older message is on the line.
					if (++movementLoads === 1) throw 'database is locked';
					return [];
				case 'get_product_variants':
					return [{ id: 1, pid: 'p-7' }];
				case 'adjust_inventory':
					return 14;
				default:
					return [];
			}
		});
		const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
		render(StockPage);
		const line = screen.getByTestId('stock-message');
		await waitFor(() => expect(line.textContent).toBe('Nem sikerült betölteni a mozgásokat'));

		// Three seconds later the cashier books a change.
		await vi.advanceTimersByTimeAsync(3000);
		expect(line.textContent).toBe('Nem sikerült betölteni a mozgásokat');
		await user.click(await screen.findByTestId('stock-adjust'));
		await user.clear(screen.getByTestId('adjust-change'));
		await user.type(screen.getByTestId('adjust-change'), '4');
		await user.click(screen.getByTestId('adjust-save'));
		await waitFor(() => expect(line.textContent).toBe('Készlet módosítva'));

		// The older message's time is up; the newer one stays until its own is.
		await vi.advanceTimersByTimeAsync(3000);
		expect(line.textContent).toBe('Készlet módosítva');
		expect(line.classList.contains('error')).toBe(false);
		await vi.advanceTimersByTimeAsync(600);
		expect(line.textContent).toBe('');
	});
});

describe('timedMessage', () => {
	it('clears each message after its own full time and not before', () => {
		vi.useFakeTimers();
		const shown: [string, boolean][] = [];
		const line = timedMessage((text, error) => shown.push([text, error]), 3500);
		line.show('Első', true);
		vi.advanceTimersByTime(3000);
		line.show('Második');
		vi.advanceTimersByTime(3499);
		expect(shown).toEqual([
			['Első', true],
			['Második', false]
		]);
		vi.advanceTimersByTime(1);
		expect(shown.at(-1)).toEqual(['', false]);
		expect(shown).toHaveLength(3);
	});

	it('clears nothing once stopped', () => {
		vi.useFakeTimers();
		const shown: string[] = [];
		const line = timedMessage((text) => shown.push(text), 3500);
		line.show('Mentve');
		line.stop();
		vi.advanceTimersByTime(10_000);
		expect(shown).toEqual(['Mentve']);
	});
});
