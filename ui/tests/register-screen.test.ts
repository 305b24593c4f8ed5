import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { installBridge, removeBridge } from './bridge';
import { closedShiftSummary, openShiftSummary } from './fixtures/shiftSummary';
import { activePrintDocument } from '$lib/print';
import type { ShiftSummary } from '$lib/api';
import { cashierText } from '$lib/api/cashierText';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

import { goto } from '$app/navigation';
import { pendingPayments, type PendingPayment } from '$lib/restaurant/ledger';

import RegisterPage from '../routes/register/+page.svelte';

/**
 * A till with one shift: open when `open` is set, else none. `closeShift`
 * decides what close_shift answers (a promise the test may hold).
 */
function till(options: {
	open: boolean;
	closeShift?: () => Promise<unknown>;
	recordMovement?: () => Promise<unknown>;
	history?: unknown[];
}) {
	let open = options.open;
	const summary = openShiftSummary();
	return installBridge((name) => {
		switch (name) {
			case 'get_active_shift':
				return open ? summary.shift : null;
			case 'get_shift_summary':
				return open ? summary : closedShiftSummary();
			case 'get_shift_history':
				return options.history ?? [];
			case 'print_window':
				return null;
			case 'open_shift':
				open = true;
				return summary.shift;
			case 'record_drawer_movement':
				return (options.recordMovement ?? (async () => ({})))();
			case 'close_shift':
				return (options.closeShift ?? (async () => ({ shift: closedShiftSummary().shift, summary: closedShiftSummary() })))().then(
					(answer) => {
						open = false;
						return answer;
					}
				);
		}
		throw `unexpected command ${name}`;
	});
}

const calls = (invoke: ReturnType<typeof installBridge>, name: string) => invoke.mock.calls.filter(([n]) => n === name);

beforeEach(() => {
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
});

describe('register screen', () => {
	it.each([
		['99999999999999', 'Érvénytelen nyitó készpénz: A legnagyobb megadható érték: 100 000 000 Ft.'],
		['-100', 'A nyitó készpénz nem lehet negatív!'],
		['15000,5', 'Érvénytelen nyitó készpénz: Csak egész számot adjon meg.'],
		['1e5', 'Érvénytelen nyitó készpénz: Csak számot adjon meg.']
	])('refuses an opening amount of %s typed by keyboard and opens nothing', async (typed, message) => {
		const user = userEvent.setup();
		const invoke = till({ open: false });
		render(RegisterPage);
		const field = await screen.findByTestId('register-open-cash');
		await user.clear(field);
		await user.type(field, typed);
		await user.click(screen.getByTestId('register-open-submit'));
		await waitFor(() => expect(screen.getByText(message)).toBeTruthy());
		expect(calls(invoke, 'open_shift')).toHaveLength(0);
		expect((field as HTMLInputElement).value).toBe(typed);
	});

	it("tells the cashier in Hungarian when the till's disk is full, never in the database's English", async () => {
		const user = userEvent.setup();
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const invoke = till({ open: false });
		const answer = invoke.getMockImplementation()!;
		invoke.mockImplementation((name, args, options) =>
			name === 'open_shift' ? Promise.reject('database or disk is full') : answer(name, args, options)
		);
		render(RegisterPage);
		const field = await screen.findByTestId('register-open-cash');
		await user.clear(field);
		await user.type(field, '20000');
		await user.click(screen.getByTestId('register-open-submit'));
		await waitFor(() =>
			expect(
				screen.getByText(
					'Hiba a kasszanyitás során: A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.'
				)
			).toBeTruthy()
		);
		expect(document.body.textContent).not.toContain('database or disk is full');
	});

	it('opens with a typed whole amount', async () => {
		const user = userEvent.setup();
		const invoke = till({ open: false });
		render(RegisterPage);
		const field = await screen.findByTestId('register-open-cash');
		await user.clear(field);
		await user.type(field, '25 000');
		await user.click(screen.getByTestId('register-open-submit'));
		await waitFor(() => expect(calls(invoke, 'open_shift')).toHaveLength(1));
		expect(calls(invoke, 'open_shift')[0][1]).toMatchObject({ openingCash: 25000 });
	});

	// A tap on the prefilled amount and the keys of the amount meant, as the cashier types: no clearing first.
	it.each([
		['the opening cash (20 000)', false, [], 'register-open-cash', 'register-open-submit', 'open_shift', { openingCash: 15000 }, '15000'],
		[
			"the closing wizard's card terminal total (the expected 30 000)",
			true,
			['register-close-open', 'wizard-next'],
			'wizard-terminal',
			'wizard-close-shift',
			'close_shift',
			{ cardTerminalTotal: 35000 },
			'35000'
		]
	] as const)('%s is replaced by what is typed after a tap', async (_, open, before, field, submit, command, sent, typed) => {
		const user = userEvent.setup();
		const invoke = till({ open });
		render(RegisterPage);
		for (const testid of before) await user.click(await screen.findByTestId(testid));
		const amount = (await screen.findByTestId(field)) as HTMLInputElement;
		expect(amount.value).not.toBe('');
		await user.click(amount);
		await user.keyboard(typed);
		expect(amount.value).toBe(typed);
		if (command === 'close_shift') await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId(submit));
		await waitFor(() => expect(calls(invoke, command)).toHaveLength(1));
		expect(calls(invoke, command)[0][1]).toMatchObject(sent);
	});

	it('the wizard opens with the cursor in the 20 000 Ft count, and the first tap there still selects it: "1" counts one note', async () => {
		const user = userEvent.setup();
		const invoke = till({ open: true });
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-close-open'));
		const notes = screen.getByTestId('denomination-count-20000') as HTMLInputElement;
		expect(document.activeElement).toBe(notes);
		await user.click(notes);
		await user.keyboard('1');
		expect(notes.value).toBe('1');
		// A second tap places the caret, for mending one digit.
		await user.click(notes);
		await user.keyboard('{Backspace}2');
		expect(notes.value).toBe('2');
		await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId('wizard-close-shift'));
		await waitFor(() => expect(calls(invoke, 'close_shift')).toHaveLength(1));
		expect(calls(invoke, 'close_shift')[0][1]).toMatchObject({ closingCashCounted: 40000 });
	});

	it('refuses typed counts that are not whole pieces before the next step', async () => {
		const user = userEvent.setup();
		till({ open: true });
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-close-open'));
		const next = screen.getByTestId('wizard-next') as HTMLButtonElement;
		const thousands = screen.getByTestId('denomination-count-1000');
		await user.clear(thousands);
		await user.type(thousands, '-3');
		expect(screen.getByTestId('wizard-count-error').textContent).toBe('1 000 Ft: A legkisebb megadható érték: 0 db.');
		expect(next.disabled).toBe(true);
		await user.clear(thousands);
		await user.type(thousands, 'abc');
		expect(screen.getByTestId('wizard-count-error').textContent).toBe('1 000 Ft: Csak számot adjon meg.');
		await user.clear(thousands);
		await user.type(thousands, '3');
		expect(screen.queryByTestId('wizard-count-error')).toBeNull();
		expect(screen.getByTestId('wizard-counted').textContent?.replace(/\D/g, '')).toBe('3000');
		expect(next.disabled).toBe(false);
	});

	it('keeps the wizard while the shift is being closed and after a failed close', async () => {
		const user = userEvent.setup();
		let fail!: (reason: unknown) => void;
		const invoke = till({ open: true, closeShift: () => new Promise((_, reject) => (fail = reject)) });
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-close-open'));
		await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId('wizard-close-shift'));
		await waitFor(() => expect(calls(invoke, 'close_shift')).toHaveLength(1));
		// A click outside, the ✕ and a second press all leave the running close alone.
		await user.click(screen.getByTestId('closing-wizard').parentElement!);
		await user.click(screen.getByLabelText('Bezárás'));
		await user.click(screen.getByTestId('wizard-close-shift'));
		expect(screen.getByTestId('closing-wizard')).toBeTruthy();
		expect(calls(invoke, 'close_shift')).toHaveLength(1);
		fail('database is locked');
		await waitFor(() =>
			expect(
				screen.getAllByText(
					'Hiba a műszak lezárásakor: A kassza adatfájlját most egy másik program foglalja. Várjon néhány másodpercet, majd próbálja újra; ha a hiba ismétlődik, zárja be a kassza többi példányát.'
				).length
			).toBeGreaterThan(0)
		);
		expect(screen.getByTestId('closing-wizard')).toBeTruthy();
	});

	it('keeps the reason of a failed close in the wizard for as long as it is open', async () => {
		vi.useFakeTimers({ shouldAdvanceTime: true });
		try {
			const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
			const invoke = till({ open: true, closeShift: async () => Promise.reject('database is locked') });
			render(RegisterPage);
			await user.click(await screen.findByTestId('register-close-open'));
			await user.click(screen.getByTestId('wizard-next'));
			await user.click(screen.getByTestId('wizard-next'));
			await user.click(screen.getByTestId('wizard-close-shift'));
			const reason = `Hiba a műszak lezárásakor: ${cashierText('database is locked')}`;
			await waitFor(() => expect(screen.getByTestId('wizard-error').textContent).toBe(reason));
			// The page's own banner goes after 5 s; the wizard's line does not.
			await vi.advanceTimersByTimeAsync(60_000);
			expect(screen.queryByTestId('register-error')).toBeNull();
			expect(screen.getByTestId('wizard-error').textContent).toBe(reason);
			// A second attempt starts from a clean line.
			await user.click(screen.getByTestId('wizard-close-shift'));
			await waitFor(() => expect(calls(invoke, 'close_shift')).toHaveLength(2));
			await waitFor(() => expect(screen.getByTestId('wizard-error').textContent).toBe(reason));
		} finally {
			vi.useRealTimers();
		}
	});

	it('shows card refunds under the card takings, to the forint', async () => {
		const summary: ShiftSummary = { ...openShiftSummary(), card_refunds_sum: 2519, card_refunds_count: 1 };
		installBridge((name) => {
			switch (name) {
				case 'get_active_shift':
					return summary.shift;
				case 'get_shift_summary':
					return summary;
				case 'get_shift_history':
					return [];
			}
			throw `unexpected command ${name}`;
		});
		render(RegisterPage);
		const card = (await screen.findByTestId('figure-card')).parentElement!;
		expect(card.textContent?.replace(/\s+/g, ' ')).toContain('2 db terminál fizetés(-2 519 Ft sztornó)');
	});

	it('keeps the drawer movement dialog while the movement is being recorded', async () => {
		const user = userEvent.setup();
		let finish!: (answer: unknown) => void;
		const invoke = till({ open: true, recordMovement: () => new Promise((resolve) => (finish = resolve)) });
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-movement-open'));
		await user.click(screen.getByTestId('movement-type-cash_out'));
		await user.type(screen.getByTestId('movement-amount'), '2 000');
		await user.type(screen.getByTestId('movement-reason'), 'Futárkifizetés');
		await user.click(screen.getByTestId('movement-save'));
		await waitFor(() => expect(calls(invoke, 'record_drawer_movement')).toHaveLength(1));
		expect(calls(invoke, 'record_drawer_movement')[0][1]).toMatchObject({ movementType: 'cash_out', amount: 2000 });
		// Escape, a click outside, the ✕ and a second press all leave the running save alone.
		await user.keyboard('{Escape}');
		await user.click(screen.getByTestId('movement-dialog').parentElement!);
		await user.click(screen.getByLabelText('Bezárás'));
		await user.click(screen.getByTestId('movement-save'));
		expect(screen.getByTestId('movement-dialog')).toBeTruthy();
		expect(calls(invoke, 'record_drawer_movement')).toHaveLength(1);
		finish({});
		await waitFor(() => expect(screen.getByText('Készpénz kifizetés sikeresen rögzítve!')).toBeTruthy());
		expect(screen.queryByTestId('movement-dialog')).toBeNull();
	});

	it('keeps the closing card when the next shift is opened, until "Új műszak nyitása"', async () => {
		const user = userEvent.setup();
		till({ open: true });
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-close-open'));
		await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId('wizard-next'));
		await user.click(screen.getByTestId('wizard-close-shift'));
		await screen.findByTestId('closing-new');
		await user.click(await screen.findByTestId('register-open-submit'));
		await waitFor(() => expect(screen.getByText('Kassza sikeresen megnyitva!')).toBeTruthy());
		expect(screen.getByTestId('closing-new')).toBeTruthy();
		await user.click(screen.getByTestId('closing-new'));
		expect(screen.queryByTestId('closing-new')).toBeNull();
	});

	it.each([
		['the X report', { open: true }, ['register-x-report'], /X-JELENTÉS/],
		['the Z preview of the closing card', { open: true }, ['register-close-open', 'wizard-next', 'wizard-next', 'wizard-close-shift', 'closing-preview'], /Z-JELENTÉS/],
		['a past Z report', { open: false, history: [closedShiftSummary().shift] }, ['history-z-report'], /Z-JELENTÉS/]
	] as const)('"Nyomtatás / Mentés PDF-ként" of %s closes the preview and prints that report', async (_, options, clicks, title) => {
		const user = userEvent.setup();
		const printed: string[] = [];
		// An earlier print here never gets its "afterprint": it would still be shown.
		activePrintDocument.set(null);
		const stop = activePrintDocument.subscribe((html) => html && printed.push(html));
		try {
			const invoke = till({ ...options, history: 'history' in options ? [...options.history] : undefined });
			render(RegisterPage);
			for (const testid of clicks) await user.click(await screen.findByTestId(testid));
			await user.click(await screen.findByTestId('preview-print'));
			expect(screen.queryByTestId('preview-dialog')).toBeNull();
			await waitFor(() => expect(calls(invoke, 'print_window')).toHaveLength(1));
			expect(printed).toHaveLength(1);
			expect(printed[0]).toMatch(title);
		} finally {
			stop();
		}
	});
});

describe('the closing wizard and the kept table payments', () => {
	const kept = (pid: string, table: string, amount: number, status: PendingPayment['status']): PendingPayment => ({
		pid,
		status,
		orderId: 40,
		table,
		method: 'cash',
		amount,
		since: '2026-12-17T18:00:00.000Z',
		payload: {} as PendingPayment['payload'],
		error: ''
	});
	afterEach(() => pendingPayments.set([]));

	it('names every payment still waiting before the count, and leads to the restaurant screen', async () => {
		const user = userEvent.setup();
		till({ open: true });
		pendingPayments.set([kept('p1', 'T-3', 4950, 'unknown'), kept('p2', 'T-7', 790, 'taken')]);
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-close-open'));
		const notice = screen.getByTestId('wizard-kept-payments');
		expect(notice.querySelector('strong')?.textContent?.trim()).toBe('2 éttermi fizetés még rendezésre vár:');
		expect(screen.getAllByTestId('wizard-kept-payment').map((li) => li.textContent?.replace(/\s/g, ' '))).toEqual([
			'Asztal #T-3: 4 950 Ft',
			'Asztal #T-7: 790 Ft'
		]);
		expect(notice.textContent?.replace(/\s+/g, ' ')).toContain(
			'Zárás előtt rendezze az Asztalok képernyőn. Ha most zárja a műszakot, annak adatai már nem változnak: a zárás után rendezett fizetés a következő nyitott műszakba kerül.'
		);
		// Before the count: the notice comes first in the wizard.
		const firstCount = screen.getByTestId('denomination-count-20000');
		expect(notice.compareDocumentPosition(firstCount) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

		await user.click(screen.getByTestId('wizard-kept-payments-open'));
		expect(goto).toHaveBeenCalledWith('/restaurant');
	});

	it('says nothing when no payment is kept, and the last one settled takes the notice away', async () => {
		const user = userEvent.setup();
		till({ open: true });
		pendingPayments.set([kept('p1', 'T-3', 4950, 'unknown')]);
		render(RegisterPage);
		await user.click(await screen.findByTestId('register-close-open'));
		expect(screen.getByTestId('wizard-kept-payment').textContent?.replace(/\s/g, ' ')).toBe('Asztal #T-3: 4 950 Ft');
		expect(screen.getByTestId('wizard-kept-payments').querySelector('strong')?.textContent?.trim()).toBe(
			'Egy éttermi fizetés még rendezésre vár:'
		);
		pendingPayments.set([]);
		await waitFor(() => expect(screen.queryByTestId('wizard-kept-payments')).toBeNull());
		expect(screen.getByTestId('denomination-count-20000')).toBeTruthy();
	});
});
