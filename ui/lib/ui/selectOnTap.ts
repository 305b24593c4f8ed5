// A number field that already holds an amount (20 000 of opening cash, the
// expected card total, a count) is there to be typed over: the tap or the
// focus that brings the cursor in selects what it holds, so the first key
// replaces it. A tap on the field that has the cursor already places the
// caret, for the cashier who wants to mend one digit.
//
// Two things of WebKit shape this. The release of the press that brought the
// cursor in drops the selection the focus made (it puts the caret where the
// button came up), so the release is cancelled and the value selected again.
// And the release may be handled after keys typed just after it (the window
// hands pointer and key events to the page along separate queues), so
// selecting again then would take those keys away: the value is selected
// again only while nothing has been typed since the cursor came in, and the
// first key typed in that state selects the whole value itself, whatever the
// press or the release left of the selection.

/** Keys that type nothing and leave the caret where it is. */
const QUIET_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'Dead', 'Unidentified']);

/** Selects the field's whole content when it takes the focus, by a tap, Tab or the screen. */
export function selectOnTap(field: HTMLInputElement) {
	// True from a press that is the first since the cursor came in until its button comes up.
	let entering = false;
	// The cursor came in and nothing has been typed since, nor the caret placed:
	// what the field holds is what the next key replaces.
	let fresh = false;
	// A press has come since the cursor came in; the next one places the caret.
	let pressed = false;

	const selectAll = () => {
		if (field.value !== '' && document.activeElement === field) field.select();
	};
	const onFocus = () => {
		fresh = true;
		// A press that brings the cursor in is the first tap; a focus by Tab or by the screen is none.
		pressed = entering;
		selectAll();
	};
	const onDown = () => {
		// Without the cursor the press brings it in (the focus comes after this);
		// with a cursor the screen put there, the first press is the cashier's
		// first tap on the field and selects as well.
		entering = document.activeElement !== field || (fresh && !pressed);
		pressed = true;
		if (!entering) fresh = false;
	};
	const onUp = (event: MouseEvent) => {
		if (!entering) return;
		entering = false;
		// The press that brought the cursor in has no caret to place.
		event.preventDefault();
		if (fresh) selectAll();
	};
	const onKey = (event: KeyboardEvent) => {
		if (!fresh || QUIET_KEYS.has(event.key)) return;
		fresh = false;
		const types = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
		if (!types && event.key !== 'Backspace' && event.key !== 'Delete') return;
		const whole = field.selectionStart === 0 && field.selectionEnd === field.value.length;
		if (!whole) field.select();
	};

	field.addEventListener('focus', onFocus);
	field.addEventListener('mousedown', onDown);
	field.addEventListener('mouseup', onUp);
	field.addEventListener('keydown', onKey);
	// A screen may give the field the cursor before this is in place.
	if (document.activeElement === field) onFocus();
	return {
		destroy() {
			field.removeEventListener('focus', onFocus);
			field.removeEventListener('mousedown', onDown);
			field.removeEventListener('mouseup', onUp);
			field.removeEventListener('keydown', onKey);
		}
	};
}
