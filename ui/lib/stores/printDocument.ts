import { writable } from 'svelte/store';

/**
 * The HTML of the document being printed, or null. The root layout renders it
 * inside #pos-print-root while it is set; only the print path writes it.
 */
export const activePrintDocument = writable<string | null>(null);
