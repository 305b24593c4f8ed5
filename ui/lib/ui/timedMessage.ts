/**
 * A message line that clears itself after `ms`. A newer message cancels the
 * older one's clearing, so every message stays readable for its full time.
 */
export function timedMessage(show: (text: string, error: boolean) => void, ms = 3500) {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const stop = () => {
		if (timer !== undefined) clearTimeout(timer);
		timer = undefined;
	};
	return {
		show(text: string, error = false) {
			stop();
			show(text, error);
			timer = setTimeout(() => {
				timer = undefined;
				show('', false);
			}, ms);
		},
		/** Drops a pending clearing (the screen is going away). */
		stop
	};
}
