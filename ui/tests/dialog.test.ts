import { afterEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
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

describe('a question answered by its buttons alone', () => {
	// The screen beneath: a scanner's field that takes codes ending in Enter.
	let onWindow: ((e: KeyboardEvent) => void) | null = null;
	function fieldBeneath() {
		const field = document.createElement('input');
		field.dataset.testid = 'beneath';
		const heard: string[] = [];
		field.addEventListener('keydown', (e) => heard.push(e.key));
		onWindow = (e) => heard.push(`window:${e.key}`);
		window.addEventListener('keydown', onWindow);
		document.body.append(field);
		field.focus();
		return { field, heard };
	}

	afterEach(() => {
		document.querySelector('[data-testid="beneath"]')?.remove();
		if (onWindow) window.removeEventListener('keydown', onWindow);
	});

	it.each([
		['the confirming button', 'Új csomag kérése', true],
		['the cancelling button', 'Mégse', false]
	])('takes no key, lets none through, and is answered by a press on %s', async (_which, label, answer) => {
		const user = userEvent.setup();
		render(DialogHost);
		const { field, heard } = fieldBeneath();
		let settled: boolean | null = null;
		void confirmDialog('Új csomagot kér?', { confirmLabel: 'Új csomag kérése', buttonsOnly: true }).then((a) => (settled = a));
		await tick();
		const dialog = screen.getByRole('alertdialog');
		// The question holds the focus: a paired phone finds no field to fill.
		expect(document.activeElement).toBe(dialog);

		// A stray Enter, Escape, a scanner's code ending in Enter, keys aimed at the field beneath.
		await user.keyboard('{Enter}');
		await user.keyboard('{Escape}');
		await user.keyboard('5999123456789{Enter}');
		await fireEvent.keyDown(window, { key: 'Enter' });
		await fireEvent.keyDown(field, { key: 'Enter' });
		// Enter and Space on a focused button.
		for (const button of within(dialog).getAllByRole('button')) {
			button.focus();
			await user.keyboard('{Enter}');
			await user.keyboard(' ');
		}
		// A click that no press started (what a key on a button makes).
		await fireEvent.click(within(dialog).getByText('Új csomag kérése'));
		await tick();
		expect(settled).toBeNull();
		expect(get(dialogRequest)?.message).toBe('Új csomagot kér?');
		expect(field.value).toBe('');
		expect(heard).toEqual([]);

		await user.click(within(dialog).getByText(label));
		await tick();
		expect(settled).toBe(answer);
		expect(screen.queryByRole('alertdialog')).toBeNull();
		// The field beneath has its focus and its keys back.
		expect(document.activeElement).toBe(field);
		await user.keyboard('12{Enter}');
		expect([field.value, heard]).toEqual(['12', ['1', 'window:1', '2', 'window:2', 'Enter', 'window:Enter']]);
	});

	it('a touch on its button answers it', async () => {
		render(DialogHost);
		const pending = confirmDialog('Félreteszi?', { confirmLabel: 'Félretétel', buttonsOnly: true });
		await tick();
		const button = screen.getByText('Félretétel');
		await fireEvent.pointerDown(button, { pointerType: 'touch' });
		await fireEvent.click(button, { detail: 1 });
		await expect(pending).resolves.toBe(true);
	});
});
