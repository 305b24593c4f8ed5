import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type SoundsModule = typeof import('$lib/services/sounds');

interface Recorded {
	type: string;
	start: number;
	stop: number;
	frequencies: number[];
}

/** Records what each sound builds instead of making noise. */
class FakeAudioContext {
	static made = 0;
	static oscillators: Recorded[] = [];
	/** Every gain value each sound set, in order. */
	static gains: number[] = [];
	state: 'running' | 'suspended' | 'closed' = 'running';
	currentTime = 10;
	destination = {};
	resume = vi.fn(async () => {
		this.state = 'running';
	});

	constructor() {
		FakeAudioContext.made++;
	}

	createOscillator() {
		const rec: Recorded = { type: '', start: NaN, stop: NaN, frequencies: [] };
		FakeAudioContext.oscillators.push(rec);
		const param = {
			setValueAtTime: (v: number) => rec.frequencies.push(v),
			exponentialRampToValueAtTime: (v: number) => rec.frequencies.push(v),
			linearRampToValueAtTime: (v: number) => rec.frequencies.push(v)
		};
		return {
			set type(t: string) {
				rec.type = t;
			},
			frequency: param,
			connect: () => {},
			start: (t: number) => (rec.start = t),
			stop: (t: number) => (rec.stop = t)
		};
	}

	createGain() {
		const ramp = (v: number) => FakeAudioContext.gains.push(v);
		return {
			gain: { setValueAtTime: ramp, linearRampToValueAtTime: ramp, exponentialRampToValueAtTime: ramp },
			connect: () => {}
		};
	}
}

async function load(): Promise<SoundsModule> {
	vi.resetModules();
	return import('$lib/services/sounds');
}

beforeEach(() => {
	FakeAudioContext.made = 0;
	FakeAudioContext.oscillators = [];
	FakeAudioContext.gains = [];
	vi.stubGlobal('AudioContext', FakeAudioContext);
});
afterEach(() => vi.unstubAllGlobals());

const round = (n: number) => Math.round(n * 1000) / 1000;

describe('sounds', () => {
	it.each([
		['saleChime for card: the arpeggio only', (s: SoundsModule) => s.saleChime('card'), [
			['sine', 10, 10.2, 523.25], ['sine', 10.08, 10.28, 659.25], ['sine', 10.16, 10.36, 783.99], ['sine', 10.24, 10.84, 1046.5]
		]],
		['saleChime by default: with the till note', (s: SoundsModule) => s.saleChime(), [
			['sine', 10, 10.2, 523.25], ['sine', 10.08, 10.28, 659.25], ['sine', 10.16, 10.36, 783.99], ['sine', 10.24, 10.84, 1046.5], ['triangle', 10.26, 10.71, 2093]
		]],
		['successTwoTone', (s: SoundsModule) => s.successTwoTone(), [['sine', 10, 10.25, 698.46], ['sine', 10.12, 10.62, 1046.5]]],
		['alertTwoTone', (s: SoundsModule) => s.alertTwoTone(), [['sine', 10, 10.35, 587.33], ['sine', 10.12, 10.67, 880]]],
		['scanBeep', (s: SoundsModule) => s.scanBeep(), [['triangle', 10, 10.065, 2400]]]
	] as const)('%s', async (_case, play, expected) => {
		play(await load());
		expect(
			FakeAudioContext.oscillators.map((o) => [o.type, round(o.start), round(o.stop), o.frequencies[0]])
		).toEqual(expected);
	});

	it('prepareSounds makes the output with a silent note, and the first beep plays on that same output', async () => {
		const sounds = await load();
		sounds.prepareSounds();
		expect(FakeAudioContext.made).toBe(1);
		expect(FakeAudioContext.oscillators).toHaveLength(1);
		expect(FakeAudioContext.gains).toEqual([0]);
		sounds.scanBeep();
		expect(FakeAudioContext.made).toBe(1);
		expect(FakeAudioContext.oscillators).toHaveLength(2);
	});

	it('makes one context and replaces it only once closed', async () => {
		const sounds = await load();
		const first = sounds.getAudioContext();
		expect(sounds.getAudioContext()).toBe(first);
		(first as unknown as FakeAudioContext).state = 'closed';
		expect(sounds.getAudioContext()).not.toBe(first);
		expect(FakeAudioContext.made).toBe(2);
	});

	it('asks a suspended context to resume', async () => {
		const sounds = await load();
		const ctx = sounds.getAudioContext() as unknown as FakeAudioContext;
		ctx.state = 'suspended';
		sounds.getAudioContext();
		expect(ctx.resume).toHaveBeenCalledTimes(1);
	});

	it('falls back to the WebKit-prefixed constructor', async () => {
		vi.stubGlobal('AudioContext', undefined);
		vi.stubGlobal('webkitAudioContext', FakeAudioContext);
		(await load()).successTwoTone();
		expect(FakeAudioContext.oscillators).toHaveLength(2);
	});

	it('stays silent without audio support or on errors', async () => {
		vi.stubGlobal('AudioContext', undefined);
		const sounds = await load();
		expect(sounds.getAudioContext()).toBeNull();
		expect(() => sounds.saleChime()).not.toThrow();
		vi.stubGlobal('AudioContext', class {
			constructor() {
				throw new Error('NotAllowedError');
			}
		});
		expect(sounds.getAudioContext()).toBeNull();
		expect(() => sounds.scanBeep()).not.toThrow();
	});
});
