/**
 * The loyalty programme counts as on for "1", "true" or no value at all, exactly
 * as the backend's loyalty rules read the key; anything else is off. Reading it
 * any other way would let a save for an unrelated change switch it back on.
 */
export function loyaltyEnabledFrom(value: string | null | undefined): boolean {
	return value === null || value === undefined || value === '1' || value === 'true';
}

export const DEFAULT_SYNC_INTERVAL = '30';

export function syncIntervalFrom(value: string | null | undefined): string {
	return value ? value : DEFAULT_SYNC_INTERVAL;
}

/**
 * What the save bar stores for the interval field: its number as decimal digits.
 * An empty or unreadable field keeps the default rather than storing nothing.
 */
export function syncIntervalText(value: number | string | null | undefined): string {
	const number = typeof value === 'number' ? value : Number(String(value ?? '').trim());
	if (value === null || value === undefined || String(value).trim() === '' || !Number.isFinite(number)) {
		return DEFAULT_SYNC_INTERVAL;
	}
	return String(number);
}

export type PinCheck = { ok: true } | { ok: false; message: string };

export function checkNewPin(pin: string, confirmation: string): PinCheck {
	if (!/^[0-9]{4,8}$/.test(pin)) return { ok: false, message: 'A PIN 4-8 számjegyű legyen.' };
	if (confirmation !== pin) return { ok: false, message: 'A két PIN nem egyezik.' };
	return { ok: true };
}
