import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';

vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn() }));

import { installBridge, removeBridge } from './bridge';
import PhonePairingModal from '$lib/components/PhonePairingModal.svelte';
import { companion } from '$lib/stores/companion';

beforeEach(() => {
	localStorage.clear();
	companion.reset();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	cleanup();
	companion.reset();
	removeBridge();
});

describe('phone pairing modal', () => {
	it('waits for a code, then shows it as two groups of three, and closes on the backdrop only', async () => {
		let answer: (v: unknown) => void = () => {};
		installBridge((name) => {
			if (name === 'pos_companion_session') return new Promise((resolve) => (answer = resolve));
			if (name === 'pos_companion_events') return [];
			throw `unexpected command ${name}`;
		});
		render(PhonePairingModal);
		expect(screen.queryByTestId('pairing-modal')).toBeNull();
		const opened = companion.openModal();
		await screen.findByTestId('pairing-modal');
		expect(screen.getByTestId('pairing-code-pending').textContent).toBe('Kód lekérése...');
		expect(screen.getByText('Mobil Vonalkód-olvasó & Leltár')).toBeTruthy();
		answer({ session_id: 's', pairing_code: '482913', device_name: 'Kassza 1' });
		await opened;
		await waitFor(() => expect(screen.getByTestId('pairing-code').textContent).toBe('482·913'));
		expect(screen.queryByTestId('pairing-last-scan')).toBeNull();

		await fireEvent.click(screen.getByTestId('pairing-modal'));
		expect(screen.getByTestId('pairing-modal')).toBeTruthy();
		await fireEvent.click(screen.getByTestId('pairing-overlay'));
		expect(screen.queryByTestId('pairing-modal')).toBeNull();
		// Closed, still paired.
		expect(companion.current().pairingCode).toBe('482913');
	});

	it('"Új kód kérése" is disabled until the new code is there; "Kész" closes', async () => {
		let calls = 0;
		let answer: (v: unknown) => void = () => {};
		installBridge((name) => {
			if (name === 'pos_companion_session')
				return ++calls === 1
					? { session_id: 's1', pairing_code: '111111' }
					: new Promise((resolve) => (answer = resolve));
			if (name === 'pos_companion_events') return [];
			throw `unexpected command ${name}`;
		});
		render(PhonePairingModal);
		await companion.openModal();
		await screen.findByTestId('pairing-code');
		const renew = screen.getByTestId('pairing-new-code') as HTMLButtonElement;
		await fireEvent.click(renew);
		expect(renew.disabled).toBe(true);
		answer({ session_id: 's2', pairing_code: '222333' });
		await waitFor(() => expect(renew.disabled).toBe(false));
		expect(screen.getByTestId('pairing-code').textContent).toBe('222·333');
		await fireEvent.click(screen.getByTestId('pairing-done'));
		expect(screen.queryByTestId('pairing-modal')).toBeNull();
	});
});
