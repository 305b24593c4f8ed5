import { derived, get, writable } from 'svelte/store';
import { getSetting, saveSetting } from '$lib/api';

export type VatMode = 'aam' | 'standard';

export interface VatSettings {
	vatMode: VatMode;
	taxRate: number;
}

export const VAT_STORAGE_KEY = 'pos-settings';
export const VAT_STORAGE_COPY_KEY = 'shop-settings';

const STANDARD_RATE = 27;
const AAM: VatSettings = { vatMode: 'aam', taxRate: 0 };

function storage(): Storage | undefined {
	try {
		return typeof window !== 'undefined' ? window.localStorage : undefined;
	} catch {
		return undefined;
	}
}

/** The last known mode, so the first screen computes VAT right before the backend answers. */
function readStoredVatSettings(): VatSettings {
	try {
		const store = storage();
		const raw = store?.getItem(VAT_STORAGE_KEY) ?? store?.getItem(VAT_STORAGE_COPY_KEY);
		if (!raw) return { ...AAM };
		const parsed = JSON.parse(raw);
		if (parsed?.vatMode !== 'standard') return { ...AAM };
		const rate = parsed.taxRate === undefined ? STANDARD_RATE : Number(parsed.taxRate);
		return { vatMode: 'standard', taxRate: rate };
	} catch {
		return { ...AAM };
	}
}

function writeStored(key: string, value: VatSettings): void {
	storage()?.setItem(key, JSON.stringify({ vatMode: value.vatMode, taxRate: value.taxRate }));
}

export const vatSettings = writable<VatSettings>(readStoredVatSettings());

/** Back to the start-up value, read from storage again; for tests. */
export function resetVatSettings(): void {
	vatSettings.set(readStoredVatSettings());
}

export const isAamMode = derived(vatSettings, (s) => s.vatMode === 'aam' || s.taxRate === 0);

// Hungary has one standard rate; a stray stored taxRate must not change the VAT computed.
export const activeVatRate = derived(isAamMode, (aam) => (aam ? 0 : 0.27));

const readOrAbsent = (key: string) => getSetting(key).catch(() => null);

export async function loadVatSettings(): Promise<VatSettings> {
	try {
		const [mode, rate] = await Promise.all([readOrAbsent('vat_mode'), readOrAbsent('tax_rate')]);
		let result: VatSettings;
		if (mode === 'standard') {
			result = { vatMode: 'standard', taxRate: STANDARD_RATE };
		} else if (mode === 'aam' || rate === '0') {
			result = { ...AAM };
		} else {
			// A new till is seeded with tax_rate "27" but no vat_mode; the shop sells
			// VAT-exempt, so settle it once in the settings table.
			result = { ...AAM };
			saveSetting('vat_mode', 'aam').catch(() => {});
			saveSetting('tax_rate', '0').catch(() => {});
		}
		vatSettings.set(result);
		writeStored(VAT_STORAGE_KEY, result);
		return result;
	} catch {
		return get(vatSettings);
	}
}

export async function setVatMode(mode: VatMode): Promise<void> {
	const taxRate = mode === 'aam' ? 0 : STANDARD_RATE;
	const value: VatSettings = { vatMode: mode, taxRate };
	vatSettings.set(value);
	try {
		writeStored(VAT_STORAGE_KEY, value);
		writeStored(VAT_STORAGE_COPY_KEY, value);
	} catch {
		// Storage full or blocked: the store and the settings table still carry the mode.
	}
	await Promise.all([
		saveSetting('vat_mode', mode).catch(() => {}),
		saveSetting('tax_rate', String(taxRate)).catch(() => {})
	]);
}

const roundHalfUp = (value: number) => Math.floor(value + 0.5);

/**
 * The VAT inside a gross amount, in whole forints: the gross less its net,
 * the net rounded halves up, as the invoice prints it.
 */
export function vatOf(gross: number, rate: number): number {
	if (!(rate > 0) || !(gross > 0)) return 0;
	const whole = roundHalfUp(gross);
	return whole - roundHalfUp(whole / (1 + rate));
}

/**
 * Splits a whole amount over parts in proportion to their weights, in whole
 * units that add up to the amount exactly (the largest remainders take the
 * units rounding left over; ties go to the earlier part).
 */
export function splitWhole(amount: number, weights: number[]): number[] {
	const total = weights.reduce((sum, w) => sum + Math.max(0, w), 0);
	if (weights.length === 0) return [];
	if (!(total > 0)) return weights.map((_, i) => (i === 0 ? amount : 0));
	const exact = weights.map((w) => (amount * Math.max(0, w)) / total);
	const shares = exact.map((x) => Math.floor(x));
	let left = amount - shares.reduce((sum, x) => sum + x, 0);
	const order = exact
		.map((x, i) => ({ i, rest: x - Math.floor(x) }))
		.sort((a, b) => b.rest - a.rest || a.i - b.i);
	for (let k = 0; left > 0 && k < order.length; k++, left--) shares[order[k].i] += 1;
	return shares;
}
