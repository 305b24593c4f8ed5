import { describe, expect, it } from 'vitest';
import { fieldText, isEmptyField, readCount, readMoney, readWhole, MONEY_CEILING } from '$lib/ui/numberField';

describe('fieldText', () => {
	it.each([
		[5000, '5000'],
		[0, '0'],
		[null, ''],
		[undefined, ''],
		[Number.NaN, ''],
		['  12 ', '12'],
		['', '']
	])('%j reads as %j', (value, text) => {
		expect(fieldText(value as never)).toBe(text);
		expect(isEmptyField(value as never)).toBe(text === '');
	});
});

describe('readWhole', () => {
	it.each([
		[5000, {}, 5000],
		['5 000', {}, 5000],
		['5\u00a0000', {}, 5000],
		['7,0', {}, 7],
		[null, { emptyAs: 0 }, 0],
		['', { emptyAs: 3 }, 3],
		[-0, {}, 0],
		[-3, { min: -10 }, -3]
	])('%j with %j takes %d', (value, options, expected) => {
		expect(readWhole(value as never, options)).toEqual({ ok: true, value: expected });
	});

	it.each([
		[null, {}, 'empty'],
		['', {}, 'empty'],
		['abc', {}, 'notNumber'],
		['1e400', {}, 'notNumber'],
		['1e5', {}, 'notNumber'],
		['2E3', {}, 'notNumber'],
		['5e-0', {}, 'notNumber'],
		['12abc', {}, 'notNumber'],
		[0.5, {}, 'notWhole'],
		['2,5', {}, 'notWhole'],
		[-3, {}, 'belowMin'],
		[11, { max: 10 }, 'aboveMax']
	])('%j with %j is refused as %s', (value, options, problem) => {
		const reading = readWhole(value as never, options);
		expect(reading.ok).toBe(false);
		if (!reading.ok) {
			expect(reading.problem).toBe(problem);
			expect(reading.message).toMatch(/\S/);
		}
	});
});

describe('money and counts', () => {
	it('takes forints up to the ceiling and refuses past it in Hungarian', () => {
		expect(readMoney(MONEY_CEILING)).toEqual({ ok: true, value: MONEY_CEILING });
		const over = readMoney(99_999_999_999_999);
		expect(over).toMatchObject({ ok: false, problem: 'aboveMax', message: 'A legnagyobb megadható érték: 100 000 000 Ft.' });
	});

	it('an amount typed with an exponent is refused, not read as 100 000 Ft', () => {
		expect(readMoney('1e5')).toMatchObject({ ok: false, problem: 'notNumber', message: 'Csak számot adjon meg.' });
		// A number the field already holds as a number is that number.
		expect(readMoney(1e5)).toEqual({ ok: true, value: 100000 });
	});

	it('counts are whole pieces from 0', () => {
		expect(readCount('-3')).toMatchObject({ ok: false, problem: 'belowMin' });
		expect(readCount(4)).toEqual({ ok: true, value: 4 });
	});
});
