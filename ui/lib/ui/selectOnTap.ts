// A number field that already holds an amount (20 000 of opening cash, the
// expected card total, a count) is there to be typed over: the tap or the
// focus that brings the cursor in selects what it holds, so the first key
// replaces it. A tap on the field that has the cursor already places the
// caret, for the cashier who wants to mend one digit.

/** Selects the field's whole content when it takes the focus, by a tap, Tab or the screen. */
export function selectOnTap(field: HTMLInputElement) {
	// True from a press on the field without the focus until its button comes up.
	let entering = false;

	const selectAll = () => {
		if (field.value !== '' && document.activeElement === field) field.select();
	};
	const onDown = () => {
		entering = document.activeElement !== field;
	};
	const onUp = (event: MouseEvent) => {
		if (!entering) return;
		entering = false;
		// WebKit (like other engines) puts the caret where the button came up,
		// dropping the selection the focus made; the press that brought the
		// cursor in has no caret to place.
		event.preventDefault();
		selectAll();
	};

	field.addEventListener('focus', selectAll);
	field.addEventListener('mousedown', onDown);
	field.addEventListener('mouseup', onUp);
	return {
		destroy() {
			field.removeEventListener('focus', selectAll);
			field.removeEventListener('mousedown', onDown);
			field.removeEventListener('mouseup', onUp);
		}
	};
}
