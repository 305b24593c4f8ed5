import { describe, expect, it } from 'vitest';
import { cashRoundingDiff, roundCash } from '$lib/sales/cash';

describe('cash rounding', () => {
	it.each([
		[0, 0, 0],
		[-10, 0, 0],
		[undefined, 0, 0],
		[Number.NaN, 0, 0],
		[2.4, 0, -2],
		[2.5, 5, 2],
		[1002, 1000, -2],
		[1002.5, 1005, 2],
		[1003, 1005, 2],
		[1007, 1005, -2],
		[1008, 1010, 2],
		[1010, 1010, 0]
	])('%s → %s (difference %s)', (amount, rounded, diff) => {
		expect(roundCash(amount)).toBe(rounded);
		expect(cashRoundingDiff(amount)).toBe(diff);
	});
});
