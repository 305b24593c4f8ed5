import { get, writable } from 'svelte/store';

export type KeyboardMode = 'text' | 'email';
export type KeyboardField = HTMLInputElement | HTMLTextAreaElement;

export interface VirtualKeyboardState {
	isOpen: boolean;
	targetInput: KeyboardField | null;
	label: string;
	mode: KeyboardMode;
	value: string;
	/** Position from the window's top-left corner; negative until first placed. */
	x: number;
	y: number;
	isShift: boolean;
	isCaps: boolean;
	isSymbols: boolean;
}

export const KEYBOARD_WIDTH = 740;
export const KEYBOARD_HEIGHT = 350;

export const virtualKeyboardStore = writable<VirtualKeyboardState>({
	isOpen: false,
	targetInput: null,
	label: 'Vásárló adatai',
	mode: 'text',
	value: '',
	x: -1,
	y: -1,
	isShift: false,
	isCaps: false,
	isSymbols: false
});

const NON_TEXT_TYPES = new Set([
	'hidden',
	'checkbox',
	'radio',
	'submit',
	'button',
	'file',
	'image',
	'color'
]);

// Scanner, PIN, search and quantity fields are typed on the hardware keyboard or
// by a scanner; the touch keyboard would only cover the screen there.
const NEVER_WORDS = [
	'barcode',
	'vonalkód',
	'vonalkod',
	'nfc',
	'uid',
	'karszalag',
	'search',
	'keres',
	'filter',
	'szűr',
	'pin',
	'jelszó',
	'password',
	'qty',
	'darab'
];

const MAIL_WORDS = ['email', 'e-mail', 'mail'];

const PERSON_WORDS = [
	'customer',
	'client',
	'guest',
	'buyer',
	'vevő',
	'vevo',
	'ügyfél',
	'ugyfel',
	'vendég',
	'vendeg',
	'vásárló',
	'vasarlo',
	'látogató',
	'latogato',
	'név',
	'nev',
	'cname'
];

function isField(el: unknown): el is KeyboardField {
	if (!el || typeof el !== 'object') return false;
	const tag = (el as Element).tagName;
	return tag === 'INPUT' || tag === 'TEXTAREA';
}

/** The input's type as written, "text" when missing. */
function fieldType(field: KeyboardField): string {
	if (field.tagName === 'TEXTAREA') return 'textarea';
	return (field.getAttribute('type') || 'text').toLowerCase();
}

function labelElementOf(field: KeyboardField): HTMLLabelElement | null {
	if (field.id) {
		for (const label of Array.from(field.ownerDocument.querySelectorAll('label'))) {
			if (label.htmlFor === field.id) return label;
		}
	}
	return field.closest('label') ?? field.parentElement?.querySelector('label') ?? null;
}

function labelText(field: KeyboardField): string {
	return labelElementOf(field)?.textContent ?? '';
}

export function wantsKeyboard(el: Element | EventTarget | null): boolean {
	if (!isField(el) || el.readOnly || el.disabled) return false;
	const type = fieldType(el);
	if (NON_TEXT_TYPES.has(type)) return false;

	const osk = el.getAttribute('data-osk');
	if (osk === 'name' || osk === 'email' || el.getAttribute('data-virtual-keyboard') === 'true') {
		return true;
	}
	if (osk === 'off' || el.getAttribute('data-no-keyboard') === 'true') return false;
	if (type === 'email') return true;

	const hints = [
		el.id,
		el.getAttribute('name'),
		el.getAttribute('placeholder'),
		el.getAttribute('aria-label'),
		labelText(el)
	]
		.filter(Boolean)
		.join(' ')
		.toLowerCase();
	if (NEVER_WORDS.some((word) => hints.includes(word))) return false;
	if (MAIL_WORDS.some((word) => hints.includes(word))) return true;
	return PERSON_WORDS.some((word) => hints.includes(word));
}

export function describeField(field: KeyboardField): { label: string; mode: KeyboardMode } {
	const id = (field.id || '').toLowerCase();
	const name = (field.getAttribute('name') || '').toLowerCase();
	const rawLabel = labelText(field);
	const lowerLabel = rawLabel.toLowerCase();
	const isEmail =
		fieldType(field) === 'email' ||
		field.getAttribute('data-osk') === 'email' ||
		id.includes('mail') ||
		name.includes('mail') ||
		lowerLabel.includes('email') ||
		lowerLabel.includes('e-mail');

	const label =
		rawLabel.trim().replace(/[*:]/g, '').trim() ||
		(field.getAttribute('placeholder') || '').trim() ||
		(isEmail ? 'E-mail cím' : 'Vásárló neve');
	return { label, mode: isEmail ? 'email' : 'text' };
}

function windowSize(): { width: number; height: number } {
	if (typeof window === 'undefined') return { width: 1024, height: 768 };
	return { width: window.innerWidth, height: window.innerHeight };
}

// The rules reckon with a 350 px keyboard until the shown one has been
// measured: its e-mail row and the larger touch buttons change that.
let keyboardHeight = KEYBOARD_HEIGHT;

/** The height of the keyboard as drawn; nothing is noted for a keyboard not laid out. */
export function noteKeyboardHeight(height: number): void {
	if (height > 0) keyboardHeight = height;
}

function clampPosition(x: number, y: number): { x: number; y: number } {
	const { width, height } = windowSize();
	return {
		x: Math.max(8, Math.min(x, width - KEYBOARD_WIDTH)),
		y: Math.max(8, Math.min(y, height - keyboardHeight))
	};
}

/**
 * The preview mirrors the target field, whoever changes it: the keyboard's
 * keys, the hardware keyboard or a scanner (input events), or the screen
 * itself (a bound value it resets or fills in), which fires no event. So the
 * field's own value property is watched while the keyboard types into it.
 */
let stopFollowing: (() => void) | null = null;

function valueDescriptor(field: KeyboardField): PropertyDescriptor | undefined {
	for (let proto = Object.getPrototypeOf(field); proto; proto = Object.getPrototypeOf(proto)) {
		const found = Object.getOwnPropertyDescriptor(proto, 'value');
		if (found) return found;
	}
	return undefined;
}

function mirror(field: KeyboardField): void {
	const state = get(virtualKeyboardStore);
	if (state.targetInput === field && state.value !== field.value) {
		virtualKeyboardStore.set({ ...state, value: field.value });
	}
}

function follow(field: KeyboardField | null): void {
	stopFollowing?.();
	stopFollowing = null;
	if (!field) return;
	const onInput = () => mirror(field);
	field.addEventListener('input', onInput);
	const own = valueDescriptor(field);
	if (own?.get && own.set) {
		const { get: read, set: write } = own;
		Object.defineProperty(field, 'value', {
			configurable: true,
			enumerable: own.enumerable,
			get() {
				return read.call(this);
			},
			set(next: string) {
				write.call(this, next);
				mirror(field);
			}
		});
	}
	stopFollowing = () => {
		field.removeEventListener('input', onInput);
		if (Object.prototype.hasOwnProperty.call(field, 'value')) delete (field as { value?: string }).value;
	};
}

export function openKeyboard(field: KeyboardField): void {
	const { width, height } = windowSize();
	const state = get(virtualKeyboardStore);
	let { x, y } = state;
	// Placed anew at the bottom, whatever field it is for: there the page makes
	// room for it (see keyboardRoom), so the field and the next one move into
	// view above it. Higher up it would lie over the form being filled in.
	if (x < 0 || y < 0 || x > width - 100 || y > height - 100) {
		x = Math.max(16, Math.round((width - KEYBOARD_WIDTH) / 2));
		y = Math.max(16, height - keyboardHeight - 20);
	}
	// A position kept from a larger window may leave the bottom rows off-screen:
	// it is pulled in as far as a drag could take it.
	({ x, y } = clampPosition(x, y));
	const { label, mode } = describeField(field);
	virtualKeyboardStore.set({
		...state,
		isOpen: true,
		targetInput: field,
		label,
		mode,
		value: field.value,
		x,
		y
	});
	if (state.targetInput !== field || !stopFollowing) follow(field);
}

/** After the window shrank: a placed keyboard is pulled back inside it. */
export function keepKeyboardInside(): void {
	const state = get(virtualKeyboardStore);
	if (state.x < 0 || state.y < 0) return;
	const clamped = clampPosition(state.x, state.y);
	if (clamped.x !== state.x || clamped.y !== state.y) {
		virtualKeyboardStore.set({ ...state, ...clamped });
	}
}

export function closeKeyboard(): void {
	follow(null);
	virtualKeyboardStore.update((s) => ({ ...s, isOpen: false, targetInput: null }));
}

export function moveKeyboard(x: number, y: number): void {
	const clamped = clampPosition(x, y);
	virtualKeyboardStore.update((s) => ({ ...s, ...clamped }));
}

/** Back to the bottom centre, where the keyboard covers the least of a form. */
export function resetKeyboardPosition(): void {
	const { width, height } = windowSize();
	moveKeyboard(Math.max(16, Math.round((width - KEYBOARD_WIDTH) / 2)), Math.max(16, height - 360));
}

export function toggleShift(): void {
	virtualKeyboardStore.update((s) => ({ ...s, isShift: !s.isShift }));
}

export function toggleCaps(): void {
	virtualKeyboardStore.update((s) => ({ ...s, isCaps: !s.isCaps, isShift: !s.isCaps }));
}

export function toggleSymbols(): void {
	virtualKeyboardStore.update((s) => ({ ...s, isSymbols: !s.isSymbols }));
}

/** Selection of a field; e-mail inputs report none, which counts as the end of the value. */
function selectionOf(field: KeyboardField): { start: number; end: number; caret: boolean } {
	let start: number | null = null;
	let end: number | null = null;
	try {
		start = field.selectionStart;
		end = field.selectionEnd;
	} catch {
		// some engines throw instead of answering null for e-mail inputs
	}
	const length = field.value.length;
	return { start: start ?? length, end: end ?? length, caret: start !== null };
}

/** Writes a value as if typed: the screen's own input and change handlers see it. */
function commit(field: KeyboardField, value: string, caretAt: number | null): void {
	field.value = value;
	if (caretAt !== null) {
		try {
			field.setSelectionRange(caretAt, caretAt);
		} catch {
			// field type without caret positioning
		}
	}
	field.dispatchEvent(new Event('input', { bubbles: true }));
	field.dispatchEvent(new Event('change', { bubbles: true }));
}

export function typeText(text: string): void {
	const state = get(virtualKeyboardStore);
	const field = state.targetInput;
	if (!field) return;
	const typed = text.length === 1 && (state.isShift || state.isCaps) ? text.toUpperCase() : text;
	const { start, end, caret } = selectionOf(field);
	const value = field.value.slice(0, start) + typed + field.value.slice(end);
	commit(field, value, caret ? start + typed.length : null);
	// A one-shot shift is used up by this key; caps lock keeps it on.
	virtualKeyboardStore.update((s) => ({ ...s, value, isShift: s.isCaps }));
}

export function deleteBackward(): void {
	const field = get(virtualKeyboardStore).targetInput;
	if (!field) return;
	const { start, end, caret } = selectionOf(field);
	const current = field.value;
	let from = start;
	if (start === end && start > 0) {
		// Do not split an emoji or other character outside the basic plane.
		const low = current.charCodeAt(start - 1);
		const high = start > 1 ? current.charCodeAt(start - 2) : 0;
		const pair = low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff;
		from = start - (pair ? 2 : 1);
	}
	const value = current.slice(0, from) + current.slice(end);
	commit(field, value, caret ? from : null);
	virtualKeyboardStore.update((s) => ({ ...s, value }));
}

export function clearField(): void {
	const field = get(virtualKeyboardStore).targetInput;
	if (!field) return;
	commit(field, '', null);
	virtualKeyboardStore.update((s) => ({ ...s, value: '' }));
}

// A field given the cursor by the screen, not chosen by the cashier: its focus
// does not open the keyboard (a tap on it afterwards does).
let quietField: Element | null = null;

/** Puts the cursor in a field without opening the keyboard for it; an open keyboard moves to it as usual. */
export function focusWithoutKeyboard(el: HTMLElement): void {
	quietField = el;
	try {
		el.focus();
	} finally {
		quietField = null;
	}
}

/**
 * Opens the keyboard for every eligible field the user focuses or clicks. Runs in
 * the capture phase so that screens stopping propagation cannot hide a field.
 * Returns the function that removes the listeners.
 */
export function watchFieldFocus(doc: Document, keyboardRoot: () => Element | null): () => void {
	const onEvent = (event: Event) => {
		const target = event.target;
		const root = keyboardRoot();
		if (root && target instanceof Node && root.contains(target)) return;
		if (event.type === 'focusin' && target === quietField && !get(virtualKeyboardStore).isOpen) return;
		if (wantsKeyboard(target)) openKeyboard(target as KeyboardField);
	};
	doc.addEventListener('focusin', onEvent, true);
	doc.addEventListener('click', onEvent, true);
	return () => {
		doc.removeEventListener('focusin', onEvent, true);
		doc.removeEventListener('click', onEvent, true);
	};
}
