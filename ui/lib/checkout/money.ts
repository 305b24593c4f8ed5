import { formatHUF } from '$lib/services/format';

/** A difference with its sign always shown: "+3 Ft", "-2 Ft", "0 Ft". */
export function signedHUF(amount: number): string {
	return amount > 0 ? `+${formatHUF(amount)}` : formatHUF(amount);
}
