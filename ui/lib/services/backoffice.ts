import { getSetting, LOCAL_BACK_OFFICE_URL } from '$lib/api';

/** The address a new till is seeded with. */
export const DEFAULT_BACK_OFFICE_URL = 'https://api.vesko.hu';

export interface BackOfficeConnection {
	url: string;
	headers: Record<string, string>;
}

/**
 * Screens that call the back office themselves grew up separately and differ in
 * small ways; each keeps its own behaviour through one of these variants.
 */
export interface ConnectionVariant {
	/** Base URL when `api_url` is absent or empty. */
	fallbackUrl: string;
	/** Browser-storage entries tried for the base URL before the fallback. */
	urlStorageKeys: string[];
	/** How many trailing "/" to remove. */
	trailingSlash: 'all' | 'one' | 'keep';
	/** Browser-storage entries tried for the token after the two settings. */
	tokenStorageKeys: string[];
	/** False: never send an Authorization header. */
	sendToken: boolean;
}

export const DEFAULT_CONNECTION: ConnectionVariant = {
	fallbackUrl: DEFAULT_BACK_OFFICE_URL,
	urlStorageKeys: [],
	trailingSlash: 'all',
	tokenStorageKeys: ['pos_token', 'backend_token'],
	sendToken: true
};

const local = (changes: Partial<ConnectionVariant>): ConnectionVariant => ({
	...DEFAULT_CONNECTION,
	fallbackUrl: LOCAL_BACK_OFFICE_URL,
	...changes
});

export const CONNECTION_VARIANTS = {
	houseAccount: local({}),
	centralCatalogue: { ...DEFAULT_CONNECTION },
	hospitality: local({}),
	invoiceFallback: local({ trailingSlash: 'keep' }),
	stockTakingPdf: local({ trailingSlash: 'keep', sendToken: false }),
	ticketing: {
		...DEFAULT_CONNECTION,
		urlStorageKeys: ['pos_setting_api_url', 'api_url']
	},
	warrantyEmail: local({
		trailingSlash: 'one',
		tokenStorageKeys: ['token', 'pos_token', 'backend_token']
	}),
	parcelLabel: local({ trailingSlash: 'keep', tokenStorageKeys: ['token'] })
} satisfies Record<string, ConnectionVariant>;

function storageEntry(key: string): string | null {
	try {
		return typeof window !== 'undefined' ? window.localStorage.getItem(key) : null;
	} catch {
		return null;
	}
}

async function settingOrNull(key: string): Promise<string | null> {
	try {
		const value = await getSetting(key);
		return typeof value === 'string' && value !== '' ? value : null;
	} catch {
		return null;
	}
}

function firstStored(keys: string[]): string | null {
	for (const key of keys) {
		const value = storageEntry(key);
		if (value) return value;
	}
	return null;
}

function trimSlashes(url: string, mode: ConnectionVariant['trailingSlash']): string {
	if (mode === 'all') return url.replace(/\/+$/, '');
	if (mode === 'one') return url.endsWith('/') ? url.slice(0, -1) : url;
	return url;
}

/** Read afresh on every call: the address or the cashier may have changed meanwhile. */
export async function getBackOfficeConnection(
	variant: ConnectionVariant = DEFAULT_CONNECTION
): Promise<BackOfficeConnection> {
	const base =
		(await settingOrNull('api_url')) ?? firstStored(variant.urlStorageKeys) ?? variant.fallbackUrl;
	const headers: Record<string, string> = { 'Content-Type': 'application/json' };
	if (variant.sendToken) {
		const token =
			(await settingOrNull('backend_token')) ??
			(await settingOrNull('pos_token')) ??
			firstStored(variant.tokenStorageKeys);
		if (token) headers.Authorization = `Bearer ${token}`;
	}
	return { url: trimSlashes(base, variant.trailingSlash), headers };
}

/**
 * The text a failed back-office answer is reported with: its JSON `message`,
 * else `error` (the ticketing desk tries `description` first), else the caller's own.
 */
export async function backOfficeErrorText(
	response: Response,
	fallback: string,
	memberOrder: string[] = ['message', 'error']
): Promise<string> {
	try {
		const body = await response.json();
		for (const member of memberOrder) {
			const value = body?.[member];
			if (typeof value === 'string' && value !== '') return value;
		}
	} catch {
		// not JSON: the caller's own text
	}
	return fallback;
}

/** The hosted address the shop left; like the local development one it counts as not set. */
export const RETIRED_BACK_OFFICE_URL = 'https://vesko-pos.herokuapp.com';

/**
 * The backend's own rule for the back-office address: `pos_api_url`, else
 * `api_url`, trimmed, skipping empty, development and retired addresses; else
 * the default. `fallback` says the default was taken.
 */
export async function currentApiUrl(): Promise<{ url: string; fallback: boolean }> {
	for (const key of ['pos_api_url', 'api_url']) {
		const value = (await settingOrNull(key))?.trim();
		if (value && value !== LOCAL_BACK_OFFICE_URL && value !== RETIRED_BACK_OFFICE_URL) {
			return { url: value, fallback: false };
		}
	}
	return { url: DEFAULT_BACK_OFFICE_URL, fallback: true };
}

/**
 * A direct call by the backend's address rule. The till's credential goes only
 * to an address the till was set up with, never to a built-in fallback.
 */
export async function getCurrentBackOfficeConnection(): Promise<BackOfficeConnection> {
	const { url, fallback } = await currentApiUrl();
	const headers: Record<string, string> = { 'Content-Type': 'application/json' };
	if (!fallback) {
		const token =
			(await settingOrNull('backend_token')) ??
			(await settingOrNull('pos_token')) ??
			firstStored(DEFAULT_CONNECTION.tokenStorageKeys);
		if (token) headers.Authorization = `Bearer ${token}`;
	}
	return { url: trimSlashes(url, 'all'), headers };
}
