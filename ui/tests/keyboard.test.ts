import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
	clearField,
	closeKeyboard,
	deleteBackward,
	describeField,
	keepKeyboardInside,
	moveKeyboard,
	openKeyboard,
	resetKeyboardPosition,
	toggleCaps,
	toggleShift,
	typeText,
	virtualKeyboardStore,
	wantsKeyboard,
	watchFieldFocus,
	type KeyboardField
} from '$lib/keyboard/store';

const initial = get(virtualKeyboardStore);

/** Renders markup and returns the element marked with data-t="field". */
function field(html: string): KeyboardField {
	document.body.innerHTML = html;
	const el = document.querySelector('[data-t="field"]');
	if (!el) throw new Error('no field in fixture');
	return el as KeyboardField;
}

function placeField(el: Element, top: number, bottom: number) {
	el.getBoundingClientRect = () => ({ top, bottom, left: 0, right: 100, width: 100, height: bottom - top, x: 0, y: top, toJSON: () => ({}) });
}

function setWindowSize(width: number, height: number) {
	Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
	Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
}

beforeEach(() => {
	virtualKeyboardStore.set({ ...initial });
	setWindowSize(1280, 800);
});
afterEach(() => {
	document.body.innerHTML = '';
});

describe('wantsKeyboard', () => {
	it.each([
		['a hinted name field whose label says vonalkód', '<label for="f">Vonalkód</label><input id="f" data-t="field" data-osk="name">', true],
		['an email input', '<input type="email" data-t="field">', true],
		['forced by data-virtual-keyboard', '<input data-t="field" data-virtual-keyboard="true" name="qty">', true],
		['a customer name by placeholder', '<input data-t="field" placeholder="Vevő neve">', true],
		['a name by its enclosing label', '<label>Vásárló <input data-t="field"></label>', true],
		['a name by a label inside the parent', '<div><label>Látogató</label><input data-t="field"></div>', true],
		['a mail field by name', '<input data-t="field" name="contact_mail">', true],
		['a guest name by aria-label', '<input data-t="field" aria-label="Guest">', true],
		['a text area for the customer', '<textarea data-t="field" name="customer_note"></textarea>', true],
		['data-osk email on an id that says pin', '<input id="pin" data-t="field" data-osk="email">', true],
		['a barcode label, upper case', '<label for="f">VONALKÓD</label><input id="f" data-t="field">', false],
		['a pin field named as the customer\'s', '<input data-t="field" name="customer_pin">', false],
		['a search field for customers', '<input data-t="field" placeholder="Vevő keresése">', false],
		['an NFC wristband', '<input data-t="field" name="karszalag_id">', false],
		['a quantity', '<input data-t="field" name="darab">', false],
		['a password', '<input data-t="field" type="password" name="jelszó">', false],
		['data-osk off', '<input data-t="field" data-osk="off" name="customer_name">', false],
		['data-no-keyboard', '<input data-t="field" data-no-keyboard="true" name="customer_name">', false],
		['a read-only name', '<input data-t="field" readonly name="customer_name">', false],
		['a disabled name', '<input data-t="field" disabled name="customer_name">', false],
		['a checkbox labelled name', '<input data-t="field" type="checkbox" name="customer">', false],
		['a hidden email', '<input data-t="field" type="hidden" name="email" data-osk="email">', false],
		['an unrelated field', '<input data-t="field" name="price">', false],
		['a button', '<button data-t="field" data-osk="name">Vevő</button>', false],
		['a select', '<select data-t="field" name="customer"></select>', false]
	])('%s → %s', (_case, html, expected) => {
		expect(wantsKeyboard(field(html))).toBe(expected);
	});

	it('answers false for nothing', () => {
		expect(wantsKeyboard(null)).toBe(false);
	});
});

describe('describeField', () => {
	it.each([
		['label with star and colon', '<label for="f">Név: *</label><input id="f" data-t="field">', 'Név', 'text'],
		['email input without a label', '<input type="email" data-t="field">', 'E-mail cím', 'email'],
		['placeholder when no label', '<input data-t="field" placeholder=" Teljes név ">', 'Teljes név', 'text'],
		['default name label', '<input data-t="field" data-osk="name">', 'Vásárló neve', 'text'],
		['data-osk email', '<input data-t="field" data-osk="email">', 'E-mail cím', 'email'],
		['mail in the name', '<input data-t="field" name="userMail">', 'E-mail cím', 'email'],
		['e-mail in the label', '<label>Vevő E-mail címe<input data-t="field"></label>', 'Vevő E-mail címe', 'email']
	])('%s', (_case, html, label, mode) => {
		expect(describeField(field(html))).toEqual({ label, mode });
	});
});

describe('opening and placing', () => {
	it('opens bottom centre for a field high in the window', () => {
		const el = field('<input data-t="field" data-osk="name" value="Anna">');
		placeField(el, 100, 140);
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({
			isOpen: true,
			targetInput: el,
			label: 'Vásárló neve',
			mode: 'text',
			value: 'Anna',
			x: 270,
			y: 430
		});
	});

	// Up in the window it would lie over the form being filled in (at 1024 x 600
	// over the very field); at the bottom the page makes room for it instead.
	it.each([
		[1280, 800, 700, 740, 270, 430],
		[1024, 600, 300, 344, 142, 230]
	])('opens at the bottom in a %i x %i window for a field at %i-%i px too, and stays put later', (width, height, top, bottom, x, y) => {
		setWindowSize(width, height);
		const el = field('<input data-t="field" data-osk="name">');
		placeField(el, top, bottom);
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, x, y });
		closeKeyboard();
		moveKeyboard(200, 120);
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 200, y: 120 });
	});

	it('reuses a dragged position after closing', () => {
		setWindowSize(1000, 700);
		const el = field('<input data-t="field" data-osk="name">');
		openKeyboard(el);
		moveKeyboard(200, 150);
		closeKeyboard();
		expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: false, targetInput: null, x: 200, y: 150 });
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, x: 200, y: 150 });
	});

	it('places anew a stored position that fell outside a smaller window', () => {
		const el = field('<input data-t="field" data-osk="name">');
		placeField(el, 10, 40);
		virtualKeyboardStore.update((s) => ({ ...s, x: 900, y: 100 }));
		setWindowSize(800, 600);
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 30, y: 230 });
	});

	it('pulls a position kept from a larger window inside the smallest one on opening', () => {
		const el = field('<input data-t="field" data-osk="name">');
		placeField(el, 100, 140);
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 270, y: 430 });
		closeKeyboard();
		// 1024 x 600 less the menu bar: still inside the "place anew" margin, but
		// the keyboard's bottom rows would hang below the window.
		setWindowSize(1024, 575);
		openKeyboard(el);
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 270, y: 575 - 350 });
	});

	it('pulls an open keyboard back inside when the window shrinks, and leaves it be otherwise', () => {
		const el = field('<input data-t="field" data-osk="name">');
		placeField(el, 100, 140);
		openKeyboard(el);
		setWindowSize(1280, 800);
		keepKeyboardInside();
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 270, y: 430 });
		setWindowSize(1000, 600);
		keepKeyboardInside();
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 260, y: 250, isOpen: true, targetInput: el });
	});

	it('leaves a keyboard that was never placed unplaced on resize', () => {
		setWindowSize(1024, 600);
		keepKeyboardInside();
		expect(get(virtualKeyboardStore)).toMatchObject({ x: -1, y: -1 });
	});

	it.each([
		['inside the window', 200, 150, 200, 150],
		['past the right and bottom edges', 2000, 2000, 540, 450],
		['past the top left', -50, -50, 8, 8]
	])('moveKeyboard keeps it %s', (_case, x, y, ex, ey) => {
		moveKeyboard(x, y);
		expect(get(virtualKeyboardStore)).toMatchObject({ x: ex, y: ey });
	});

	it('resets to the bottom centre', () => {
		moveKeyboard(10, 10);
		resetKeyboardPosition();
		expect(get(virtualKeyboardStore)).toMatchObject({ x: 270, y: 440 });
	});

	it('keeps shift, caps and symbols across openings', () => {
		virtualKeyboardStore.update((s) => ({ ...s, isCaps: true, isShift: true, isSymbols: true }));
		openKeyboard(field('<input data-t="field" data-osk="name">'));
		expect(get(virtualKeyboardStore)).toMatchObject({ isCaps: true, isShift: true, isSymbols: true });
	});
});

describe('typing', () => {
	function openOn(html: string) {
		const el = field(html);
		const events: string[] = [];
		el.addEventListener('input', (e) => events.push(`input:${e.bubbles}:${(e.target as HTMLInputElement).value}`));
		el.addEventListener('change', (e) => events.push(`change:${e.bubbles}`));
		openKeyboard(el);
		return { el, events };
	}

	it('inserts at the caret, moves the caret and fires input then change', () => {
		const { el, events } = openOn('<input data-t="field" data-osk="name" value="Kis Anna">');
		el.setSelectionRange(3, 3);
		typeText('s');
		expect(el.value).toBe('Kiss Anna');
		expect([el.selectionStart, el.selectionEnd]).toEqual([4, 4]);
		expect(events).toEqual(['input:true:Kiss Anna', 'change:true']);
		expect(get(virtualKeyboardStore).value).toBe('Kiss Anna');
	});

	it('replaces the selection', () => {
		const { el } = openOn('<input data-t="field" data-osk="name" value="Nagy Péter">');
		el.setSelectionRange(5, 10);
		typeText('Pál');
		expect(el.value).toBe('Nagy Pál');
		expect(el.selectionStart).toBe(8);
	});

	it('appends on an email input, which reports no caret', () => {
		const { el, events } = openOn('<input type="email" data-t="field" value="anna">');
		typeText('@');
		typeText('@gmail.com');
		expect(el.value).toBe('anna@@gmail.com');
		expect(events.filter((e) => e.startsWith('input'))).toEqual([
			'input:true:anna@',
			'input:true:anna@@gmail.com'
		]);
	});

	it('releases a one-shot shift after one letter', () => {
		const { el } = openOn('<input data-t="field" data-osk="name">');
		toggleShift();
		typeText('k');
		typeText('o');
		expect(el.value).toBe('Ko');
		expect(get(virtualKeyboardStore).isShift).toBe(false);
	});

	it('keeps caps lock on until it is turned off', () => {
		const { el } = openOn('<input data-t="field" data-osk="name">');
		toggleCaps();
		expect(get(virtualKeyboardStore)).toMatchObject({ isCaps: true, isShift: true });
		typeText('a');
		typeText('ő');
		expect(get(virtualKeyboardStore).isShift).toBe(true);
		toggleCaps();
		expect(get(virtualKeyboardStore)).toMatchObject({ isCaps: false, isShift: false });
		typeText('b');
		expect(el.value).toBe('AŐb');
	});

	it('types longer texts unchanged under shift', () => {
		const { el } = openOn('<input data-t="field" data-osk="email">');
		toggleShift();
		typeText('.hu');
		expect(el.value).toBe('.hu');
	});

	it.each([
		['removes the character before the caret', 'Annaa', [5, 5], 'Anna', 4],
		['removes a selection', 'Kiss Anna', [0, 5], 'Anna', 0],
		['removes a whole emoji', 'Anna 🙂', [7, 7], 'Anna ', 5],
		['removes nothing at the start', 'Anna', [0, 0], 'Anna', 0]
	] as const)('deleteBackward %s', (_case, start, [from, to], value, caret) => {
		const { el, events } = openOn(`<input data-t="field" data-osk="name" value="${start}">`);
		el.setSelectionRange(from, to);
		deleteBackward();
		expect(el.value).toBe(value);
		expect(el.selectionStart).toBe(caret);
		expect(events).toEqual([`input:true:${value}`, 'change:true']);
		expect(get(virtualKeyboardStore).value).toBe(value);
	});

	it('deletes from the end of an email input', () => {
		const { el } = openOn('<input type="email" data-t="field" value="a@b.hu">');
		deleteBackward();
		expect(el.value).toBe('a@b.h');
	});

	it('clears the field with both events', () => {
		const { el, events } = openOn('<input data-t="field" data-osk="name" value="Anna">');
		clearField();
		expect(el.value).toBe('');
		expect(events).toEqual(['input:true:', 'change:true']);
		expect(get(virtualKeyboardStore).value).toBe('');
	});

	it.each([
		['typeText', () => typeText('a')],
		['deleteBackward', () => deleteBackward()],
		['clearField', () => clearField()]
	])('%s without a target changes nothing', (_name, act) => {
		const el = field('<input data-t="field" value="Anna">');
		const before = get(virtualKeyboardStore);
		act();
		expect(el.value).toBe('Anna');
		expect(get(virtualKeyboardStore)).toEqual(before);
	});
});

describe('watchFieldFocus', () => {
	it('opens on focus, re-targets, ignores other fields and its own keyboard', () => {
		document.body.innerHTML = `
			<input id="name" data-osk="name">
			<input id="mail" type="email">
			<input id="scan" name="barcode">
			<div id="osk"><input id="inside" data-osk="name"></div>`;
		const $ = (id: string) => document.getElementById(id) as HTMLInputElement;
		const stop = watchFieldFocus(document, () => $('osk'));
		try {
			$('name').focus();
			expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, targetInput: $('name'), mode: 'text' });
			$('mail').dispatchEvent(new MouseEvent('click', { bubbles: true }));
			expect(get(virtualKeyboardStore)).toMatchObject({ targetInput: $('mail'), mode: 'email' });
			$('scan').focus();
			expect(get(virtualKeyboardStore).targetInput).toBe($('mail'));
			$('inside').focus();
			expect(get(virtualKeyboardStore).targetInput).toBe($('mail'));
		} finally {
			stop();
		}
		closeKeyboard();
		$('name').focus();
		expect(get(virtualKeyboardStore).isOpen).toBe(false);
	});

	it('sees fields whose screen stops the event', () => {
		document.body.innerHTML = '<div id="wrap"><input id="f" data-osk="name"></div>';
		document.getElementById('wrap')!.addEventListener('click', (e) => e.stopPropagation());
		const spy = vi.fn();
		document.addEventListener('click', spy);
		const stop = watchFieldFocus(document, () => null);
		document.getElementById('f')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
		stop();
		expect(spy).not.toHaveBeenCalled();
		expect(get(virtualKeyboardStore).isOpen).toBe(true);
	});
});
