// What a number field really holds, read one way for every screen.
//
// An <input type="number"> bound with `bind:value` gives Svelte a number, or
// null once the cashier empties it (and an <input type="text"> gives a string).
// Screens never call string methods on such a value; they read it here.

export type FieldValue = number | string | null | undefined;

/** The field's content as text: '' for an empty field, never "null" or "NaN". */
export function fieldText(value: FieldValue): string {
	if (value === null || value === undefined) return '';
	if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
	return String(value).trim();
}

/** True when the field holds nothing at all. */
export function isEmptyField(value: FieldValue): boolean {
	return fieldText(value) === '';
}

export type WholeProblem = 'empty' | 'notNumber' | 'notWhole' | 'belowMin' | 'aboveMax';

export type WholeReading =
	| { ok: true; value: number }
	| { ok: false; problem: WholeProblem; message: string };

export interface WholeOptions {
	min?: number;
	max?: number;
	/** What an empty field means; without it an empty field is a problem. */
	emptyAs?: number;
	/** The unit in messages, e.g. "Ft" or "db". */
	unit?: string;
}

/** The highest amount of money any field of the till takes: 100 million forints. */
export const MONEY_CEILING = 100_000_000;

const grouped = (n: number) => n.toLocaleString('hu-HU').replace(/\u00a0/g, ' ');

/**
 * Reads a whole number (forints, pieces, points) from a field. Spaces between
 * digit groups ("5 000") are taken; a decimal comma or point that leaves a
 * fraction is refused, never rounded silently.
 */
export function readWhole(value: FieldValue, options: WholeOptions = {}): WholeReading {
	const { min = 0, max = Number.MAX_SAFE_INTEGER, emptyAs, unit } = options;
	const suffix = unit ? ` ${unit}` : '';
	const text = fieldText(value).replace(/[\s\u00a0\u202f]/g, '').replace(',', '.');
	if (text === '') {
		if (emptyAs !== undefined) return { ok: true, value: emptyAs };
		return { ok: false, problem: 'empty', message: 'Adjon meg egy számot.' };
	}
	// Typed text is digits with at most one decimal mark: "1e5" is no amount
	// anyone means, however a program would read it.
	if (typeof value !== 'number' && !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(text)) {
		return { ok: false, problem: 'notNumber', message: 'Csak számot adjon meg.' };
	}
	const n = typeof value === 'number' ? value : Number(text);
	if (!Number.isFinite(n)) {
		return { ok: false, problem: 'notNumber', message: 'Csak számot adjon meg.' };
	}
	if (!Number.isInteger(n)) {
		return { ok: false, problem: 'notWhole', message: 'Csak egész számot adjon meg.' };
	}
	if (n < min) {
		return { ok: false, problem: 'belowMin', message: `A legkisebb megadható érték: ${grouped(min)}${suffix}.` };
	}
	if (n > max) {
		return { ok: false, problem: 'aboveMax', message: `A legnagyobb megadható érték: ${grouped(max)}${suffix}.` };
	}
	return { ok: true, value: n === 0 ? 0 : n };
}

/** Whole forints from 0 up to the till's ceiling. */
export function readMoney(value: FieldValue, options: Omit<WholeOptions, 'unit'> = {}): WholeReading {
	return readWhole(value, { min: 0, max: MONEY_CEILING, ...options, unit: 'Ft' });
}

/** Whole pieces from 0 (or the given minimum). */
export function readCount(value: FieldValue, options: Omit<WholeOptions, 'unit'> = {}): WholeReading {
	return readWhole(value, { min: 0, ...options, unit: 'db' });
}
