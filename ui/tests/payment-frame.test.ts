import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { installBridge, removeBridge } from './bridge';

const location = vi.hoisted(() => ({ url: new URL('http://localhost/') }));
const goto = vi.hoisted(() => vi.fn(async () => {}));
vi.mock('$app/state', () => ({ page: location }));
vi.mock('$app/navigation', () => ({ goto, afterNavigate: vi.fn() }));

import Layout from '../routes/+layout.svelte';
import AppHeader from '$lib/components/AppHeader.svelte';
import { auth } from '$lib/stores/auth';
import { shift } from '$lib/stores/shift';
import { dismissPendingCharge, paymentRunning, reloadPendingCharge } from '$lib/sales/checkout';

const at = (path: string) => (location.url = new URL(`http://localhost${path}`));
const screenSnippet = createRawSnippet(() => ({ render: () => '<p data-testid="screen">képernyő</p>' }));

beforeEach(() => {
	auth.reset();
	shift.reset();
	goto.mockClear();
	localStorage.clear();
	dismissPendingCharge();
	paymentRunning.set(false);
	installBridge((name, args) => {
		switch (name) {
			case 'get_setting':
				return args.key === 'backend_token' ? 'tok' : args.key === 'cashier_name' ? 'Anna' : null;
			case 'get_active_shift':
				return { pid: 's', status: 'open' };
			case 'get_pending_sync_count':
				return 0;
		}
		return null;
	});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	paymentRunning.set(false);
});

describe('while money moves', () => {
	it('the header and its menu open no other screen while a payment runs', async () => {
		at('/checkout');
		auth.markLoggedIn('Anna');
		render(AppHeader);
		paymentRunning.set(true);
		await waitFor(() => expect((screen.getByTestId('nav-pos') as HTMLButtonElement).disabled).toBe(true));
		await fireEvent.click(screen.getByTestId('nav-pos'));
		await fireEvent.click(screen.getByTestId('nav-more'));
		expect(screen.queryByTestId('more-menu')).toBeNull();
		expect(goto).not.toHaveBeenCalled();

		paymentRunning.set(false);
		await waitFor(() => expect((screen.getByTestId('nav-pos') as HTMLButtonElement).disabled).toBe(false));
		await fireEvent.click(screen.getByTestId('nav-pos'));
		expect(goto).toHaveBeenCalledWith('/');
	});

	it('a charge kept from before a restart is shown at once on the checkout', async () => {
		localStorage.setItem(
			'pos_checkout_pending_charge',
			JSON.stringify({ status: 'taken', accountNumber: 'HA-1', accountName: 'V', amount: 10, since: '', input: { lines: [] }, error: '' })
		);
		reloadPendingCharge();
		at('/');
		render(Layout, { children: screenSnippet });
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/checkout'));
	});

	it('without a kept charge the sale screen stays', async () => {
		at('/');
		render(Layout, { children: screenSnippet });
		await screen.findByTestId('screen');
		expect(goto).not.toHaveBeenCalledWith('/checkout');
	});
});
