/**
 * Telling a scanner from a person at the search field. A keyboard-wedge
 * scanner types a whole code a few milliseconds a key and ends it with Enter
 * at once; the phone scanner puts the whole code in at one go and presses
 * Enter with it. A person needs a good deal longer for each key.
 */

/** Keys arriving closer than this hold the grid back: the text is still coming. */
export const FILTER_DELAY_MS = 30;
/** A scan's keys come at most this far apart on average... */
export const SCAN_KEY_MS = 50;
/** ...and its Enter at most this long after its last key. */
export const SCAN_ENTER_MS = 100;

export class KeyBurst {
	private first = 0;
	private last = 0;
	/** Characters that arrived since the burst began. */
	private keys = 0;
	private text = '';
	/** A deletion: the text is a person's edit, whatever comes next. */
	private edited = false;

	/** The field's text became `text` at `now` (milliseconds). */
	typed(text: string, now: number): void {
		if (text === '') {
			this.reset();
			return;
		}
		const going = this.keys > 0;
		if (going && text.length > this.text.length && text.startsWith(this.text)) {
			this.keys += text.length - this.text.length;
		} else if (going && this.text.startsWith(text)) {
			this.edited = true;
		} else {
			// A first key, or the text replaced as a whole (the phone scanner does that).
			this.reset();
			this.first = now;
			this.keys = text.length;
		}
		this.text = text;
		this.last = now;
	}

	/** Whether an Enter at `now` ends a scan rather than something typed by hand. */
	isScan(now: number): boolean {
		if (this.keys === 0 || this.edited) return false;
		return now - this.last <= SCAN_ENTER_MS && now - this.first <= SCAN_KEY_MS * this.keys;
	}

	reset(): void {
		this.keys = 0;
		this.text = '';
		this.edited = false;
	}
}
