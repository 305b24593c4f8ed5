export interface Tab<K extends string = string> {
	id: K;
	label: string;
	testid?: string;
	/** The tooltip. */
	title?: string;
	/** A small count beside the label (waiting items). */
	badge?: number | string;
	disabled?: boolean;
}

/** What a number pad's key says: a digit, "00", "C" (clear) or "back". */
export type PadKey = '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9' | '00' | 'C' | 'back';

/** What kind of news a pill gives: its colours. */
export type PillTone = 'neutral' | 'outline' | 'success' | 'warning' | 'danger' | 'info' | 'accent' | 'muted';
