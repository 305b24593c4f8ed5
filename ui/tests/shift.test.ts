import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import { ShiftChecker } from '$lib/frame/shiftChecks';
import { shift as shiftStore } from '$lib/stores/shift';
import { cashierText } from '$lib/api/cashierText';

async function freshShift() {
	shiftStore.reset();
	return shiftStore;
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => removeBridge());

describe('shift store', () => {
	it('starts loading, with no shift and a closed till', async () => {
		const shift = await freshShift();
		expect(get(shift)).toEqual({ activeShift: null, isOpen: false, loading: true });
	});

	it.each([
		['an open shift', { pid: 's1', status: 'open' }, true],
		['a shift in another status', { pid: 's1', status: 'closed' }, false],
		['no shift', null, false]
	])('check with %s', async (_case, answer, open) => {
		installBridge((name) => {
			if (name !== 'get_active_shift') throw `unexpected ${name}`;
			return answer;
		});
		const shift = await freshShift();
		await expect(shift.check()).resolves.toEqual(answer);
		expect(get(shift)).toEqual({ activeShift: answer, isOpen: open, loading: false });
	});

	it('a failing check logs, closes the till and answers null', async () => {
		installBridge(() => {
			throw 'database is locked';
		});
		const shift = await freshShift();
		shift.setShift({ pid: 's1', status: 'open' });
		await expect(shift.check()).resolves.toBeNull();
		expect(get(shift)).toEqual({ activeShift: null, isOpen: false, loading: false });
		expect(console.error).toHaveBeenCalledWith('Failed to check active shift:', cashierText('database is locked'));
	});

	it('setShift sets the state without asking the backend', async () => {
		const invoke = installBridge();
		const shift = await freshShift();
		shift.setShift({ pid: 's2', status: 'open' });
		expect(get(shift)).toEqual({ activeShift: { pid: 's2', status: 'open' }, isOpen: true, loading: false });
		shift.setShift(null);
		expect(get(shift)).toEqual({ activeShift: null, isOpen: false, loading: false });
		expect(invoke).not.toHaveBeenCalled();
	});
});

describe('header shift checks', () => {
	function checker(signedIn = true) {
		let now = 1_000_000;
		const run = vi.fn(async () => null);
		const state = { signedIn };
		const c = new ShiftChecker(() => state.signedIn, run, () => now);
		return { c, run, state, advance: (ms: number) => (now += ms) };
	}

	it('skips route-change checks within 30 s of the last one, forced checks count', async () => {
		const { c, run, advance } = checker();
		await c.check(true);
		advance(10_000);
		await c.check(false);
		advance(10_000);
		await c.check(false);
		expect(run).toHaveBeenCalledTimes(1);
		advance(11_000);
		await c.check(false);
		expect(run).toHaveBeenCalledTimes(2);
	});

	it('forced checks run regardless of the last one', async () => {
		const { c, run, advance } = checker();
		await c.check(false);
		advance(1);
		await c.check(true);
		await c.check(true);
		expect(run).toHaveBeenCalledTimes(3);
	});

	it('checks nothing while signed out', async () => {
		const { c, run, state } = checker(false);
		await c.check(true);
		await c.check(false);
		expect(run).not.toHaveBeenCalled();
		state.signedIn = true;
		await c.check(false);
		expect(run).toHaveBeenCalledTimes(1);
	});
});
