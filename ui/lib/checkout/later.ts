import { onDestroy } from 'svelte';

/**
 * Runs a step a moment later (a focus after the screen has drawn, a dialog
 * closing after its tick is seen), never after the component is gone. Call it
 * while the component is being set up.
 */
export function laterSteps(): (fn: () => void, ms: number) => void {
	const timers = new Set<ReturnType<typeof setTimeout>>();
	onDestroy(() => timers.forEach(clearTimeout));
	return (fn, ms) => {
		const t = setTimeout(() => {
			timers.delete(t);
			fn();
		}, ms);
		timers.add(t);
	};
}
