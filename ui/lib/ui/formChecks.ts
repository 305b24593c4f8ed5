// The web view checks required fields and e-mail addresses before a form is
// sent, and says so in a bubble in its own language (English here). The till
// speaks Hungarian: every control of a form that uses `hungarianChecks` carries
// a Hungarian message for whatever the web view would refuse, so the bubble
// that shows is in Hungarian. The screens' own checks run after it, as before.

type Control = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

const isControl = (el: unknown): el is Control =>
	el instanceof HTMLInputElement || el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement;

/** What is wrong with a control, in Hungarian; '' when the web view would take it. */
export function hungarianProblem(el: Control): string {
	const v = el.validity;
	if (v.valid || v.customError) return '';
	if (v.valueMissing) {
		if (el instanceof HTMLSelectElement) return 'Kérjük, válasszon egy elemet a listából.';
		if (el instanceof HTMLInputElement && el.type === 'checkbox') return 'Kérjük, jelölje be ezt a mezőt.';
		return 'Kérjük, töltse ki ezt a mezőt.';
	}
	if (v.typeMismatch) {
		if (el instanceof HTMLInputElement && el.type === 'email') return 'Kérjük, adjon meg egy érvényes e-mail címet.';
		if (el instanceof HTMLInputElement && el.type === 'url') return 'Kérjük, adjon meg egy érvényes webcímet.';
		return 'Kérjük, adjon meg egy érvényes értéket.';
	}
	if (v.tooShort) return `Kérjük, legalább ${(el as HTMLInputElement).minLength} karaktert adjon meg.`;
	if (v.tooLong) return `Kérjük, legfeljebb ${(el as HTMLInputElement).maxLength} karaktert adjon meg.`;
	if (v.rangeUnderflow) return `A legkisebb megadható érték: ${(el as HTMLInputElement).min}.`;
	if (v.rangeOverflow) return `A legnagyobb megadható érték: ${(el as HTMLInputElement).max}.`;
	return 'Kérjük, a kért formátumban adja meg az értéket.';
}

function recheck(el: Control): void {
	// The web view's own verdict first, without a message of ours in the way.
	el.setCustomValidity('');
	const problem = hungarianProblem(el);
	if (problem) el.setCustomValidity(problem);
}

function recheckAll(form: HTMLFormElement): void {
	for (const el of Array.from(form.elements)) if (isControl(el)) recheck(el);
}

/**
 * Svelte action for a <form>. The messages are set again on every change and
 * on every press of the form's own buttons, inside it or tied to it by its id
 * (a press comes before the web view's check), so a field filled by the
 * screen itself is never refused with a stale message.
 */
export function hungarianChecks(form: HTMLFormElement) {
	const doc = form.ownerDocument;
	const onChange = (event: Event) => {
		if (isControl(event.target)) recheck(event.target);
	};
	const onKey = (event: KeyboardEvent) => {
		if (event.key === 'Enter') recheckAll(form);
	};
	const onPress = (event: Event) => {
		const target = event.target instanceof Element ? event.target : null;
		const button = target?.closest('button, input');
		if (button && (button as HTMLButtonElement | HTMLInputElement).form === form) recheckAll(form);
	};
	const onInvalid = (event: Event) => {
		if (!isControl(event.target)) return;
		const problem = hungarianProblem(event.target);
		if (problem) event.target.setCustomValidity(problem);
	};
	form.addEventListener('input', onChange, true);
	form.addEventListener('change', onChange, true);
	form.addEventListener('keydown', onKey, true);
	form.addEventListener('invalid', onInvalid, true);
	doc.addEventListener('click', onPress, true);
	return {
		destroy() {
			form.removeEventListener('input', onChange, true);
			form.removeEventListener('change', onChange, true);
			form.removeEventListener('keydown', onKey, true);
			form.removeEventListener('invalid', onInvalid, true);
			doc.removeEventListener('click', onPress, true);
		}
	};
}
