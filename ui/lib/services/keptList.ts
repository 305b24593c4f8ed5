import { get } from 'svelte/store';
import { getSetting, saveSetting } from '$lib/api';
import { alertDialog, dialogRequest } from '$lib/services/dialog';

/**
 * A list the till keeps in one setting of its database while something waits
 * for the back office (a table's payment, a parcel request). It may be the
 * only record of money or a parcel on its way, so:
 * - nothing is written before the stored list has been read: every write
 *   stores the whole list and would erase what an earlier run kept;
 * - a stored text that cannot be read, wholly or in part, is copied under a
 *   key of its own, and the cashier is told, before anything is written over
 *   it; while that copy cannot be made, no write goes to the list at all.
 */
export interface KeptListOptions<T> {
	key: string;
	/** One stored entry, or null when it is not one. */
	parse: (entry: unknown) => T | null;
	/** The entries read join the ones of this run. */
	merge: (entries: T[]) => void;
	/** The whole list as it is now, as it is stored. */
	serialize: () => string;
	/** Tells the cashier what could not be read ("A kassza nem tudta beolvasni a korábbi …"). */
	lost: string;
}

export interface KeptList {
	/**
	 * Reads the stored list, once; after a failure the next call reads again.
	 * Rejects with the database's text, or when a text that cannot be read
	 * could not be copied aside.
	 */
	load(): Promise<void>;
	/** Writes the list as it is when its turn comes, each write after the one before, never before the list was read. */
	save(): Promise<void>;
	readonly loaded: boolean;
	/** For tests: as after a start of the program. */
	reset(): void;
}

/** Where an unreadable text of `key` is kept: a new key each time, so an older copy is never replaced. */
export function unreadableCopyKey(key: string, at: Date = new Date()): string {
	return `${key}_unreadable_${at.toISOString().replace(/[-:.]/g, '')}`;
}

type Parsed<T> = { entries: T[]; whole: boolean };

function parseList<T>(raw: string | null, parse: (entry: unknown) => T | null): Parsed<T> {
	// Only an absent or empty setting means nothing is kept.
	if (raw === null || raw.trim() === '') return { entries: [], whole: true };
	let list: unknown;
	try {
		list = JSON.parse(raw);
	} catch {
		return { entries: [], whole: false };
	}
	if (!Array.isArray(list)) return { entries: [], whole: false };
	const entries: T[] = [];
	for (const item of list) {
		const entry = parse(item);
		if (entry !== null) entries.push(entry);
	}
	return { entries, whole: entries.length === list.length };
}

/** Runs `show` as soon as no dialog is on screen: opening one would cancel another caller's. */
function whenFree(show: () => void): void {
	let seen = false;
	let unsubscribe = (): void => {};
	unsubscribe = dialogRequest.subscribe((open) => {
		if (open || seen) return;
		seen = true;
		queueMicrotask(() => {
			unsubscribe();
			if (get(dialogRequest)) whenFree(show);
			else show();
		});
	});
}

/** Shows the notice until the cashier has closed it: a dialog that replaces it must not swallow it. */
function tell(text: string): void {
	const show = (): void =>
		void alertDialog(text).then((closed) => {
			if (!closed) whenFree(show);
		});
	whenFree(show);
}

export function keptList<T>(options: KeptListOptions<T>): KeptList {
	let reading: Promise<void> | null = null;
	let loaded = false;
	let writing: Promise<unknown> = Promise.resolve();
	// The cashier hears of a text that could not be set aside once per run, not at every write it stops.
	let toldUncopied = false;

	async function read(): Promise<void> {
		const raw = await getSetting(options.key);
		const parsed = parseList(raw, options.parse);
		if (!parsed.whole) {
			const copyKey = unreadableCopyKey(options.key);
			try {
				await saveSetting(copyKey, raw ?? '');
			} catch (error) {
				console.error(`A(z) ${options.key} olvashatatlan tartalma nem tehető félre:`, error, raw);
				if (!toldUncopied) {
					toldUncopied = true;
					tell(`${options.lost} A kassza a tárolt szöveget nem tudta félretenni, ezért amíg ez nem sikerül, nem ír a helyére. ${reason(error)}`);
				}
				throw error;
			}
			console.error(`A(z) ${options.key} tartalma nem olvasható; változatlanul megőrizve: ${copyKey}`, raw);
			tell(`${options.lost} A tárolt szöveget a kassza változatlanul megőrizte a(z) „${copyKey}” beállításban.`);
		}
		options.merge(parsed.entries);
		loaded = true;
		// The list is written again at once, readable, so the next start neither copies nor tells again.
		if (!parsed.whole) void save().catch((error) => console.error(`A(z) ${options.key} nem menthető:`, error));
	}

	function load(): Promise<void> {
		if (loaded) return Promise.resolve();
		reading ??= read().finally(() => (reading = null));
		return reading;
	}

	function save(): Promise<void> {
		const run = writing.then(load).then(() => saveSetting(options.key, options.serialize()));
		writing = run.catch(() => undefined);
		return run.then(() => undefined);
	}

	return {
		load,
		save,
		get loaded() {
			return loaded;
		},
		reset() {
			reading = null;
			loaded = false;
			writing = Promise.resolve();
			toldUncopied = false;
		}
	};
}

function reason(error: unknown): string {
	if (error instanceof Error) return error.message;
	return typeof error === 'string' ? error : String(error);
}
