/** The header's forced check of the till runs this often while signed in. */
export const SHIFT_POLL_MS = 60_000;

/** Unforced checks (on a change of screen) are skipped within this time of the last one. */
export const SHIFT_CHECK_MIN_GAP_MS = 30_000;

/**
 * Keeps the header's till badge current without asking the backend on every
 * change of screen.
 */
export class ShiftChecker {
	private lastCheckAt = 0;

	constructor(
		private readonly signedIn: () => boolean,
		private readonly runCheck: () => Promise<unknown>,
		private readonly now: () => number = () => Date.now()
	) {}

	async check(forced: boolean): Promise<void> {
		if (!this.signedIn()) return;
		const started = this.now();
		if (!forced && started - this.lastCheckAt < SHIFT_CHECK_MIN_GAP_MS) return;
		this.lastCheckAt = started;
		await this.runCheck();
	}
}
