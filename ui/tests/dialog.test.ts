import { afterEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import DialogHost from '$lib/components/DialogHost.svelte';
import { alertDialog, confirmDialog, dialogRequest, respondDialog } from '$lib/services/dialog';

afterEach(() => {
	respondDialog(false);
	cleanup();
});

describe('dialog service', () => {
	it('fills a confirmation with the default labels', () => {
		void confirmDialog('Biztosan törli?');
		expect(get(dialogRequest)).toMatchObject({
			kind: 'confirm',
			message: 'Biztosan törli?',
			confirmLabel: 'Megerősítés',
			cancelLabel: 'Mégse',
			danger: false
		});
	});

	it('fills an alert with one button', () => {
		void alertDialog('Mentve.');
		expect(get(dialogRequest)).toMatchObject({
			kind: 'alert',
			confirmLabel: 'Rendben',
			cancelLabel: '',
			danger: false
		});
	});

	it.each([true, false])('respondDialog(%s) settles the caller and clears the request', async (answer) => {
		const pending = confirmDialog('?', { confirmLabel: 'Igen', cancelLabel: 'Nem', danger: true });
		respondDialog(answer);
		await expect(pending).resolves.toBe(answer);
		expect(get(dialogRequest)).toBeNull();
	});

	it('answers a replaced request with false', async () => {
		const first = confirmDialog('első');
		const second = alertDialog('második');
		await expect(first).resolves.toBe(false);
		expect(get(dialogRequest)?.message).toBe('második');
		respondDialog(true);
		await expect(second).resolves.toBe(true);
	});

	it('does nothing when no dialog is pending', () => {
		expect(() => respondDialog(true)).not.toThrow();
		expect(get(dialogRequest)).toBeNull();
	});
});

describe('dialog host', () => {
	it.each([
		['Enter confirms a confirmation', () => confirmDialog('Mentsük?'), 'Enter', true],
		['Escape cancels a confirmation', () => confirmDialog('Mentsük?'), 'Escape', false],
		['Escape answers an alert with false', () => alertDialog('Kész.'), 'Escape', false],
		['Enter answers an alert with true', () => alertDialog('Kész.'), 'Enter', true]
	])('%s', async (_case, open, key, answer) => {
		render(DialogHost);
		const pending = open();
		await tick();
		await fireEvent.keyDown(window, { key });
		await expect(pending).resolves.toBe(answer);
		await tick();
		expect(screen.queryByRole('alertdialog')).toBeNull();
	});

	it('shows the message as text with the buttons in order', async () => {
		render(DialogHost);
		const pending = confirmDialog('<b>Törlés</b>?', { confirmLabel: 'Törlés', cancelLabel: 'Vissza' });
		await tick();
		const dialog = screen.getByRole('alertdialog');
		expect(dialog.getAttribute('aria-modal')).toBe('true');
		expect(dialog.textContent).toContain('<b>Törlés</b>?');
		expect(dialog.querySelector('b')).toBeNull();
		const buttons = screen.getAllByRole('button').map((b) => b.textContent?.trim());
		expect(buttons).toEqual(['Vissza', 'Törlés']);
		await fireEvent.click(screen.getByText('Vissza'));
		await expect(pending).resolves.toBe(false);
	});

	it.each([
		[true, true],
		[false, false]
	])('danger %s colours the badge and the confirming button: %s', async (danger, red) => {
		render(DialogHost);
		void confirmDialog('Sztornózza?', { danger });
		await tick();
		const confirm = screen.getByText('Megerősítés');
		expect(confirm.classList.contains('danger')).toBe(red);
		expect(document.querySelector('.badge')!.classList.contains('danger')).toBe(red);
	});

	it('ignores clicks on the overlay', async () => {
		render(DialogHost);
		void alertDialog('Figyelem');
		await tick();
		await fireEvent.click(screen.getByTestId('dialog-overlay'));
		expect(get(dialogRequest)).not.toBeNull();
	});
});
