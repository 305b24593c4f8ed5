import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { removeBridge, settingsBridge } from './bridge';
import { BUILT_IN_ADDRESSES } from '$lib/services/backofficeAddress';
import {
	CONNECTION_VARIANTS,
	DEFAULT_BACK_OFFICE_URL,
	backOfficeErrorText,
	getBackOfficeConnection
} from '$lib/services/backoffice';

beforeEach(() => localStorage.clear());
afterEach(() => removeBridge());

const JSON_TYPE = { 'Content-Type': 'application/json' };

const DEV = BUILT_IN_ADDRESSES.devApiUrl;
const RETIRED = BUILT_IN_ADDRESSES.retiredApiUrl;
const TOKENS = { backend_token: 'cashier', pos_token: 'device' };

describe('getBackOfficeConnection', () => {
	afterEach(() => {
		delete window.__POS_DEPLOYMENT__;
	});

	it.each([
		['all settings', { api_url: 'https://bo.example//', ...TOKENS }, {}, 'https://bo.example', 'cashier'],
		['pos_api_url comes before api_url', { pos_api_url: 'https://pos.example', api_url: 'https://bo.example', ...TOKENS }, {}, 'https://pos.example', 'cashier'],
		['the address is trimmed', { pos_api_url: '\u00a0 https://pos.example/\t', ...TOKENS }, {}, 'https://pos.example', 'cashier'],
		['a development pos_api_url is skipped', { pos_api_url: DEV, api_url: 'https://bo.example', ...TOKENS }, {}, 'https://bo.example', 'cashier'],
		['a retired pos_api_url is skipped', { pos_api_url: ` ${RETIRED} `, api_url: 'https://bo.example', ...TOKENS }, {}, 'https://bo.example', 'cashier'],
		['an empty cashier token falls back to the device token', { api_url: 'https://bo.example', backend_token: '', pos_token: 'device' }, {}, 'https://bo.example', 'device'],
		['browser storage after the settings', { api_url: 'https://bo.example' }, { pos_token: 'stored-pos', backend_token: 'stored-backend' }, 'https://bo.example', 'stored-pos'],
		['browser backend_token last', { api_url: 'https://bo.example' }, { backend_token: 'stored-backend' }, 'https://bo.example', 'stored-backend'],
		['no token anywhere', { api_url: 'https://bo.example' }, {}, 'https://bo.example', null],
		// The default address is a fallback: no bearer goes there.
		['only the development address stored', { pos_api_url: DEV, api_url: DEV, ...TOKENS }, {}, DEFAULT_BACK_OFFICE_URL, null],
		['only the retired address stored', { api_url: RETIRED, ...TOKENS }, { pos_token: 'stored' }, DEFAULT_BACK_OFFICE_URL, null],
		['blank addresses', { pos_api_url: '  ', api_url: '', ...TOKENS }, {}, DEFAULT_BACK_OFFICE_URL, null],
		['failing reads count as absent', { pos_api_url: new Error('x'), api_url: new Error('x'), pos_token: 'device' }, {}, DEFAULT_BACK_OFFICE_URL, null]
	])('%s', async (_case, settings, storage, url, token) => {
		settingsBridge(settings);
		for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
		const connection = await getBackOfficeConnection();
		expect(connection.url).toBe(url);
		expect(connection.headers).toEqual(token ? { ...JSON_TYPE, Authorization: `Bearer ${token}` } : JSON_TYPE);
	});

	it('takes the addresses the program was built with from the shell', async () => {
		window.__POS_DEPLOYMENT__ = {
			defaultApiUrl: 'https://main.example',
			devApiUrl: 'http://dev.example:5150',
			retiredApiUrl: 'https://old.example'
		};
		settingsBridge({ pos_api_url: 'http://dev.example:5150', api_url: 'https://old.example', ...TOKENS });
		expect(await getBackOfficeConnection()).toEqual({ url: 'https://main.example', headers: JSON_TYPE });
		// The build's own development address is an ordinary one for a program built with another.
		settingsBridge({ api_url: DEV, ...TOKENS });
		expect((await getBackOfficeConnection()).url).toBe(DEV);
	});

	it('a malformed shell value leaves the built-in one in place', async () => {
		window.__POS_DEPLOYMENT__ = { devApiUrl: 42 as unknown as string };
		settingsBridge({ api_url: DEV });
		expect((await getBackOfficeConnection()).url).toBe(DEFAULT_BACK_OFFICE_URL);
	});

	it.each([
		['houseAccount', 'http://h//', 'http://h'],
		['centralCatalogue', 'http://h//', 'http://h'],
		['hospitality', 'http://h//', 'http://h'],
		['invoiceFallback', 'http://h//', 'http://h//'],
		['stockTakingPdf', 'http://h/', 'http://h/'],
		['ticketing', 'http://h//', 'http://h'],
		['warrantyEmail', 'http://h//', 'http://h/'],
		['parcelLabel', 'http://h/', 'http://h/']
	] as const)('variant %s: unset gives the default, %s → %s', async (variant, stored, trimmed) => {
		settingsBridge({});
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS[variant])).url).toBe(DEFAULT_BACK_OFFICE_URL);
		settingsBridge({ api_url: DEV });
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS[variant])).url).toBe(DEFAULT_BACK_OFFICE_URL);
		settingsBridge({ api_url: stored });
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS[variant])).url).toBe(trimmed);
	});

	it('ticketing looks for the address in browser storage before the default', async () => {
		settingsBridge({ backend_token: 't' });
		localStorage.setItem('api_url', 'http://second/');
		expect(await getBackOfficeConnection(CONNECTION_VARIANTS.ticketing)).toEqual({
			url: 'http://second',
			headers: { ...JSON_TYPE, Authorization: 'Bearer t' }
		});
		localStorage.setItem('pos_setting_api_url', 'http://first');
		// The bridge has no api_url, so the browser-mode entry of the setting comes first.
		expect((await getBackOfficeConnection(CONNECTION_VARIANTS.ticketing)).url).toBe('http://first');
		// The same rule holds for stored entries: the development address counts as not set.
		localStorage.setItem('pos_setting_api_url', DEV);
		localStorage.setItem('api_url', RETIRED);
		expect(await getBackOfficeConnection(CONNECTION_VARIANTS.ticketing)).toEqual({
			url: DEFAULT_BACK_OFFICE_URL,
			headers: JSON_TYPE
		});
	});

	it.each([
		['stockTakingPdf sends no token', 'stockTakingPdf', { pos_token: 'p' }, null],
		['warrantyEmail tries storage token first', 'warrantyEmail', { token: 't', pos_token: 'p' }, 't'],
		['parcelLabel reads only storage token', 'parcelLabel', { pos_token: 'p' }, null],
		['parcelLabel with storage token', 'parcelLabel', { token: 't' }, 't']
	] as const)('%s', async (_case, variant, storage, token) => {
		settingsBridge({ api_url: 'https://bo.example' });
		for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
		const { headers } = await getBackOfficeConnection(CONNECTION_VARIANTS[variant]);
		expect(headers.Authorization).toBe(token ? `Bearer ${token}` : undefined);
	});

	it('settings win over browser storage for the token', async () => {
		settingsBridge({ api_url: 'https://bo.example', backend_token: 'setting' });
		localStorage.setItem('token', 'stored');
		const { headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.warrantyEmail);
		expect(headers.Authorization).toBe('Bearer setting');
	});

	it('the front end knows the same default addresses as the build', () => {
		// The build's own file, beside the front end's folder.
		const here = decodeURIComponent(new globalThis.URL(import.meta.url).pathname);
		const cmake = readFileSync(here.replace(/\/ui\/tests\/[^/]+$/, '/CMakeLists.txt'), 'utf8');
		const cached = (name: string) => cmake.match(new RegExp(`set\\(${name} "([^"]*)" CACHE`))?.[1];
		expect({
			defaultApiUrl: cached('VESKO_DEFAULT_API_URL'),
			devApiUrl: cached('VESKO_DEV_API_URL'),
			retiredApiUrl: cached('VESKO_RETIRED_API_URL')
		}).toEqual(BUILT_IN_ADDRESSES);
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
