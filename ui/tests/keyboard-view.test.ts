import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { tick } from 'svelte';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import VirtualKeyboard from '$lib/components/VirtualKeyboard.svelte';
import { virtualKeyboardStore } from '$lib/keyboard/store';

const initial = get(virtualKeyboardStore);

beforeEach(() => {
	virtualKeyboardStore.set({ ...initial });
	Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
	Object.defineProperty(window, 'innerHeight', { configurable: true, value: 800 });
});
afterEach(() => {
	cleanup();
	document.body.innerHTML = '';
});

/**
 * The keyboard's buttons by their name (aria-label, else text). Found directly:
 * the accessible-name search over sixty keys is slow enough in jsdom to run
 * past the time limit on a busy machine.
 */
function keysNamed(root: HTMLElement, name: string): HTMLButtonElement[] {
	return Array.from(root.querySelectorAll('button')).filter(
		(b) => (b.getAttribute('aria-label') ?? b.textContent ?? '').trim() === name
	);
}
function key(root: HTMLElement, name: string): HTMLButtonElement {
	const found = keysNamed(root, name);
	if (found.length !== 1) throw new Error(`${found.length} keys named ${name}`);
	return found[0];
}

async function mountWithField(attributes: string) {
	render(VirtualKeyboard);
	const host = document.createElement('div');
	host.innerHTML = `<input ${attributes}>`;
	document.body.appendChild(host);
	const input = host.querySelector('input')!;
	input.focus();
	await tick();
	return { input, keyboard: screen.getByRole('region', { name: 'Képernyő billentyűzet' }) };
}

describe('on-screen keyboard view', () => {
	it('opens on a marked field and types through its keys', async () => {
		const { input, keyboard } = await mountWithField('data-osk="name"');
		const keys = within(keyboard);
		await fireEvent.click(key(keyboard, '⇧ Shift'));
		await fireEvent.click(key(keyboard, 'K'));
		await fireEvent.click(key(keyboard, 'ö'));
		await fireEvent.click(key(keyboard, 'Szóköz'));
		expect(input.value).toBe('Kö ');
		expect(keyboard.textContent).toContain('Kö');
		expect(keys.getByText('👤 Név')).toBeTruthy();
		expect((keysNamed(keyboard, '.hu')[0] ?? null)).toBeNull();
	});

	it('previews what the field holds, however it changed', async () => {
		const { input, keyboard } = await mountWithField('data-osk="name" value="Kiss"');
		const preview = () => within(keyboard).getByTestId('keyboard-preview').textContent?.trim();
		expect(preview()).toBe('Kiss');
		// Typed on the hardware keyboard or by a scanner.
		const user = userEvent.setup();
		await user.type(input, ' Anna');
		expect(input.value).toBe('Kiss Anna');
		await waitFor(() => expect(preview()).toBe('Kiss Anna'));
		// Emptied or filled in by the screen itself (a form reset), which fires no event.
		input.value = '';
		await waitFor(() => expect(preview()).toBe('(üres)'));
		input.value = 'Nagy Béla';
		await waitFor(() => expect(preview()).toBe('Nagy Béla'));
		// Its keys type after what the screen put there.
		await fireEvent.click(key(keyboard, 'x'));
		expect(input.value).toBe('Nagy Bélax');
		expect(preview()).toBe('Nagy Bélax');

		// Another field: the preview is that field's text, and the first one is no longer watched.
		const other = document.createElement('input');
		other.setAttribute('data-osk', 'email');
		other.value = 'b@c.hu';
		document.body.append(other);
		other.focus();
		await waitFor(() => expect(preview()).toBe('b@c.hu'));
		input.value = 'régi mező';
		await tick();
		expect(preview()).toBe('b@c.hu');
		expect(input.value).toBe('régi mező');
	});

	it('closes when its field leaves the page', async () => {
		const { input } = await mountWithField('data-osk="name"');
		expect(get(virtualKeyboardStore).isOpen).toBe(true);
		input.parentElement!.remove();
		await waitFor(() => expect(get(virtualKeyboardStore).isOpen).toBe(false));
		expect(screen.queryByRole('region', { name: 'Képernyő billentyűzet' })).toBeNull();
	});

	it('keeps the focus in the field when a key is pressed', async () => {
		const { keyboard } = await mountWithField('data-osk="name"');
		const letter = key(keyboard, 'a');
		const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
		letter.dispatchEvent(press);
		expect(press.defaultPrevented).toBe(true);
	});

	it('offers the e-mail row and the .hu key in e-mail mode', async () => {
		const { input, keyboard } = await mountWithField('type="email"');
		const keys = within(keyboard);
		expect(keys.getByText('Gyors cím:')).toBeTruthy();
		expect(keys.getByText('✉️ E-mail')).toBeTruthy();
		await fireEvent.click(key(keyboard, 'x'));
		await fireEvent.click(key(keyboard, '@gmail.com'));
		// one ".hu" among the pills, one in the bottom row
		const huKeys = keysNamed(keyboard, '.hu');
		expect(huKeys).toHaveLength(2);
		await fireEvent.click(huKeys[1]);
		expect(input.value).toBe('x@gmail.com.hu');
	});

	it('switches to the symbol layout and back', async () => {
		const { keyboard } = await mountWithField('data-osk="name"');
		const keys = within(keyboard);
		await fireEvent.click(key(keyboard, '?123'));
		expect(key(keyboard, '€')).toBeTruthy();
		await fireEvent.click(key(keyboard, 'ABC'));
		expect((keysNamed(keyboard, '€')[0] ?? null)).toBeNull();
	});

	it.each([
		['Escape', async () => fireEvent.keyDown(window, { key: 'Escape' })],
		['✓ Kész', async () => fireEvent.click(screen.getByRole('button', { name: '✓ Kész' }))],
		['✕', async () => fireEvent.click(screen.getByTitle('Billentyűzet bezárása (Esc)'))]
	])('closes with %s', async (_how, close) => {
		await mountWithField('data-osk="name"');
		await close();
		await tick();
		expect(screen.queryByRole('region', { name: 'Képernyő billentyűzet' })).toBeNull();
	});

	it('is dragged by its header bar but not by the header buttons', async () => {
		const { keyboard } = await mountWithField('data-osk="name"');
		const header = within(keyboard).getByRole('toolbar', { name: 'Billentyűzet fejléc' });
		const start = get(virtualKeyboardStore);
		await fireEvent.mouseDown(header, { button: 0, clientX: 300, clientY: 500 });
		expect(keyboard.classList.contains('dragging')).toBe(true);
		await fireEvent.mouseMove(window, { clientX: 250, clientY: 400 });
		await fireEvent.mouseUp(window);
		expect(get(virtualKeyboardStore)).toMatchObject({ x: start.x - 50, y: start.y - 100 });
		expect(keyboard.classList.contains('dragging')).toBe(false);

		const moved = get(virtualKeyboardStore);
		await fireEvent.mouseDown(screen.getByTitle('Billentyűzet bezárása (Esc)'), { button: 0, clientX: 0, clientY: 0 });
		await fireEvent.mouseMove(window, { clientX: 100, clientY: 100 });
		expect(get(virtualKeyboardStore)).toMatchObject({ x: moved.x, y: moved.y });
	});
});
