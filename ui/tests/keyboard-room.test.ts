import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { tick } from 'svelte';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import VirtualKeyboard from '$lib/components/VirtualKeyboard.svelte';
import { closeKeyboard, virtualKeyboardStore } from '$lib/keyboard/store';
import { keyboardRoom, leaveRoom, nextField, revealField } from '$lib/keyboard/room';

const initial = get(virtualKeyboardStore);

afterEach(() => {
	document.body.innerHTML = '';
	leaveRoom(0);
});

function rect(top: number, height: number): DOMRect {
	return { top, bottom: top + height, left: 0, right: 400, width: 400, height, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
}

/**
 * A scroll area from `areaTop` down to `areaBottom` over labelled fields stacked
 * in it: jsdom lays nothing out, so each box reports where a browser would put
 * it, moved up by what the area has scrolled, and the area scrolls no further
 * than its content goes, as in a browser.
 */
function scrollArea(areaTop: number, areaBottom: number, fields: [string, number, number][], overflow = 'auto') {
	document.body.innerHTML = `<main><div class="area" style="overflow-y: ${overflow}">${fields
		.map(([id]) => `<label>${id}<input data-t="${id}"></label>`)
		.join('')}</div></main>`;
	const area = document.querySelector<HTMLElement>('.area')!;
	const areaHeight = areaBottom - areaTop;
	const contentHeight = Math.max(...fields.map(([, top, height]) => top + height));
	let scrolled = 0;
	Object.defineProperty(area, 'clientHeight', { configurable: true, value: areaHeight });
	Object.defineProperty(area, 'scrollHeight', { configurable: true, value: contentHeight });
	Object.defineProperty(area, 'scrollTop', {
		configurable: true,
		get: () => scrolled,
		set: (value: number) => (scrolled = Math.max(0, Math.min(value, contentHeight - areaHeight)))
	});
	area.getBoundingClientRect = () => rect(areaTop, areaHeight);
	for (const [id, top, height] of fields) {
		const label = document.querySelector(`[data-t="${id}"]`)!.closest('label')!;
		label.getBoundingClientRect = () => rect(areaTop + top - scrolled, height);
	}
	const field = (id: string) => document.querySelector<HTMLInputElement>(`[data-t="${id}"]`)!;
	return { area, field };
}

describe('the band the page leaves to the keyboard', () => {
	it.each([
		['at the bottom of a 1280 x 800 window', 492, 300, 800, 308],
		['at the bottom of a 1024 x 600 window', 292, 300, 600, 308],
		['where it first opens, 70 px above the bottom edge', 430, 300, 800, 370],
		['dragged up into the window', 150, 300, 800, 0],
		['dragged just out of the bottom', 419, 300, 800, 0]
	])('%s', (_where, top, height, windowHeight, room) => {
		expect(keyboardRoom(top, height, windowHeight)).toBe(room);
	});

	it('is given to the page through --keyboard-room and taken back', () => {
		const html = document.documentElement;
		leaveRoom(308);
		expect([html.style.getPropertyValue('--keyboard-room'), html.classList.contains('has-keyboard-room')]).toEqual(['308px', true]);
		leaveRoom(0);
		expect([html.style.getPropertyValue('--keyboard-room'), html.classList.contains('has-keyboard-room')]).toEqual(['', false]);
	});
});

describe('the field after the one with the cursor', () => {
	it.each([
		['in its form, past a hidden and a disabled one', '<form><input data-t="a"><input type="hidden"><input disabled><select data-t="b"></select></form><input>', 'b'],
		['the last of its form has none, though the screen goes on', '<form><input><input data-t="a"></form><input>', null],
		['in a dialog', '<div role="dialog"><input data-t="a"><textarea data-t="b"></textarea></div>', 'b'],
		['on a screen without a form', '<main><input data-t="a"><label>Ár <input data-t="b"></label></main>', 'b']
	])('%s', (_case, html, expected) => {
		document.body.innerHTML = html;
		const next = nextField(document.querySelector('[data-t="a"]')!);
		expect(next === null ? null : next.getAttribute('data-t')).toBe(expected);
	});
});

describe('bringing the field into view above the keyboard', () => {
	// Fields 64 px high in a scroll area that starts at 100 px and, with the
	// page's room left to the keyboard, ends at the keyboard's top edge.
	const form: [string, number, number][] = [
		['name', 0, 64],
		['phone', 76, 64],
		['email', 152, 64],
		['notes', 228, 64],
		['zip', 420, 64],
		['address', 560, 64],
		['city', 636, 64],
		['remarks', 1000, 64]
	];
	const next: Record<string, string> = { name: 'phone', phone: 'email', notes: 'zip', address: 'city' };

	it.each([
		// field, keyboard top, scrolled before, scrolled after, the next field shown too
		['a field and the next one under the keyboard come up above it, 8 px clear', 'address', 492, 0, 316, true],
		['a field in view with the next one under the keyboard brings the next one up', 'notes', 492, 0, 100, true],
		['a field and the next one in view stay where they are', 'name', 492, 0, 0, true],
		['a field scrolled up out of the area comes down into it, the next one with it', 'phone', 492, 300, 68, true],
		['where both do not fit above the keyboard, the field with the cursor alone', 'address', 240, 0, 492, false]
	])('%s', (_case, id, keyboardTop, before, after, nextShown) => {
		const { area, field } = scrollArea(100, keyboardTop, form);
		area.scrollTop = before;
		revealField(field(id), keyboardTop);
		expect(area.scrollTop).toBe(after);
		const shown = (f: string) => {
			const r = field(f).closest('label')!.getBoundingClientRect();
			return r.top >= 100 && r.bottom <= keyboardTop;
		};
		expect(shown(id)).toBe(true);
		expect(shown(next[id])).toBe(nextShown);
	});

	it('leaves an area that hides its overflow as it is', () => {
		const { area, field } = scrollArea(100, 492, form, 'hidden');
		revealField(field('address'), 492);
		expect(area.scrollTop).toBe(0);
	});
});

describe('the keyboard and the page around it', () => {
	const room = () => document.documentElement.style.getPropertyValue('--keyboard-room');

	beforeEach(() => {
		virtualKeyboardStore.set({ ...initial });
		Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
		Object.defineProperty(window, 'innerHeight', { configurable: true, value: 800 });
	});
	afterEach(() => {
		closeKeyboard();
		cleanup();
	});

	// jsdom lays nothing out: the keyboard counts as the 350 px the placing rules start from.
	it('sits on the window’s lower edge, the page leaving it that band; dragged up it takes none; closed, none', async () => {
		const { field } = scrollArea(100, 800, [['name', 0, 64]]);
		render(VirtualKeyboard);
		field('name').setAttribute('data-osk', 'name');
		field('name').focus();
		await tick();
		expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, y: 800 - 350 - 8 });
		expect(room()).toBe('358px');

		const header = screen.getByRole('toolbar', { name: 'Billentyűzet fejléc' });
		await fireEvent.mouseDown(header, { button: 0, clientX: 600, clientY: 460 });
		await fireEvent.mouseMove(window, { clientX: 600, clientY: 200 });
		await fireEvent.mouseUp(window);
		expect(get(virtualKeyboardStore).y).toBe(442 - 260);
		expect(room()).toBe('');

		// Dragged back near the bottom, it sits on the edge again.
		await fireEvent.mouseDown(header, { button: 0, clientX: 600, clientY: 200 });
		await fireEvent.mouseMove(window, { clientX: 600, clientY: 420 });
		await fireEvent.mouseUp(window);
		await tick();
		expect(get(virtualKeyboardStore).y).toBe(442);
		expect(room()).toBe('358px');

		closeKeyboard();
		await tick();
		expect(room()).toBe('');
	});

	it('moves the page for a tap that opened it only when the finger is lifted, then shows the field and the next one', async () => {
		const { area, field } = scrollArea(100, 442, [
			['phone', 0, 64],
			['name', 300, 64],
			['email', 376, 64],
			['notes', 800, 64]
		]);
		render(VirtualKeyboard);
		field('name').setAttribute('data-osk', 'name');
		await fireEvent.pointerDown(field('name'));
		field('name').focus();
		await tick();
		expect(get(virtualKeyboardStore)).toMatchObject({ isOpen: true, targetInput: field('name') });
		expect(room()).toBe('');
		expect(area.scrollTop).toBe(0);

		await fireEvent.pointerUp(field('name'));
		expect(room()).toBe('358px');
		// Above the keyboard's top at 442 px, 8 px clear: the e-mail's bottom (100 + 440) at 434.
		expect(area.scrollTop).toBe(106);

		// The cursor moving on by Tab to a field the keyboard does not type into shows that one too.
		field('phone').focus();
		expect(area.scrollTop).toBe(0);
	});
});
