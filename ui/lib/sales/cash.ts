/** Cash is paid to the nearest 5 forints; cards and accounts pay the exact total. */

function positive(amount: number | null | undefined): amount is number {
	return typeof amount === 'number' && Number.isFinite(amount) && amount > 0;
}

/** Halves upward, as the till has always rounded (1002.5 → 1005). */
const roundHalfUp = (value: number) => Math.floor(value + 0.5);

export function roundCash(amount: number | null | undefined): number {
	if (!positive(amount)) return 0;
	return roundHalfUp(amount / 5) * 5;
}

/** Negative when the customer pays less than the total, positive when more. */
export function cashRoundingDiff(amount: number | null | undefined): number {
	if (!positive(amount)) return 0;
	return roundCash(amount) - roundHalfUp(amount);
}
