import { anyDialogOpen } from '$lib/ui';

// The windows that can lie over the sale screen but are not the kit's dialogs:
// the till's questions, the checkout's and other screens' own overlays, the
// About box and the phone-pairing window. The kit's dialogs are counted by the
// kit; its overlay class also catches one mounted outside this screen's reach.
const OVERLAYS =
	'.kit-overlay, .checkout-overlay, .dialog-overlay, .modal-overlay, [data-testid="dialog-overlay"], [data-testid="about-overlay"], [data-testid="pairing-overlay"]';

/** True while a window over the screen has the cashier's attention, not the hidden search field. */
export function windowOpen(): boolean {
	return anyDialogOpen() || document.querySelector(OVERLAYS) !== null;
}

/** Whether the element takes typed text itself, so a scanner's keys are its own. */
export function isTextEntry(element: Element | null): boolean {
	if (!element) return false;
	if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
	if (element instanceof HTMLInputElement) {
		return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file'].includes(
			element.type
		);
	}
	return element instanceof HTMLElement && element.isContentEditable;
}
