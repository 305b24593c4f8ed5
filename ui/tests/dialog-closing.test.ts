// What closes each dialog of the till, read as its screen's rules have it: the
// dialogs that hold a typed amount, PIN, booking or form close by their own
// buttons, the rest also by Escape or a press beside them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { Component } from 'svelte';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import { closedShiftSummary } from './fixtures/shiftSummary';
import FormWithKeyboard from './fixtures/FormWithKeyboard.svelte';
import ClosableDialog from './fixtures/ClosableDialog.svelte';
import { virtualKeyboardStore } from '$lib/keyboard/store';
import { newFreeTextItem, newReservationDraft, newZoneDraft } from '$lib/restaurant/drafts';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

import OpenTableDialog from '$lib/restaurant/OpenTableDialog.svelte';
import MenuDialog from '$lib/restaurant/MenuDialog.svelte';
import TransferDialog from '$lib/restaurant/TransferDialog.svelte';
import ReservationsDialog from '$lib/restaurant/ReservationsDialog.svelte';
import NewReservationDialog from '$lib/restaurant/NewReservationDialog.svelte';
import PaymentDialog from '$lib/restaurant/PaymentDialog.svelte';
import ZoneDialog from '$lib/restaurant/ZoneDialog.svelte';
import AdjustDialog from '$lib/stock/AdjustDialog.svelte';
import RepairForm from '$lib/online/RepairForm.svelte';
import WarrantyForm from '$lib/online/WarrantyForm.svelte';
import MovementDialog, { emptyDraft } from '$lib/register/MovementDialog.svelte';
import ClosingWizard from '$lib/register/ClosingWizard.svelte';
import ReportPreview from '$lib/register/ReportPreview.svelte';
import DocumentPreview from '$lib/online/DocumentPreview.svelte';
import CatalogHitModal from '$lib/sale/CatalogHitModal.svelte';
import VariantChooser from '$lib/sale/VariantChooser.svelte';
import PinPad from '$lib/checkout/PinPad.svelte';
import VenueDialog from '$lib/ticketing/VenueDialog.svelte';
import ResetDialog from '$lib/ticketing/ResetDialog.svelte';

const table = {
	id: 2,
	zone_id: 1,
	table_number: 'T-2',
	name: null,
	seats: 4,
	status: 'occupied',
	pos_x: 200,
	pos_y: 40,
	width: 110,
	height: 90,
	shape: 'rect',
	rotation: 0
};
const entry = {
	table,
	active_order: { id: 50, subtotal: 2400, total_amount: 2400, guest_count: 2, waiter_name: 'Tóth Bence' },
	active_items: [
		{ id: 1, product_id: 9, product_name: 'Gulyásleves', quantity: 1, unit_price: 2400, total_price: 2400, course: 'main', status: 'ordered' }
	]
};
const freeEntry = { table: { ...table, id: 1, table_number: 'T-1', status: 'free' }, active_order: null, active_items: [] };
const summary = closedShiftSummary({ shift: { status: 'open', closed_at: null } });
const nothing = () => {};

type Row = [
	name: string,
	component: Component<any>,
	props: Record<string, unknown>,
	testid: string,
	field: string | null,
	escape: boolean,
	beside: boolean
];

// name, component, props (onclose is added), test id, a field the cashier types
// into (none where the dialog has none), closed by Escape, closed by a press beside it
const DIALOGS: Row[] = [
	['open table', OpenTableDialog, { entry: freeEntry, waiter: 'Pult', onopened: nothing }, 'open-table-form', '[data-testid="open-guests"]', false, false],
	['menu', MenuDialog, { entry, menu: [], custom: newFreeTextItem(), onchanged: nothing }, 'menu-dialog', '[data-testid="menu-search"]', false, false],
	['transfer', TransferDialog, { entry, targets: [freeEntry], ondone: nothing }, 'transfer-dialog', '[data-testid="transfer-target"]', false, false],
	['reservations', ReservationsDialog, { reservations: [], loading: false, waiter: 'Pult', onnew: nothing, onchanged: nothing, onseated: nothing }, 'reservations-dialog', null, false, false],
	['new reservation', NewReservationDialog, { tables: [freeEntry], draft: newReservationDraft(), onsaved: nothing }, 'new-reservation-form', 'input[placeholder="pl. Kovács Anna"]', false, false],
	['restaurant payment', PaymentDialog, { entry, onfinished: nothing, onreload: nothing }, 'payment-dialog', '[data-testid="split-amount"]', false, false],
	['stock adjustment', AdjustDialog, { row: { product_id: 1, product_pid: 'p-1', product_name: 'Tok', sku: 'TOK-1', price: 2990, category_id: 1, quantity: 7 }, onsaved: nothing, showMessage: nothing }, 'adjust-dialog', '[data-testid="adjust-change"]', false, false],
	['zone form', ZoneDialog, { draft: newZoneDraft(), oncreated: nothing }, 'zone-form', '[data-testid="zone-name"]', false, false],
	['repair intake', RepairForm, { onsaved: nothing }, 'repair-form', '[data-testid="repair-customer-name"]', false, false],
	['warranty form', WarrantyForm, { invoice: 'POS-2026/04', existingNumbers: [], onissued: nothing }, 'warranty-form', '[data-testid="warranty-customer"]', false, false],
	['drawer movement', MovementDialog, { draft: emptyDraft(), performedBy: 'Pult', errorMessage: '', notify: nothing, onsaved: async () => {} }, 'movement-dialog', '[data-testid="movement-amount"]', true, true],
	['closing wizard', ClosingWizard, { shift: summary.shift, summary, errorMessage: '', notify: nothing, onclosed: async () => {} }, 'closing-wizard', '[data-testid="denomination-count-1000"]', true, true],
	['report preview', ReportPreview, { html: '<p>Z</p>', heading: 'Z-jelentés', onprint: nothing }, 'preview-dialog', null, true, true],
	['document preview', DocumentPreview, { title: 'Szerviz Munkalap', subtitle: 'R-1', html: '<p>R</p>', name: 'munkalap-R-1', frameLabel: 'Előnézet', testid: 'doc-preview', printTestid: 'doc-print', onprint: nothing }, 'doc-preview', null, true, true],
	['catalogue window', CatalogHitModal, { hit: { barcode: '599', name: 'Tok' }, busy: false, price: '', onSave: nothing }, 'catalog-hit', '[data-testid="catalog-hit-price"]', true, true],
	['variant chooser', VariantChooser, { product: { id: 1, name: 'Tok', price: 1000 }, variants: [] }, 'variant-chooser', null, true, true],
	['checkout PIN pad', PinPad, { title: 'Vendég PIN Hitelesítés', digits: '', busy: false, error: '', onDigit: nothing, onClear: nothing, onBackspace: nothing, onConfirm: nothing }, 'pin-pad', null, true, true],
	['venue settings', VenueDialog, { stats: null, onstats: nothing, onsaved: nothing }, 'venue-dialog', '[data-testid="venue-name-input"]', true, true],
	['reset of the guests inside', ResetDialog, { insideNow: 3, eventMode: false, ondone: nothing }, 'reset-dialog', '[data-testid="reset-reason"]', true, true]
];

// What shows the field first: the payment's typed amount is the amount of a part of the bill.
const BEFORE_THE_FIELD: Record<string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>> = {
	'restaurant payment': (user) => user.click(screen.getByRole('tab', { name: 'Fő / Részösszeg' }))
};

async function open(row: Row) {
	const [name, component, props, testid] = row;
	const onclose = vi.fn();
	render(ClosableDialog, { props: { dialog: component, props, onclose } });
	const dialog = await screen.findByTestId(testid);
	return { name, dialog, onclose };
}

/** Types into the row's field as the cashier does (a choice for a list); answers what it then holds. */
async function typeInto(user: ReturnType<typeof userEvent.setup>, dialog: HTMLElement, selector: string) {
	const field = dialog.querySelector<HTMLInputElement | HTMLSelectElement>(selector);
	if (!field) throw new Error(`no field ${selector}`);
	if (field instanceof HTMLSelectElement) {
		await user.selectOptions(field, field.options[1]);
	} else {
		await user.click(field);
		await user.keyboard('12');
	}
	expect(document.activeElement).toBe(field);
	return { field, held: field.value };
}

beforeEach(() => {
	vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})));
	vi.spyOn(console, 'error').mockImplementation(() => {});
	installBridge((name) => (name === 'get_setting' ? null : Promise.reject(`unexpected command ${name}`)));
});
afterEach(() => {
	cleanup();
	removeBridge();
	vi.unstubAllGlobals();
});

describe('what closes each dialog', () => {
	const closes = (row: Row, closed: boolean, onclose: ReturnType<typeof vi.fn>) => {
		expect(onclose).toHaveBeenCalledTimes(closed ? 1 : 0);
		expect(screen.queryByTestId(row[3]) === null).toBe(closed);
	};

	it.each(DIALOGS.filter((row) => row[4] !== null))('%s: Escape with the cursor in a field', async (...row) => {
		const user = userEvent.setup();
		const { name, dialog, onclose } = await open(row);
		await BEFORE_THE_FIELD[name]?.(user);
		const { field, held } = await typeInto(user, dialog, row[4]!);

		await user.keyboard('{Escape}');
		closes(row, row[5], onclose);
		// What was typed is still there to be sent.
		if (!row[5]) expect(field.value).toBe(held);
	});

	it.each(DIALOGS)('%s: Escape with the cursor elsewhere in it', async (...row) => {
		const user = userEvent.setup();
		const { name, dialog, onclose } = await open(row);
		let typed: { field: HTMLElement & { value: string }; held: string } | null = null;
		if (row[4] !== null) {
			await BEFORE_THE_FIELD[name]?.(user);
			typed = await typeInto(user, dialog, row[4]);
		}
		// A press on the dialog's own ground takes the cursor out of the field.
		await user.click(dialog);
		expect(document.activeElement).toBe(dialog);

		await user.keyboard('{Escape}');
		closes(row, row[5], onclose);
		if (typed && !row[5]) expect(typed.field.value).toBe(typed.held);
	});

	it.each(DIALOGS)('%s: a press beside it', async (...row) => {
		const user = userEvent.setup();
		const { onclose } = await open(row);
		await user.click(screen.getByTestId(`${row[3]}-overlay`));
		closes(row, row[6], onclose);
	});
});

describe('form dialogs and the on-screen keyboard', () => {
	const keyboard = () => screen.queryByRole('region', { name: 'Képernyő billentyűzet' });
	const initial = get(virtualKeyboardStore);
	beforeEach(() => virtualKeyboardStore.set({ ...initial }));

	it.each([
		['repair intake', 'repair', '[data-testid="repair-customer-name"]', 'repair-form'],
		['warranty form', 'warranty', '[data-testid="warranty-customer"]', 'warranty-form'],
		['zone form', 'zone', '[data-testid="zone-name"]', 'zone-form'],
		['new reservation', 'reservation', 'input[placeholder="pl. Kovács Anna"]', 'new-reservation-form']
	] as const)(
		'%s opens without the keyboard; Escape closes only the keyboard and the form keeps what was typed',
		async (_name, form, selector, testid) => {
			const user = userEvent.setup();
			render(FormWithKeyboard, { form });
			const dialog = await screen.findByTestId(testid);
			// The cursor is in the form, the keyboard waits for the cashier to choose a field.
			expect(dialog.contains(document.activeElement)).toBe(true);
			expect(keyboard()).toBeNull();

			const field = dialog.querySelector(selector) as HTMLInputElement;
			await user.click(field);
			expect(keyboard()).not.toBeNull();
			await user.type(field, 'Kovács Anna');
			await user.keyboard('{Escape}');
			expect(keyboard()).toBeNull();
			expect(screen.getByTestId(testid)).toBe(dialog);
			await user.keyboard('{Escape}');
			expect(screen.getByTestId(testid)).toBe(dialog);
			expect(field.value).toBe('Kovács Anna');

			await user.click(within(dialog).getByRole('button', { name: 'Mégse' }));
			expect(screen.queryByTestId(testid)).toBeNull();
		}
	);

	it.each([
		['mounted before the dialog', true],
		['mounted after the dialog', false]
	])('with the keyboard %s, its Escape leaves a dialog that closes on Escape open; the next Escape closes it', async (_when, keyboardFirst) => {
		const user = userEvent.setup();
		render(FormWithKeyboard, { form: 'venue', keyboardFirst });
		await screen.findByTestId('venue-dialog');
		const name = screen.getByTestId('venue-name-input') as HTMLInputElement;
		await user.click(name);
		await user.type(name, ' Aréna');
		const held = name.value;
		expect(held).toMatch(/ Aréna$/);
		expect(keyboard()).not.toBeNull();
		await user.keyboard('{Escape}');
		expect(keyboard()).toBeNull();
		expect(name.value).toBe(held);
		expect(screen.getByTestId('venue-dialog')).toBeTruthy();
		await user.keyboard('{Escape}');
		expect(screen.queryByTestId('venue-dialog')).toBeNull();
	});
});
