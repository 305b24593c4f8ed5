import { describe, expect, it } from 'vitest';
import { formatHUF } from '$lib/services/format';

const nbsp = (text: string) => text.replace(/ /g, '\u00a0');

describe('formatHUF', () => {
	it.each([
		[1234.5, '1 235 Ft'],
		[2.5, '3 Ft'],
		[-1234.5, '-1 235 Ft'],
		[1234567, '1 234 567 Ft'],
		[1234, '1 234 Ft'],
		[999, '999 Ft'],
		[0, '0 Ft'],
		[-0, '0 Ft'],
		[-0.4, '0 Ft'],
		[-0.5, '-1 Ft'],
		[0.49, '0 Ft'],
		[19990, '19 990 Ft']
	])('%s → %s', (amount, expected) => {
		expect(formatHUF(amount)).toBe(nbsp(expected));
	});

	it('separates with no-break spaces only', () => {
		expect(formatHUF(-1234567.5)).not.toMatch(/ /);
	});
});
