/**
 * A list the screen reads from the back office: its rows, whether a read is
 * running and why the last one failed. A screen that has gone away keeps no
 * late answer.
 */
export class RemoteList<T> {
	rows = $state<T[]>([]);
	loading = $state(false);
	error = $state('');
	#alive = true;

	constructor(
		private readonly fetchRows: () => Promise<unknown>,
		private readonly failText: string
	) {}

	/** Reads the list with the loading face; a failure shows `failText`. */
	async load(): Promise<void> {
		this.loading = true;
		this.error = '';
		try {
			const answer = await this.fetchRows();
			if (this.#alive) this.rows = Array.isArray(answer) ? (answer as T[]) : [];
		} catch {
			if (this.#alive) this.error = this.failText;
		} finally {
			this.loading = false;
		}
	}

	/**
	 * Reads the list again without the loading face (after a failed call, to see
	 * what the back office really holds). False when the read failed.
	 */
	async reloadQuietly(): Promise<boolean> {
		try {
			const answer = await this.fetchRows();
			if (!Array.isArray(answer)) return false;
			if (this.#alive) this.rows = answer as T[];
			return true;
		} catch {
			return false;
		}
	}

	/** Puts one row's new copy in its place. */
	replace(match: (row: T) => boolean, row: T): void {
		this.rows = this.rows.map((r) => (match(r) ? row : r));
	}

	/** The screen has gone away. */
	dispose(): void {
		this.#alive = false;
	}
}

/** A set of row keys held as state: the rows busy with a call, the rows whose outcome is unknown. */
export class RowFlags {
	#on = $state<Record<string, boolean>>({});

	has(key: string): boolean {
		return !!this.#on[key];
	}

	set(key: string, on: boolean): void {
		const next = { ...this.#on };
		if (on) next[key] = true;
		else delete next[key];
		this.#on = next;
	}

	clear(): void {
		this.#on = {};
	}
}
