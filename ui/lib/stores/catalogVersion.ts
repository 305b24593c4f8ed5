import { writable } from 'svelte/store';

/** Raised after every successful catalog refresh; only its change means anything. */
const counter = writable(0);

export const catalogVersion = { subscribe: counter.subscribe };

export function bumpCatalogVersion(): void {
	counter.update((n) => n + 1);
}

/** Back to the start-up value; for tests. */
export function resetCatalogVersion(): void {
	counter.set(0);
}
