import type { PadKey } from './types';

/**
 * What a field's text becomes when a pad key is pressed: digits are added,
 * "C" empties, "back" takes the last character off. An amount (no
 * `maxLength`) has no leading zeros: a lone "0" is replaced. A code with a
 * length (a PIN) keeps every digit as typed, "0007" included, and stops at it.
 */
export function applyPadKey(text: string, key: PadKey, maxLength = Infinity): string {
	if (key === 'C') return '';
	if (key === 'back') return text.slice(0, -1);
	const amount = maxLength === Infinity;
	const next = amount && text === '0' ? key.replace(/^0+/, '') || '0' : text + key;
	return next.length > maxLength ? text : next;
}
