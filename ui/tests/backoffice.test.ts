import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { removeBridge, settingsBridge } from './bridge';
import {
	CONNECTION_VARIANTS,
	DEFAULT_BACK_OFFICE_URL,
	backOfficeErrorText,
	getBackOfficeConnection
} from '$lib/services/backoffice';

beforeEach(() => localStorage.clear());
afterEach(() => removeBridge());

const JSON_TYPE = { 'Content-Type': 'application/json' };

describe('getBackOfficeConnection', () => {
	it.each([
		['all settings', { api_url: 'https://bo.example//', backend_token: 'cashier', pos_token: 'device' }, {}, 'https://bo.example', 'cashier'],
		['an empty cashier token falls back to the device token', { api_url: 'https://bo.example', backend_token: '', pos_token: 'device' }, {}, 'https://bo.example', 'device'],
		['failing reads count as absent', { api_url: new Error('x'), backend_token: new Error('x'), pos_token: 'device' }, {}, DEFAULT_BACK_OFFICE_URL, 'device'],
		['browser storage after the settings', {}, { pos_token: 'stored-pos', backend_token: 'stored-backend' }, DEFAULT_BACK_OFFICE_URL, 'stored-pos'],
		['browser backend_token last', {}, { backend_token: 'stored-backend' }, DEFAULT_BACK_OFFICE_URL, 'stored-backend'],
		['no token anywhere', { api_url: '' }, {}, DEFAULT_BACK_OFFICE_URL, null]
	])('%s', async (_case, settings, storage, url, token) => {
		settingsBridge(settings);
		for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
		const connection = await getBackOfficeConnection();
		expect(connection.url).toBe(url);
		expect(connection.headers).toEqual(token ? { ...JSON_TYPE, Authorization: `Bearer ${token}` } : JSON_TYPE);
	});

	it.each([
		['houseAccount', 'http://localhost:8000', 'http://h//', 'http://h'],
		['centralCatalogue', DEFAULT_BACK_OFFICE_URL, 'http://h//', 'http://h'],
		['hospitality', 'http://localhost:8000', 'http://h//', 'http://h'],
		['invoiceFallback', 'http://localhost:8000', 'http://h//', 'http://h//'],
		['stockTakingPdf', 'http://localhost:8000', 'http://h/', 'http://h/'],
		['ticketing', DEFAULT_BACK_OFFICE_URL, 'http://h//', 'http://h'],
		['warrantyEmail', 'http://localhost:8000', 'http://h//', 'http://h/'],
		['parcelLabel', 'http://localhost:8000', 'http://h/', 'http://h/']
	] as const)('variant %s: fallback %s, %s → %s', async (variant, fallback, stored, trimmed) => {
		settingsBridge({});
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS[variant])).url).toBe(fallback);
		settingsBridge({ api_url: stored });
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS[variant])).url).toBe(trimmed);
	});

	it('ticketing looks for the address in browser storage before its default', async () => {
		settingsBridge({});
		localStorage.setItem('api_url', 'http://second/');
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS.ticketing)).url).toBe('http://second');
		localStorage.setItem('pos_setting_api_url', 'http://first');
		// The bridge has no api_url, so the browser-mode entry of the setting comes first.
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS.ticketing)).url).toBe('http://first');
	});

	it.each([
		['stockTakingPdf sends no token', 'stockTakingPdf', { pos_token: 'p' }, null],
		['warrantyEmail tries storage token first', 'warrantyEmail', { token: 't', pos_token: 'p' }, 't'],
		['parcelLabel reads only storage token', 'parcelLabel', { pos_token: 'p' }, null],
		['parcelLabel with storage token', 'parcelLabel', { token: 't' }, 't']
	] as const)('%s', async (_case, variant, storage, token) => {
		settingsBridge({});
		for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
		const { headers } = await getBackOfficeConnection(CONNECTION_VARIANTS[variant]);
		expect(headers.Authorization).toBe(token ? `Bearer ${token}` : undefined);
	});

	it('settings win over browser storage for the token', async () => {
		settingsBridge({ backend_token: 'setting' });
		localStorage.setItem('token', 'stored');
		const { headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.warrantyEmail);
		expect(headers.Authorization).toBe('Bearer setting');
	});
});

describe('backOfficeErrorText', () => {
	it.each([
		['message first', '{"message":"m","error":"e"}', undefined, 'm'],
		['then error', '{"error":"e"}', undefined, 'e'],
		['description first for ticketing', '{"description":"d","message":"m"}', ['description', 'message', 'error'], 'd'],
		['not JSON', 'Bad Gateway', undefined, 'Saját hiba'],
		['no member', '{}', undefined, 'Saját hiba']
	])('%s', async (_case, body, order, text) => {
		const response = new Response(body, { status: 500 });
		expect(await backOfficeErrorText(response, 'Saját hiba', order)).toBe(text);
	});
});
