/**
 * A phone number as a shop takes it down: digits with the usual separators
 * (spaces, "-", "/", parentheses, dots) and an optional leading "+".
 */
export const PHONE_INVALID =
	'Érvénytelen telefonszám: csak számjegyet, szóközt, kötőjelet, zárójelet és egy kezdő + jelet tartalmazhat, legalább 6 számjeggyel.';

const MIN_DIGITS = 6;

/** Null when the number may be saved, else the message that says why not. */
export function phoneProblem(phone: string): string | null {
	const text = phone.trim();
	if (!/^\+?[\d\s\-/().]+$/.test(text)) return PHONE_INVALID;
	if (text.replace(/\D/g, '').length < MIN_DIGITS) return PHONE_INVALID;
	return null;
}
