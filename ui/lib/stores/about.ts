import { writable } from 'svelte/store';

/** The About modal; set true to open, false to close. */
export const isAboutOpen = writable(false);
