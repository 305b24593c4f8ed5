import type { FieldValue } from '$lib/ui/numberField';

// What the floor's and the planner's forms hold between openings. They live
// with the screen, not with the dialog: closing a form (or a save that failed)
// keeps what was chosen and typed for the next opening; only the parts a
// successful save used up are emptied.

/** The menu's hand-written dish. */
export interface FreeTextItem {
	name: string;
	price: FieldValue;
	quantity: FieldValue;
	course: string;
}

export const newFreeTextItem = (): FreeTextItem => ({ name: '', price: 1500, quantity: 1, course: 'main' });

/** Written to the table: the next dish starts with no name and one piece, at the same price and course. */
export function freeTextAdded(item: FreeTextItem): void {
	item.name = '';
	item.quantity = 1;
}

/** A booking being written. */
export interface ReservationDraft {
	tableId: number;
	name: string;
	phone: string;
	email: string;
	guests: FieldValue;
	date: string;
	time: string;
	duration: number;
	notes: string;
}

export const newReservationDraft = (today = new Date().toISOString().slice(0, 10)): ReservationDraft => ({
	tableId: 0,
	name: '',
	phone: '',
	email: '',
	guests: 2,
	date: today,
	time: '18:00',
	duration: 120,
	notes: ''
});

/** Booked: the guest's own details go; the table, guests, date, time and duration stay for the next one. */
export function reservationSaved(draft: ReservationDraft): void {
	draft.name = '';
	draft.phone = '';
	draft.email = '';
	draft.notes = '';
}

/** A new room of the restaurant. */
export interface ZoneDraft {
	name: string;
	type: string;
	color: string;
}

export const newZoneDraft = (): ZoneDraft => ({ name: '', type: 'indoor', color: '#10b981' });
