export type KeyAction = 'backspace' | 'shift' | 'done' | 'symbols' | 'caps' | 'clear';

export type KeyDef =
	/** Types its character, upper-cased while shift or caps is on. */
	| { kind: 'char'; char: string; accent?: boolean }
	/** Types a fixed text (space, "@", ".hu"). */
	| { kind: 'text'; text: string; label: string; tooltip?: string; grow?: number; emailOnly?: boolean }
	| { kind: 'action'; action: KeyAction; label: string; tooltip?: string; grow: number };

const ACCENTED = new Set(['ö', 'ü', 'ó', 'ő', 'ú', 'é', 'á', 'ű', 'í']);

const chars = (list: string): KeyDef[] =>
	[...list].map((char) => ({ kind: 'char', char, accent: ACCENTED.has(char) }));

const BACKSPACE: KeyDef = {
	kind: 'action',
	action: 'backspace',
	label: '⌫',
	tooltip: 'Visszatörlés',
	grow: 1.4
};
const DONE: KeyDef = {
	kind: 'action',
	action: 'done',
	label: '✓ Kész',
	tooltip: 'Kész / Bezárás',
	grow: 1.6
};
const SHIFT: KeyDef = {
	kind: 'action',
	action: 'shift',
	label: '⇧ Shift',
	tooltip: 'Shift (nagybetű)',
	grow: 1.4
};

export const LETTER_ROWS: KeyDef[][] = [
	[...chars('0123456789öüó'), BACKSPACE],
	chars('qwertzuiopőú'),
	chars('asdfghjkléáű'),
	[SHIFT, ...chars('íyxcvbnm,.-'), DONE]
];

export const SYMBOL_ROWS: KeyDef[][] = [
	[...chars('1234567890+-='), BACKSPACE],
	chars('!"#$%&/()?\\*'),
	chars('@;:<>{}[]_|~'),
	[...chars("`'^°§€$÷×.,"), DONE]
];

export function bottomRow(isSymbols: boolean): KeyDef[] {
	return [
		{ kind: 'action', action: 'symbols', label: isSymbols ? 'ABC' : '?123', grow: 1.1 },
		{ kind: 'action', action: 'caps', label: 'CAPS', tooltip: 'Caps Lock', grow: 1.1 },
		{ kind: 'text', text: '@', label: '@' },
		{ kind: 'text', text: ' ', label: 'Szóköz', grow: 4.5 },
		{ kind: 'text', text: '.', label: '.' },
		{ kind: 'text', text: '.hu', label: '.hu', emailOnly: true },
		{ kind: 'action', action: 'clear', label: 'Törlés', tooltip: 'Mező törlése', grow: 1.1 }
	];
}

/** Domains offered as one-tap pills in e-mail mode. */
export const EMAIL_DOMAINS = ['gmail.com', 'freemail.hu', 'hotmail.com'];

export function emailPresets(domains: readonly string[] = EMAIL_DOMAINS): string[] {
	return [...domains.map((domain) => `@${domain}`), '.hu', '.com'];
}
