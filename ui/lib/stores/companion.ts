import { get, writable } from 'svelte/store';

/**
 * The phone-scanner pairing as the sale screen sees it: the code to show and
 * the window that pairs a phone. The pairing and the scans themselves come with
 * the online services.
 */
export interface CompanionState {
	sessionId: string | null;
	pairingCode: string | null;
	deviceName: string;
	isConnected: boolean;
	isPolling: boolean;
	showModal: boolean;
	lastScannedItem: string | null;
}

const state = writable<CompanionState>({
	sessionId: null,
	pairingCode: null,
	deviceName: 'Kassza Terminál',
	isConnected: false,
	isPolling: false,
	showModal: false,
	lastScannedItem: null
});

export const companion = {
	subscribe: state.subscribe,
	openModal: () => state.update((s) => ({ ...s, showModal: true })),
	closeModal: () => state.update((s) => ({ ...s, showModal: false })),
	current: () => get(state)
};
