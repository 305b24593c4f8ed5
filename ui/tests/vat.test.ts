import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge, settingsBridge } from './bridge';

import * as vatModule from '$lib/services/vat';

type VatModule = typeof vatModule;

/** The module with its start value read from storage again. */
async function loadModule(): Promise<VatModule> {
	vatModule.resetVatSettings();
	return vatModule;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => localStorage.clear());
afterEach(() => removeBridge());

describe('vatSettings start value', () => {
	it.each([
		['nothing stored', {}, { vatMode: 'aam', taxRate: 0 }, true, 0],
		['pos-settings standard with 5', { 'pos-settings': '{"vatMode":"standard","taxRate":5}' }, { vatMode: 'standard', taxRate: 5 }, false, 0.27],
		['pos-settings standard without a rate', { 'pos-settings': '{"vatMode":"standard"}' }, { vatMode: 'standard', taxRate: 27 }, false, 0.27],
		['only the shop-settings copy', { 'shop-settings': '{"vatMode":"standard","taxRate":27}' }, { vatMode: 'standard', taxRate: 27 }, false, 0.27],
		['pos-settings wins over the copy', { 'pos-settings': '{"vatMode":"aam","taxRate":0}', 'shop-settings': '{"vatMode":"standard","taxRate":27}' }, { vatMode: 'aam', taxRate: 0 }, true, 0],
		['unparsable', { 'pos-settings': '{oops' }, { vatMode: 'aam', taxRate: 0 }, true, 0],
		['an unknown mode', { 'pos-settings': '{"vatMode":"reduced","taxRate":5}' }, { vatMode: 'aam', taxRate: 0 }, true, 0],
		['standard with rate 0', { 'pos-settings': '{"vatMode":"standard","taxRate":0}' }, { vatMode: 'standard', taxRate: 0 }, true, 0]
	])('%s', async (_case, stored, expected, aam, rate) => {
		for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
		const vat = await loadModule();
		expect(get(vat.vatSettings)).toEqual(expected);
		expect(get(vat.isAamMode)).toBe(aam);
		expect(get(vat.activeVatRate)).toBe(rate);
	});
});

describe('loadVatSettings', () => {
	it.each([
		['new till: tax_rate 27, no vat_mode', { tax_rate: '27' }, { vatMode: 'aam', taxRate: 0 }, true],
		['nothing stored at all', {}, { vatMode: 'aam', taxRate: 0 }, true],
		['standard with tax_rate 0: the mode wins', { vat_mode: 'standard', tax_rate: '0' }, { vatMode: 'standard', taxRate: 27 }, false],
		['standard alone', { vat_mode: 'standard' }, { vatMode: 'standard', taxRate: 27 }, false],
		['aam', { vat_mode: 'aam', tax_rate: '27' }, { vatMode: 'aam', taxRate: 0 }, false],
		['no mode and tax_rate 0', { tax_rate: '0' }, { vatMode: 'aam', taxRate: 0 }, false],
		['failing reads count as absent', { vat_mode: new Error('db locked'), tax_rate: new Error('db locked') }, { vatMode: 'aam', taxRate: 0 }, true]
	])('%s', async (_case, settings, expected, writesBack) => {
		const invoke = settingsBridge(settings);
		const vat = await loadModule();
		await expect(vat.loadVatSettings()).resolves.toEqual(expected);
		expect(get(vat.vatSettings)).toEqual(expected);
		expect(JSON.parse(localStorage.getItem('pos-settings')!)).toEqual(expected);
		expect(localStorage.getItem('shop-settings')).toBeNull();
		await flush();
		const saves = invoke.mock.calls.filter(([name]) => name === 'save_setting').map(([, args]) => args);
		expect(saves).toEqual(
			writesBack
				? [
						{ key: 'vat_mode', value: 'aam' },
						{ key: 'tax_rate', value: '0' }
					]
				: []
		);
	});

	it('stores the two fields in the order vatMode, taxRate', async () => {
		settingsBridge({ vat_mode: 'standard' });
		const vat = await loadModule();
		await vat.loadVatSettings();
		expect(localStorage.getItem('pos-settings')).toBe('{"vatMode":"standard","taxRate":27}');
	});

	it('ignores a failing write-back', async () => {
		const vat = await loadModule();
		installBridge((name) => {
			if (name === 'save_setting') throw 'read-only database';
			return name === 'get_setting' ? null : undefined;
		});
		await expect(vat.loadVatSettings()).resolves.toEqual({ vatMode: 'aam', taxRate: 0 });
		await flush();
	});

	it('keeps the current value on any other error', async () => {
		localStorage.setItem('pos-settings', '{"vatMode":"standard","taxRate":27}');
		settingsBridge({ vat_mode: 'aam' });
		const vat = await loadModule();
		vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
			throw new Error('QuotaExceededError');
		});
		const before = get(vat.vatSettings);
		const result = await vat.loadVatSettings();
		expect(result).toEqual(get(vat.vatSettings));
		expect(before).toEqual({ vatMode: 'standard', taxRate: 27 });
	});
});

describe('setVatMode', () => {
	it.each([
		['standard', { vatMode: 'standard', taxRate: 27 }, '27', false, 0.27],
		['aam', { vatMode: 'aam', taxRate: 0 }, '0', true, 0]
	] as const)('%s', async (mode, expected, rateText, aam, rate) => {
		const invoke = settingsBridge({});
		const vat = await loadModule();
		await vat.setVatMode(mode);
		expect(get(vat.vatSettings)).toEqual(expected);
		expect(get(vat.isAamMode)).toBe(aam);
		expect(get(vat.activeVatRate)).toBe(rate);
		for (const key of ['pos-settings', 'shop-settings']) {
			expect(JSON.parse(localStorage.getItem(key)!)).toEqual(expected);
		}
		expect(invoke.mock.calls.map(([, args]) => args)).toEqual([
			{ key: 'vat_mode', value: mode },
			{ key: 'tax_rate', value: rateText }
		]);
	});

	it('settles although the settings cannot be written', async () => {
		installBridge(() => {
			throw 'database is locked';
		});
		const vat = await loadModule();
		await expect(vat.setVatMode('standard')).resolves.toBeUndefined();
		expect(get(vat.vatSettings)).toEqual({ vatMode: 'standard', taxRate: 27 });
	});
});
