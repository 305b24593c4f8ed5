import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';
import SettingsPage from '../routes/settings/+page.svelte';
import { auth } from '$lib/stores/auth';
import { vatSettings } from '$lib/services/vat';
import { loyaltyEnabledFrom, syncIntervalText } from '$lib/frame/settingsRules';

type Settings = Record<string, string | null>;

function backend(settings: Settings, options: { failSave?: string; failRead?: string; pin?: () => unknown; pull?: () => unknown } = {}) {
	return installBridge((name, args) => {
		const key = String(args.key);
		switch (name) {
			case 'get_setting':
				if (key === options.failRead) throw 'database is locked';
				return settings[key] ?? null;
			case 'save_setting':
				if (key === options.failSave) throw 'disk I/O error';
				settings[key] = String(args.value);
				return null;
			case 'set_cashier_pin':
				return options.pin ? options.pin() : {};
			case 'pull_catalog':
				return options.pull ? options.pull() : { categories: 1, products: 1, customers: 1 };
		}
		throw `unexpected command ${name}`;
	});
}

const field = (id: string) => screen.getByTestId(id) as HTMLInputElement;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

async function openScreen(settings: Settings, options = {}) {
	const invoke = backend(settings, options);
	render(SettingsPage);
	await flush();
	await flush();
	return invoke;
}

beforeEach(() => {
	localStorage.clear();
	auth.reset();
	vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	removeBridge();
	vi.useRealTimers();
});

describe('loyalty flag as the backend reads it', () => {
	it.each([
		[null, true],
		['1', true],
		['true', true],
		['false', false],
		['0', false],
		['', false],
		['TRUE', false],
		['yes', false]
	])('%s → %s', (value, on) => {
		expect(loyaltyEnabledFrom(value)).toBe(on);
	});

	it.each([
		[60, '60'],
		['45', '45'],
		[null, '30'],
		['', '30']
	])('interval %s is stored as %s', (value, text) => {
		expect(syncIntervalText(value)).toBe(text);
	});
});

describe('settings screen', () => {
	it('shows what is stored', async () => {
		await openScreen({
			api_url: 'https://bo.example',
			printer_name: 'EPSON',
			sync_interval: '45',
			loyalty_enabled: '0',
			vat_mode: 'standard'
		});
		expect(screen.getByTestId('settings-server-url').textContent).toBe('https://bo.example');
		expect(field('settings-printer-name').value).toBe('EPSON');
		expect(field('settings-sync-interval').value).toBe('45');
		expect(screen.getByTestId('settings-loyalty').getAttribute('aria-pressed')).toBe('false');
		expect(screen.getByTestId('settings-vat-standard').getAttribute('aria-checked')).toBe('true');
		expect(screen.getByTestId('settings-vat-rate').textContent).toContain('27%');
	});

	it('keeps start values when a read fails, and an empty server row without api_url', async () => {
		await openScreen({ printer_name: 'EPSON', sync_interval: '' }, { failRead: 'loyalty_enabled' });
		expect(screen.getByTestId('settings-server-url').textContent).toBe('');
		expect(field('settings-printer-name').value).toBe('');
		expect(field('settings-sync-interval').value).toBe('30');
		expect(screen.getByTestId('settings-loyalty').getAttribute('aria-pressed')).toBe('true');
	});

	it('saving for an unrelated change keeps a switched-off loyalty programme off', async () => {
		const settings: Settings = { loyalty_enabled: '0', sync_interval: '30' };
		await openScreen(settings);
		await fireEvent.input(field('settings-printer-name'), { target: { value: 'Star TSP' } });
		await fireEvent.click(screen.getByTestId('settings-save'));
		expect((await screen.findByTestId('settings-save-message')).textContent?.trim()).toBe('Beállítások sikeresen elmentve!');
		expect(settings).toMatchObject({
			loyalty_enabled: 'false',
			printer_name: 'Star TSP',
			sync_interval: '30',
			vat_mode: 'aam',
			tax_rate: '0'
		});
	});

	it('stores the typed interval and the switched loyalty flag', async () => {
		const settings: Settings = {};
		await openScreen(settings);
		expect(field('settings-sync-interval').value).toBe('30');
		await fireEvent.input(field('settings-sync-interval'), { target: { value: '60' } });
		await fireEvent.click(screen.getByTestId('settings-loyalty'));
		await fireEvent.click(screen.getByTestId('settings-save'));
		await screen.findByTestId('settings-save-message');
		expect(settings.sync_interval).toBe('60');
		expect(settings.loyalty_enabled).toBe('false');
	});

	it.each(['0', '-5', '12.5', '9', '301', '1e9'])(
		'refuses the interval %s with a message and stores nothing',
		async (typed) => {
			const settings: Settings = { sync_interval: '45', printer_name: 'EPSON' };
			const invoke = await openScreen(settings);
			const saves = () => invoke.mock.calls.filter(([name]) => name === 'save_setting').length;
			const savedOnOpening = saves();
			const user = userEvent.setup();
			await user.clear(field('settings-sync-interval'));
			await user.type(field('settings-sync-interval'), typed);
			await user.clear(field('settings-printer-name'));
			await user.type(field('settings-printer-name'), 'Star TSP');
			await user.click(screen.getByTestId('settings-save'));
			expect(screen.getByTestId('settings-sync-interval-error').textContent?.trim()).toBe(
				'A szinkronizálási intervallum 10 és 300 másodperc közötti egész szám legyen.'
			);
			expect(screen.queryByTestId('settings-save-message')).toBeNull();
			expect(saves()).toBe(savedOnOpening);
			expect(settings).toMatchObject({ sync_interval: '45', printer_name: 'EPSON' });
			// What was typed stays, to be corrected.
			expect(field('settings-printer-name').value).toBe('Star TSP');

			await user.clear(field('settings-sync-interval'));
			expect(screen.queryByTestId('settings-sync-interval-error')).toBeNull();
			await user.type(field('settings-sync-interval'), '120');
			await user.click(screen.getByTestId('settings-save'));
			expect((await screen.findByTestId('settings-save-message')).textContent?.trim()).toBe('Beállítások sikeresen elmentve!');
			expect(settings).toMatchObject({ sync_interval: '120', printer_name: 'Star TSP' });
		}
	);

	it.each([
		['10', '10'],
		['300', '300'],
		['', '30']
	])('stores the typed interval %j as %s', async (typed, stored) => {
		const settings: Settings = { sync_interval: '45' };
		await openScreen(settings);
		const user = userEvent.setup();
		await user.clear(field('settings-sync-interval'));
		if (typed) await user.type(field('settings-sync-interval'), typed);
		await user.click(screen.getByTestId('settings-save'));
		expect((await screen.findByTestId('settings-save-message')).textContent?.trim()).toBe('Beállítások sikeresen elmentve!');
		expect(settings.sync_interval).toBe(stored);
	});

	it('one failing write shows "Sikertelen mentés" and the others are stored', async () => {
		const settings: Settings = {};
		await openScreen(settings, { failSave: 'printer_name' });
		await fireEvent.click(screen.getByTestId('settings-save'));
		const message = await screen.findByTestId('settings-save-message');
		expect(message.textContent?.trim()).toBe('Sikertelen mentés');
		expect(message.classList.contains('success')).toBe(false);
		expect(message.style.color).toBe('var(--color-text)');
		expect(settings).toMatchObject({ loyalty_enabled: 'true', sync_interval: '30', vat_mode: 'aam' });
		expect(settings.printer_name).toBeUndefined();
		expect((screen.getByTestId('settings-save') as HTMLButtonElement).disabled).toBe(false);
	});

	it('the fields carry the ids the other parts of the till look them up by', async () => {
		await openScreen({});
		for (const [id, testid] of [
			['pin', 'settings-pin'],
			['pin-confirm', 'settings-pin-confirm'],
			['cashier-name', 'settings-cashier-name'],
			['printer-name', 'settings-printer-name'],
			['sync-interval', 'settings-sync-interval']
		]) {
			expect(document.getElementById(id), id).toBe(screen.getByTestId(testid));
		}
	});

	it('a VAT card is stored at once, without the save bar', async () => {
		const settings: Settings = {};
		await openScreen(settings);
		await fireEvent.click(screen.getByTestId('settings-vat-standard'));
		await flush();
		expect(settings).toMatchObject({ vat_mode: 'standard', tax_rate: '27' });
		expect(get(vatSettings)).toEqual({ vatMode: 'standard', taxRate: 27 });
		expect(screen.getByTestId('settings-vat-rate').textContent).toContain('27%');
	});

	it('hands a committed cashier name to the header store', async () => {
		const settings: Settings = {};
		await openScreen(settings);
		const input = field('settings-cashier-name');
		expect(input.value).toBe('Pénztáros');
		input.value = 'Nagy Ildikó';
		await fireEvent.change(input);
		await flush();
		expect(settings.cashier_name).toBe('Nagy Ildikó');
		expect(get(auth).cashierName).toBe('Nagy Ildikó');
	});
});

describe('settings screen PIN', () => {
	async function typePin(pin: string, confirm: string) {
		await fireEvent.input(field('settings-pin'), { target: { value: pin } });
		await fireEvent.input(field('settings-pin-confirm'), { target: { value: confirm } });
	}

	it.each([
		['a letter among four', '12a4', '12a4', 'A PIN 4-8 számjegyű legyen.'],
		['a confirmation one digit off', '1234', '1235', 'A két PIN nem egyezik.']
	])('%s', async (_case, pin, confirm, message) => {
		const invoke = await openScreen({});
		await typePin(pin, confirm);
		await fireEvent.click(screen.getByTestId('settings-pin-save'));
		const shown = screen.getByTestId('settings-pin-message');
		expect(shown.textContent?.trim()).toBe(message);
		expect(shown.classList.contains('error')).toBe(true);
		// The message stands above the button, where the cashier looks before pressing again.
		const button = screen.getByTestId('settings-pin-save');
		expect(shown.compareDocumentPosition(button) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
		expect(invoke.mock.calls.some(([name]) => name === 'set_cashier_pin')).toBe(false);
	});

	it('keeps the button disabled below four characters and caps the fields at eight', async () => {
		await openScreen({});
		await typePin('123', '123');
		expect((screen.getByTestId('settings-pin-save') as HTMLButtonElement).disabled).toBe(true);
		expect(field('settings-pin').maxLength).toBe(8);
		expect(field('settings-pin-confirm').maxLength).toBe(8);
	});

	it('a saved PIN empties both fields and the message goes after 3 s', async () => {
		const invoke = await openScreen({});
		vi.useFakeTimers();
		await typePin('4321', '4321');
		await fireEvent.click(screen.getByTestId('settings-pin-save'));
		await vi.advanceTimersByTimeAsync(0);
		expect(invoke).toHaveBeenCalledWith('set_cashier_pin', { pin: '4321' }, undefined);
		expect(screen.getByTestId('settings-pin-message').textContent?.trim()).toBe('PIN sikeresen beállítva!');
		expect(field('settings-pin').value).toBe('');
		expect(field('settings-pin-confirm').value).toBe('');
		await vi.advanceTimersByTimeAsync(3000);
		expect(screen.queryByTestId('settings-pin-message')).toBeNull();
	});

	it('a refused PIN shows the backend text and keeps the fields', async () => {
		await openScreen({}, { pin: () => { throw 'PIN mentése sikertelen: {"detail":"weak"}'; } });
		await typePin('1111', '1111');
		await fireEvent.click(screen.getByTestId('settings-pin-save'));
		await waitFor(() =>
			expect(screen.getByTestId('settings-pin-message').textContent?.trim()).toBe('PIN mentése sikertelen: {"detail":"weak"}')
		);
		expect(field('settings-pin').value).toBe('1111');
	});
});

describe('settings screen catalog download', () => {
	it.each([
		['success', () => ({ categories: 1, products: 2, customers: 3 }), 'Katalógus és vevők sikeresen frissítve!', false],
		['failure', () => { throw 'Kapcsolódási hiba: timeout'; }, 'Hiba a katalógus frissítésekor: Kapcsolódási hiba: timeout', true]
	])('%s', async (_case, pull, message, isError) => {
		await openScreen({}, { pull });
		await fireEvent.click(screen.getByTestId('settings-catalog-refresh'));
		const shown = await screen.findByTestId('settings-catalog-message');
		expect(shown.textContent?.trim()).toBe(message);
		expect(shown.classList.contains('error')).toBe(isError);
		expect((screen.getByTestId('settings-catalog-refresh') as HTMLButtonElement).disabled).toBe(false);
	});
});
