import { derived, type Readable } from 'svelte/store';
import type { Component } from 'svelte';
import { companion as companionStore } from '$lib/stores/companion';
import Bell from '$lib/components/NotificationBell.svelte';
import PairingModal from '$lib/components/PhonePairingModal.svelte';

/**
 * What the header hosts from the online services: the notification bell, the
 * phone-pairing modal and the pairing state behind the "Mobil szkenner" entry.
 */
export const NotificationBell: Component | null = Bell;
export const PhonePairingModal: Component | null = PairingModal;

export interface CompanionLink {
	/** The six-digit pairing code while a pairing session exists, else null. */
	pairingCode: Readable<string | null>;
	openModal(): void;
}

export const companion: CompanionLink = {
	pairingCode: derived(companionStore, (s) => s.pairingCode),
	openModal: () => void companionStore.openModal()
};
