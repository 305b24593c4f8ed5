import { writable } from 'svelte/store';
import { getActiveShift, type CashRegisterShift } from '$lib/api';

export interface ShiftState {
	activeShift: CashRegisterShift | null;
	isOpen: boolean;
	/** True until the first check or setShift. */
	loading: boolean;
}

const initial = (): ShiftState => ({ activeShift: null, isOpen: false, loading: true });

const state = writable<ShiftState>(initial());

function toState(value: unknown): ShiftState {
	// Anything but a shift record (null, a list from the browser-mode answer) means no open till.
	const record =
		value && typeof value === 'object' && !Array.isArray(value)
			? (value as CashRegisterShift)
			: null;
	return { activeShift: record, isOpen: record?.status === 'open', loading: false };
}

async function check(): Promise<CashRegisterShift | null> {
	try {
		const next = toState(await getActiveShift());
		state.set(next);
		return next.activeShift;
	} catch (error) {
		console.error('Failed to check active shift:', error);
		state.set({ activeShift: null, isOpen: false, loading: false });
		return null;
	}
}

function setShift(shift: CashRegisterShift | null): void {
	state.set(toState(shift));
}

export const shift = {
	subscribe: state.subscribe,
	check,
	setShift,
	/** Back to the start-up state; for tests. */
	reset: () => state.set(initial())
};
