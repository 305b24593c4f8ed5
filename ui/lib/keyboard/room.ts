/**
 * Room for the on-screen keyboard. The keyboard floats over the page; lying at
 * the bottom of the window (where it opens) it would hide whatever field sits
 * there, and a tap meant for that field would land on a key. So while it lies
 * there the page gives up the band under the keyboard's top edge: the frame's
 * page area and the dialogs end above it (they read `--keyboard-room`), the
 * screen in the page area keeps its own height and slides up as far as needed,
 * and the field with the cursor, with the field after it, is scrolled into the
 * part left in view.
 * A keyboard the cashier dragged up into the window takes no room: the page
 * keeps its size and the keyboard lies where it was put.
 */

/** The CSS property the frame and the kit's dialogs leave free at the bottom. */
export const KEYBOARD_ROOM = '--keyboard-room';

/** A keyboard whose lower edge comes this near the window's bottom lies at the bottom. */
export const DOCK_REACH = 80;

/** Where a keyboard at the bottom sits: this far above the window's lower edge. */
export const DOCK_MARGIN = 8;

/** What stays free between a revealed field and the keyboard, or its scroll area's edge. */
const REVEAL_MARGIN = 8;

/** Whether a keyboard at `top`, `height` high, lies at the bottom of a window `windowHeight` high. */
export function liesAtBottom(top: number, height: number, windowHeight: number): boolean {
	return windowHeight - (top + height) <= DOCK_REACH;
}

/** The band the page leaves to a keyboard at `top`: from its top edge down, or none for a dragged-up one. */
export function keyboardRoom(top: number, height: number, windowHeight: number): number {
	return liesAtBottom(top, height, windowHeight) ? Math.max(0, Math.round(windowHeight - top)) : 0;
}

/** Marks the document while the keyboard has its room: the frame's page area then scrolls. */
export const HAS_KEYBOARD_ROOM = 'has-keyboard-room';

/** Gives the page's bottom `px` to the keyboard (0: the page takes the whole window again). */
export function leaveRoom(px: number, doc: Document = document): void {
	const root = doc.documentElement;
	if (px > 0) root.style.setProperty(KEYBOARD_ROOM, `${px}px`);
	else root.style.removeProperty(KEYBOARD_ROOM);
	root.classList.toggle(HAS_KEYBOARD_ROOM, px > 0);
}

const FIELDS = 'input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled])';

/** The field after `field` in its form, dialog or screen, or null when it is the last one. */
export function nextField(field: Element): Element | null {
	const scope = field.closest('form, [role="dialog"], [role="alertdialog"], main') ?? field.ownerDocument.body;
	const fields = Array.from(scope.querySelectorAll(FIELDS));
	const at = fields.indexOf(field);
	return at >= 0 ? (fields[at + 1] ?? null) : null;
}

/** A field's label goes with it: the cashier must see which field the cursor is in. */
function shownPart(field: Element): Element {
	return field.closest('label') ?? field;
}

function scrollsItself(box: Element): boolean {
	const { overflowY } = getComputedStyle(box);
	return (overflowY === 'auto' || overflowY === 'scroll') && box.scrollHeight > box.clientHeight;
}

/**
 * Scrolls each scroll area around `field`, innermost first, as little as brings
 * the field and the field after it into the area's view above `limit` (the
 * keyboard's top edge, or the window's bottom); when both do not fit, the
 * field with the cursor alone. Areas that hide their overflow are left alone:
 * the screen keeps what it holds still.
 */
export function revealField(field: Element, limit: number): void {
	const next = nextField(field);
	for (let box = field.parentElement; box; box = box.parentElement) {
		if (!scrollsItself(box)) continue;
		const area = box.getBoundingClientRect();
		const top = area.top + box.clientTop + REVEAL_MARGIN;
		const bottom = Math.min(area.top + box.clientTop + box.clientHeight, limit) - REVEAL_MARGIN;
		const own = shownPart(field).getBoundingClientRect();
		let want = { top: own.top, bottom: own.bottom };
		if (next && box.contains(next)) {
			const after = shownPart(next).getBoundingClientRect();
			const both = { top: Math.min(own.top, after.top), bottom: Math.max(own.bottom, after.bottom) };
			if (both.bottom - both.top <= bottom - top) want = both;
		}
		let by = 0;
		if (want.bottom > bottom) by = want.bottom - bottom;
		if (want.top - by < top) by = want.top - top;
		if (by !== 0) box.scrollTop += by;
	}
}
