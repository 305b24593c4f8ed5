/**
 * The loyalty programme counts as on for "1", "true" or no value at all, exactly
 * as the backend's loyalty rules read the key; anything else is off. Reading it
 * any other way would let a save for an unrelated change switch it back on.
 */
export function loyaltyEnabledFrom(value: string | null | undefined): boolean {
	return value === null || value === undefined || value === '1' || value === 'true';
}

import { readWhole, type FieldValue } from '$lib/ui/numberField';

export const DEFAULT_SYNC_INTERVAL = '30';

/** The periods, in seconds, the background sync can run at. */
export const SYNC_INTERVAL_MIN = 10;
export const SYNC_INTERVAL_MAX = 300;

export type IntervalCheck = { ok: true; text: string } | { ok: false; message: string };

/**
 * The interval field as the save bar stores it: whole seconds from 10 to 300;
 * an empty field keeps the default. Anything else (0, -5, 12.5, 1000) is
 * refused, as no background loop could run at it.
 */
export function checkSyncInterval(value: FieldValue): IntervalCheck {
	const reading = readWhole(value, {
		min: SYNC_INTERVAL_MIN,
		max: SYNC_INTERVAL_MAX,
		emptyAs: Number(DEFAULT_SYNC_INTERVAL)
	});
	if (reading.ok) return { ok: true, text: String(reading.value) };
	return {
		ok: false,
		message: `A szinkronizálási intervallum ${SYNC_INTERVAL_MIN} és ${SYNC_INTERVAL_MAX} másodperc közötti egész szám legyen.`
	};
}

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
