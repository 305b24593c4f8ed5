import type { PadKey } from './types';

/**
 * What a field's text becomes when a pad key is pressed: digits are added (a
 * lone "0" is replaced), "C" empties, "back" takes the last character off.
 * `maxLength` stops a PIN at its length.
 */
export function applyPadKey(text: string, key: PadKey, maxLength = Infinity): string {
	if (key === 'C') return '';
	if (key === 'back') return text.slice(0, -1);
	const next = text === '0' ? key.replace(/^0+/, '') || '0' : text + key;
	return next.length > maxLength ? text : next;
}
