import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import KitDialogs from './fixtures/KitDialogs.svelte';
import KitFormDialog from './fixtures/KitFormDialog.svelte';
import DataTable from '$lib/ui/DataTable.svelte';
import Field from '$lib/ui/Field.svelte';
import NumberField from '$lib/ui/NumberField.svelte';
import { applyPadKey } from '$lib/ui';

describe('screen kit: dialogs', () => {
	it('Escape closes only the newest dialog; focus goes to its autofocus field and back', async () => {
		const user = userEvent.setup();
		render(KitDialogs);
		expect(document.activeElement).toBe(screen.getByTestId('amount'));
		await user.click(screen.getByRole('button', { name: 'Belső' }));
		expect(document.activeElement).toBe(screen.getByTestId('inner-field'));
		await user.keyboard('{Escape}');
		expect(screen.queryByTestId('inner')).toBeNull();
		expect(screen.getByTestId('outer')).toBeTruthy();
		expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Belső' }));
		await user.keyboard('{Escape}');
		expect(screen.queryByTestId('outer')).toBeNull();
	});

	it('Tab goes round the newest dialog and never reaches what lies behind it', async () => {
		const user = userEvent.setup();
		render(KitDialogs);
		await user.click(screen.getByRole('button', { name: 'Belső' }));
		const field = screen.getByTestId('inner-field');
		const cross = within(screen.getByTestId('inner')).getByRole('button', { name: 'Bezárás' });
		const seen: (Element | null)[] = [];
		for (const key of ['{Tab}', '{Tab}', '{Shift>}{Tab}{/Shift}', '{Shift>}{Tab}{/Shift}']) {
			await user.keyboard(key);
			seen.push(document.activeElement);
		}
		expect(seen).toEqual([cross, field, cross, field]);
	});

	it('a locked dialog has no way out: not Escape, not the cross, not a press beside it', async () => {
		const user = userEvent.setup();
		render(KitDialogs, { locked: true });
		await user.keyboard('{Escape}');
		await user.click(screen.getByRole('button', { name: 'Bezárás' }));
		await user.click(screen.getByTestId('outer-overlay'));
		expect(screen.getByTestId('outer')).toBeTruthy();
	});

	it('a press beside an open dialog closes it', async () => {
		const user = userEvent.setup();
		render(KitDialogs);
		await user.click(screen.getByTestId('outer-overlay'));
		expect(screen.queryByTestId('outer')).toBeNull();
	});

	it('a form dialog is sent by Enter in its field and by the submit button among its actions, once each', async () => {
		const user = userEvent.setup();
		render(KitFormDialog);
		await user.type(screen.getByTestId('form-name'), 'Terasz{Enter}');
		await user.click(screen.getByTestId('form-send'));
		await user.click(screen.getByRole('button', { name: 'Mégse' }));
		expect(screen.getByTestId('sent').textContent).toBe('Terasz|Terasz');
	});
});

describe('screen kit: number field and pad', () => {
	it.each([
		['5 000', 'ok 5000', null],
		['1,5', 'notWhole', 'Csak egész számot adjon meg.'],
		['abc', 'notNumber', 'Csak számot adjon meg.'],
		['-3', 'belowMin', 'A legkisebb megadható érték: 0 Ft.'],
		['100000001', 'aboveMax', 'A legnagyobb megadható érték: 100 000 000 Ft.']
	])('typing %s reads %s and keeps the text', async (typed, read, problem) => {
		const user = userEvent.setup();
		render(KitDialogs);
		await user.type(screen.getByTestId('amount'), typed);
		expect((screen.getByTestId('amount') as HTMLInputElement).value).toBe(typed);
		expect(screen.getByTestId('reading').textContent).toContain(read);
		if (problem) expect(screen.getByRole('alert').textContent).toContain(problem);
		else expect(screen.queryByRole('alert')).toBeNull();
	});

	it('an empty field is not a problem until something is typed, and Enter reaches the screen', async () => {
		const user = userEvent.setup();
		render(KitDialogs);
		expect(screen.getByTestId('reading').textContent).toContain('empty');
		expect(screen.queryByRole('alert')).toBeNull();
		await user.type(screen.getByTestId('amount'), '12{Enter}');
		expect(screen.getByTestId('entered').textContent).toContain('1');
	});

	it('the screen hears every keystroke and finds the problem line by its test id', async () => {
		const user = userEvent.setup();
		render(KitDialogs);
		await user.type(screen.getByTestId('amount'), '1,5');
		expect(screen.getByTestId('heard').textContent).toBe('1,5');
		expect(screen.getByTestId('amount-problem').textContent).toContain('Csak egész számot adjon meg.');
	});

	// How the cursor comes into a field already holding 20 000, and what the keys then make of it.
	it.each([
		['a tap', 20000, ['tap'], '15000', '15000'],
		['Tab from the field before it', 20000, ['tab'], '15000', '15000'],
		['the screen giving it the cursor', 20000, ['focus'], '15000', '15000'],
		['a tap, then a second tap to place the caret', 20000, ['tap', 'tap'], '5', '200005'],
		['a tap on an empty field', '', ['tap'], '750', '750'],
		['the screen giving it the cursor, then the first tap', 20000, ['focus', 'tap'], '15000', '15000'],
		['the screen giving it the cursor, a key, then a tap to place the caret', 20000, ['focus', 'key', 'tap'], '5', '15']
	])('a field holding an amount, entered by %s, takes the keys as typed over it', async (_, held, entries, typed, result) => {
		const user = userEvent.setup();
		render(NumberField, { props: { value: held, testid: 'prefilled', label: 'Kezdő készpénz' } });
		const field = screen.getByTestId('prefilled') as HTMLInputElement;
		const before = document.createElement('button');
		document.body.prepend(before);
		onTestFinished(() => before.remove());
		for (const entry of entries) {
			if (entry === 'tap') await user.click(field);
			else if (entry === 'key') await user.keyboard('1');
			else if (entry === 'tab') {
				before.focus();
				await user.tab();
			} else field.focus();
		}
		expect(document.activeElement).toBe(field);
		await user.keyboard(typed);
		expect(field.value).toBe(result);
	});

	// WebKit may hand the page the press's release after keys typed just after
	// it, and its release drops the selection the focus made: whatever the order
	// and whatever the selection, every key typed after the tap lands, over the
	// amount the tap selected.
	it.each([
		['the release after the first key', ['press', '1', 'release', '2', '5']],
		['the release after two keys', ['press', '1', '2', 'release', '5']],
		['the release before the keys, its selection dropped', ['press', 'release', 'caret', '1', '2', '5']],
		['the press placing the caret, the release after two keys', ['press', 'caret', '1', '2', 'release', '5']]
	])('a tap on 20 000 and "125" typed at once, %s, leaves 125', async (_, steps) => {
		const user = userEvent.setup();
		render(NumberField, { props: { value: 20000, testid: 'prefilled', label: 'Kezdő készpénz' } });
		const field = screen.getByTestId('prefilled') as HTMLInputElement;
		for (const step of steps) {
			if (step === 'press') await user.pointer({ keys: '[MouseLeft>]', target: field });
			else if (step === 'release') await user.pointer({ keys: '[/MouseLeft]', target: field });
			// Where WebKit's own handling of the press or the release leaves the caret: after the text.
			else if (step === 'caret') field.setSelectionRange(field.value.length, field.value.length);
			else await user.keyboard(step);
		}
		expect(field.value).toBe('125');
	});

	it('pad keys type into the field without taking its focus', async () => {
		const user = userEvent.setup();
		render(KitDialogs);
		for (const key of ['1', '00', '5', 'back', '0']) await user.click(screen.getByTestId(`pad-${key}`));
		expect((screen.getByTestId('amount') as HTMLInputElement).value).toBe('1000');
		expect(document.activeElement).toBe(screen.getByTestId('amount'));
	});

	it.each([
		['', '7', Infinity, '7'],
		['0', '5', Infinity, '5'],
		['0', '00', Infinity, '0'],
		['12', 'back', Infinity, '1'],
		['12', 'C', Infinity, ''],
		['1234', '5', 4, '1234'],
		['0', '0', 4, '00'],
		['000', '7', 4, '0007']
	] as const)('pad: %s then %s (at most %s) gives %s', (text, key, max, result) => {
		expect(applyPadKey(text, key, max)).toBe(result);
	});
});

describe('screen kit: table states', () => {
	it.each([
		[{ rows: 0, loading: true }, 'Betöltés...'],
		[{ rows: 3, error: 'Nem sikerült betölteni.' }, 'Nem sikerült betölteni.'],
		[{ rows: 0, emptyText: 'Nincs találat.' }, 'Nincs találat.']
	])('%o shows %s instead of the table', (props, text) => {
		render(DataTable, props);
		expect(screen.getByText(text)).toBeTruthy();
		expect(screen.queryByRole('table')).toBeNull();
	});

	it.each([
		[{ rows: 0, loading: true }, 'list-loading'],
		[{ rows: 3, error: 'Nem sikerült betölteni.' }, 'list-error'],
		[{ rows: 0 }, 'list-empty']
	])('%o is found by the table test id and its face', (props, id) => {
		render(DataTable, { ...props, testid: 'list' });
		expect(screen.getByTestId(id)).toBeTruthy();
	});

	it('shows a header as it is written, not in capitals', () => {
		const head = createRawSnippet(() => ({ render: () => '<th>Rendelés #</th>' }));
		const children = createRawSnippet(() => ({ render: () => '<tr><td>#1042</td></tr>' }));
		render(DataTable, { rows: 1, head, children });
		const th = screen.getByRole('columnheader', { name: 'Rendelés #' });
		expect(getComputedStyle(th).textTransform).not.toBe('uppercase');
	});
});

describe('screen kit: fields', () => {
	it.each([
		[false, 1],
		[true, 0]
	])('group %s: pressing the label presses the first control %i times', async (group, times) => {
		const pressed = vi.fn();
		const children = createRawSnippet(() => ({
			render: () => '<button type="button">Első</button>',
			setup: (button) => button.addEventListener('click', pressed)
		}));
		render(Field, { label: 'Választás', group, children });
		await userEvent.setup().click(screen.getByText('Választás'));
		expect(pressed).toHaveBeenCalledTimes(times);
		if (group) expect(screen.getByRole('group', { name: 'Választás' })).toBeTruthy();
	});
});
