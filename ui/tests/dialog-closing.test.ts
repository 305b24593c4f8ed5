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

type Row = [name: string, component: Component<any>, props: Record<string, unknown>, testid: string, escape: boolean, beside: boolean];

// name, component, props (onclose is added), test id, closed by Escape, closed by a press beside it
const DIALOGS: Row[] = [
	['open table', OpenTableDialog, { entry: freeEntry, waiter: 'Pult', onopened: nothing }, 'open-table-form', true, false],
	['menu', MenuDialog, { entry, menu: [], custom: newFreeTextItem(), onchanged: nothing }, 'menu-dialog', true, false],
	['transfer', TransferDialog, { entry, targets: [freeEntry], ondone: nothing }, 'transfer-dialog', true, false],
	['reservations', ReservationsDialog, { reservations: [], loading: false, waiter: 'Pult', onnew: nothing, onchanged: nothing, onseated: nothing }, 'reservations-dialog', true, false],
	['new reservation', NewReservationDialog, { tables: [freeEntry], draft: newReservationDraft(), onsaved: nothing }, 'new-reservation-form', true, false],
	['restaurant payment', PaymentDialog, { entry, onfinished: nothing, onreload: nothing }, 'payment-dialog', true, false],
	['stock adjustment', AdjustDialog, { row: { product_id: 1, product_pid: 'p-1', product_name: 'Tok', sku: 'TOK-1', price: 2990, category_id: 1, quantity: 7 }, onsaved: nothing, showMessage: nothing }, 'adjust-dialog', true, false],
	['zone form', ZoneDialog, { draft: newZoneDraft(), oncreated: nothing }, 'zone-form', false, false],
	['repair intake', RepairForm, { onsaved: nothing }, 'repair-form', false, false],
	['warranty form', WarrantyForm, { invoice: 'POS-2026/04', existingNumbers: [], onissued: nothing }, 'warranty-form', false, false],
	['drawer movement', MovementDialog, { draft: emptyDraft(), performedBy: 'Pult', errorMessage: '', notify: nothing, onsaved: async () => {} }, 'movement-dialog', true, true],
	['closing wizard', ClosingWizard, { shift: summary.shift, summary, errorMessage: '', notify: nothing, onclosed: async () => {} }, 'closing-wizard', true, true],
	['report preview', ReportPreview, { html: '<p>Z</p>', heading: 'Z-jelentés', onprint: nothing }, 'preview-dialog', true, true],
	['document preview', DocumentPreview, { title: 'Szerviz Munkalap', subtitle: 'R-1', html: '<p>R</p>', name: 'munkalap-R-1', frameLabel: 'Előnézet', testid: 'doc-preview', printTestid: 'doc-print', onprint: nothing }, 'doc-preview', true, true],
	['catalogue window', CatalogHitModal, { hit: { barcode: '599', name: 'Tok' }, busy: false, price: '', onSave: nothing }, 'catalog-hit', true, true],
	['variant chooser', VariantChooser, { product: { id: 1, name: 'Tok', price: 1000 }, variants: [] }, 'variant-chooser', true, true],
	['checkout PIN pad', PinPad, { title: 'Vendég PIN Hitelesítés', digits: '', busy: false, error: '', onDigit: nothing, onClear: nothing, onBackspace: nothing, onConfirm: nothing }, 'pin-pad', true, true],
	['venue settings', VenueDialog, { stats: null, onstats: nothing, onsaved: nothing }, 'venue-dialog', true, true],
	['reset of the guests inside', ResetDialog, { insideNow: 3, eventMode: false, ondone: nothing }, 'reset-dialog', true, true]
];

// The components name their closing handler either way.
function open(component: Component<any>, props: Record<string, unknown>) {
	const onclose = vi.fn();
	render(component, { props: { ...props, onclose, onClose: onclose } });
	return onclose;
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
	it.each(DIALOGS)('%s', async (_name, component, props, testid, escape, beside) => {
		const user = userEvent.setup();
		const onclose = open(component, props);
		await screen.findByTestId(testid);

		await user.keyboard('{Escape}');
		expect(onclose).toHaveBeenCalledTimes(escape ? 1 : 0);
		onclose.mockClear();

		await user.click(screen.getByTestId(`${testid}-overlay`));
		expect(onclose).toHaveBeenCalledTimes(beside ? 1 : 0);
	});
});

describe('form dialogs and the on-screen keyboard', () => {
	const keyboard = () => screen.queryByRole('region', { name: 'Képernyő billentyűzet' });
	const initial = get(virtualKeyboardStore);
	beforeEach(() => virtualKeyboardStore.set({ ...initial }));

	it.each([
		['repair intake', 'repair', 'repair-customer-name', 'repair-form'],
		['warranty form', 'warranty', 'warranty-customer', 'warranty-form'],
		['zone form', 'zone', 'zone-name', 'zone-form']
	] as const)(
		'%s opens without the keyboard; Escape closes only the keyboard and the form keeps what was typed',
		async (_name, form, fieldId, testid) => {
			const user = userEvent.setup();
			render(FormWithKeyboard, { form });
			const dialog = await screen.findByTestId(testid);
			// The cursor is in the form, the keyboard waits for the cashier to choose a field.
			expect(dialog.contains(document.activeElement)).toBe(true);
			expect(keyboard()).toBeNull();

			const field = screen.getByTestId(fieldId) as HTMLInputElement;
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
		render(FormWithKeyboard, { form: 'reservation', keyboardFirst });
		await screen.findByTestId('new-reservation-form');
		const name = screen.getByPlaceholderText('pl. Kovács Anna') as HTMLInputElement;
		await user.click(name);
		await user.type(name, 'Kiss Péter');
		expect(keyboard()).not.toBeNull();
		await user.keyboard('{Escape}');
		expect(keyboard()).toBeNull();
		expect(name.value).toBe('Kiss Péter');
		expect(screen.getByTestId('new-reservation-form')).toBeTruthy();
		await user.keyboard('{Escape}');
		expect(screen.queryByTestId('new-reservation-form')).toBeNull();
	});
});
