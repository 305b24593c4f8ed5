import { getSetting } from '$lib/api';
import { resolveBackOfficeAddress } from '$lib/services/backofficeAddress';

export const PIN_NOT_SENT =
	'A központi szerver címe nincs beállítva, ezért a PIN kód nem küldhető el. Állítsd be a szerver címét a Beállításokban!';

/** A house-account PIN goes only to the shop's own configured back office, never to a built-in fallback. */
export async function pinMayBeSent(pin: string): Promise<boolean> {
	if (!pin.trim()) return true;
	return (await resolveBackOfficeAddress(getSetting)).configured;
}
