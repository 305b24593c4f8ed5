/**
 * Feedback sounds synthesised on the fly, so the build ships no audio files.
 * A sound must never disturb the sale it accompanies: every failure is silence.
 */

type AudioContextConstructor = typeof AudioContext;

let context: AudioContext | null = null;

export function getAudioContext(): AudioContext | null {
	try {
		if (typeof window === 'undefined') return null;
		if (!context || context.state === 'closed') {
			const Ctor: AudioContextConstructor | undefined =
				window.AudioContext ??
				(window as unknown as { webkitAudioContext?: AudioContextConstructor }).webkitAudioContext;
			if (!Ctor) return null;
			context = new Ctor();
		}
		if (context.state === 'suspended') {
			// WebKit keeps a context suspended until a user gesture; the next sound may work.
			context.resume().catch(() => {});
		}
		return context;
	} catch {
		return null;
	}
}

interface Voice {
	wave: OscillatorType;
	start: number;
	stop: number;
	shape(osc: OscillatorNode, gain: GainNode, start: number): void;
}

function play(build: (t0: number) => Voice[]): void {
	try {
		const ctx = getAudioContext();
		if (!ctx) return;
		for (const partial of build(ctx.currentTime)) {
			const osc = ctx.createOscillator();
			const gain = ctx.createGain();
			osc.type = partial.wave;
			partial.shape(osc, gain, partial.start);
			osc.connect(gain);
			gain.connect(ctx.destination);
			osc.start(partial.start);
			osc.stop(partial.stop);
		}
	} catch {
		// silence
	}
}

/** A tone that starts at `peak` and fades out exponentially over `length` seconds. */
function bell(wave: OscillatorType, start: number, hz: number, peak: number, length: number): Voice {
	return {
		wave,
		start,
		stop: start + length,
		shape(osc, gain, s) {
			osc.frequency.setValueAtTime(hz, s);
			gain.gain.setValueAtTime(peak, s);
			gain.gain.exponentialRampToValueAtTime(0.001, s + length);
		}
	};
}

/**
 * Makes the sound output ready ahead of the first real sound. The first sound
 * a page plays sets up the system's audio, on the page's one thread, for half
 * a second or more; left to the first scan's beep it would hold that scan's
 * cart line back. This plays one silent note.
 */
export function prepareSounds(): void {
	play((t0) => [
		{
			wave: 'sine',
			start: t0,
			stop: t0 + 0.01,
			shape(_osc, gain) {
				gain.gain.setValueAtTime(0, t0);
			}
		}
	]);
}

export function scanBeep(): void {
	play((t0) => [
		{
			wave: 'triangle',
			start: t0,
			stop: t0 + 0.065,
			shape(osc, gain) {
				osc.frequency.setValueAtTime(2400, t0);
				osc.frequency.exponentialRampToValueAtTime(2750, t0 + 0.008);
				osc.frequency.setValueAtTime(2750, t0 + 0.052);
				gain.gain.setValueAtTime(0.0001, t0);
				gain.gain.linearRampToValueAtTime(0.24, t0 + 0.002);
				gain.gain.setValueAtTime(0.24, t0 + 0.045);
				gain.gain.exponentialRampToValueAtTime(0.0001, t0 + 0.065);
			}
		}
	]);
}

const ARPEGGIO = [523.25, 659.25, 783.99, 1046.5]; // C5 E5 G5 C6

export function saleChime(paymentMethod = 'cash'): void {
	play((t0) => {
		const partials: Voice[] = ARPEGGIO.map((hz, i) => {
			const last = i === ARPEGGIO.length - 1;
			const peak = last ? 0.35 : 0.22;
			const length = last ? 0.6 : 0.2;
			const start = t0 + 0.08 * i;
			return {
				wave: 'sine',
				start,
				stop: start + length,
				shape(osc, gain, s) {
					osc.frequency.setValueAtTime(hz, s);
					gain.gain.setValueAtTime(0.001, s);
					gain.gain.linearRampToValueAtTime(peak, s + 0.02);
					gain.gain.exponentialRampToValueAtTime(0.001, s + length);
				}
			};
		});
		// The till's bell: cash only, as the drawer is what opens.
		if (paymentMethod === 'cash') partials.push(bell('triangle', t0 + 0.26, 2093, 0.12, 0.45));
		return partials;
	});
}

export function successTwoTone(): void {
	play((t0) => [bell('sine', t0, 698.46, 0.25, 0.25), bell('sine', t0 + 0.12, 1046.5, 0.3, 0.5)]);
}

export function alertTwoTone(): void {
	play((t0) => [bell('sine', t0, 587.33, 0.25, 0.35), bell('sine', t0 + 0.12, 880, 0.3, 0.55)]);
}
