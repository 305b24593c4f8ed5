import { readCount, readMoney, readWhole, type FieldValue } from '$lib/ui/numberField';

/** The notes and coins of the forint, largest first, as the drawer count lists them. */
export const DENOMINATIONS: readonly number[] = [
	20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5
];

/** Opening amounts offered as one-tap chips. */
export const QUICK_OPENING_AMOUNTS: readonly number[] = [10000, 20000, 30000, 50000, 100000];

/** "20 000 Ft" for the notes from 1000 up, "500 Ft" below (a plain space, as printed on them). */
export function denominationLabel(value: number): string {
	return value >= 1000 ? `${value / 1000} 000 Ft` : `${value} Ft`;
}

export type CountMode = 'table' | 'direct';

/** A field's whole amount or count; empty or broken input counts as 0 (the checks below refuse it). */
export function amountIn(value: unknown): number {
	const reading = readWhole(value as FieldValue, { min: Number.MIN_SAFE_INTEGER, emptyAs: 0 });
	return reading.ok ? reading.value : 0;
}

/** A count field's value as pieces: empty, negative or broken input counts as none. */
export function pieces(value: unknown): number {
	const n = amountIn(value);
	return n > 0 ? n : 0;
}

/** The count after a "−" or "+" tap; never below zero. */
export function stepCount(current: unknown, delta: number): number {
	return Math.max(0, pieces(current) + delta);
}

export function tableTotal(counts: Record<number, unknown>): number {
	return DENOMINATIONS.reduce((sum, value) => sum + value * pieces(counts[value]), 0);
}

/** Whether a number field holds a value (0 included). */
export function isEntered(value: unknown): boolean {
	return value !== null && value !== undefined && String(value).trim() !== '';
}

/**
 * The cash the cashier counted: in direct mode the entered total once one is
 * entered, otherwise the denomination table. The table keeps its counts while
 * the direct mode is shown, so switching back gives its total again.
 */
export function countedTotal(
	mode: CountMode,
	counts: Record<number, unknown>,
	directTotal: unknown
): number {
	if (mode === 'direct' && isEntered(directTotal)) return amountIn(directTotal);
	return tableTotal(counts);
}

/** Counted minus expected; 0 while the shift's figures are not loaded. */
export function cashDifference(counted: number, expected: number | null | undefined): number {
	return typeof expected === 'number' ? counted - expected : 0;
}

export const DIFFERENCE_COLORS = {
	equal: '#16a34a',
	surplus: '#2563eb',
	shortage: '#dc2626'
} as const;

export type DifferenceKind = keyof typeof DIFFERENCE_COLORS;

export function differenceKind(d: number): DifferenceKind {
	if (Math.abs(d) < 0.01) return 'equal';
	return d > 0 ? 'surplus' : 'shortage';
}

export interface DifferenceDisplay {
	kind: DifferenceKind;
	text: string;
	color: string;
}

/**
 * How a cash difference is shown: "Egyezik (0 Ft)" in green, a surplus with
 * "+" in blue, a shortage as the negative amount in red. `withWord` adds
 * " (Többlet)" / " (Hiány)"; the history column writes "0 Ft" for the equal case.
 */
export function differenceDisplay(
	d: number,
	format: (amount: number) => string,
	{ withWord = false, historyStyle = false } = {}
): DifferenceDisplay {
	const kind = differenceKind(d);
	const color = DIFFERENCE_COLORS[kind];
	if (kind === 'equal') return { kind, color, text: historyStyle ? format(0) : 'Egyezik (0 Ft)' };
	if (kind === 'surplus') return { kind, color, text: `+${format(d)}${withWord ? ' (Többlet)' : ''}` };
	return { kind, color, text: `${format(d)}${withWord ? ' (Hiány)' : ''}` };
}

/** "Z-000042": a shift's serial number on the screen and the reports. */
export function shiftCode(id: unknown, prefix: 'Z' | 'X' = 'Z'): string {
	return `${prefix}-${String(Number(id) || 0).padStart(6, '0')}`;
}

// ---- what the drawer's fields may hold ----------------------------------------

/** No drawer holds more than this many pieces of one note or coin. */
export const MAX_PIECES = 100_000;

/** Why the opening amount cannot be taken, or null when it can (empty opens with 0). */
export function openingCashIssue(value: FieldValue): string | null {
	const reading = readMoney(value, { emptyAs: 0 });
	if (reading.ok) return null;
	return reading.problem === 'belowMin'
		? 'A nyitó készpénz nem lehet negatív!'
		: `Érvénytelen nyitó készpénz: ${reading.message}`;
}

/** Why a drawer movement's amount cannot be taken (it must be at least 1 Ft), or null. */
export function movementAmountIssue(value: FieldValue): string | null {
	const reading = readMoney(value, { min: 1 });
	if (reading.ok) return null;
	return reading.problem === 'empty'
		? 'Kérjük, adjon meg érvényes összeget!'
		: `Kérjük, adjon meg érvényes összeget! ${reading.message}`;
}

/**
 * Why the cash count cannot be taken, or null: the direct total while it is
 * shown and entered, else every denomination's count (an empty field is none).
 */
export function countIssue(
	mode: CountMode,
	counts: Record<number, FieldValue>,
	directTotal: FieldValue
): string | null {
	if (mode === 'direct' && isEntered(directTotal)) {
		const reading = readMoney(directTotal);
		return reading.ok ? null : `Megszámolt készpénz: ${reading.message}`;
	}
	for (const value of DENOMINATIONS) {
		const reading = readCount(counts[value], { emptyAs: 0, max: MAX_PIECES });
		if (!reading.ok) return `${denominationLabel(value)}: ${reading.message}`;
	}
	return null;
}

/** Why the card terminal's total cannot be taken, or null (it may stay empty). */
export function terminalTotalIssue(value: FieldValue): string | null {
	if (!isEntered(value)) return null;
	const reading = readMoney(value);
	return reading.ok ? null : `Bankkártya terminál záróösszege: ${reading.message}`;
}
