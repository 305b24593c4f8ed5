import { getSetting } from '$lib/api';
import { BUILT_IN_ADDRESSES, resolveBackOfficeAddress } from './backofficeAddress';

/** The address used when none is configured (outside the shell: the build's default). */
export const DEFAULT_BACK_OFFICE_URL = BUILT_IN_ADDRESSES.defaultApiUrl;

export interface BackOfficeConnection {
	url: string;
	headers: Record<string, string>;
}

/**
 * Screens that call the back office themselves grew up separately and differ in
 * small ways; each keeps its own behaviour through one of these variants. The
 * address itself follows one rule for all of them (see backofficeAddress.ts).
 */
export interface ConnectionVariant {
	/** Browser-storage entries tried for the base URL after the settings. */
	urlStorageKeys: string[];
	/** How many trailing "/" to remove. */
	trailingSlash: 'all' | 'one' | 'keep';
	/** Browser-storage entries tried for the token after the two settings. */
	tokenStorageKeys: string[];
	/** False: never send an Authorization header. */
	sendToken: boolean;
}

export const DEFAULT_CONNECTION: ConnectionVariant = {
	urlStorageKeys: [],
	trailingSlash: 'all',
	tokenStorageKeys: ['pos_token', 'backend_token'],
	sendToken: true
};

const variant = (changes: Partial<ConnectionVariant>): ConnectionVariant => ({
	...DEFAULT_CONNECTION,
	...changes
});

export const CONNECTION_VARIANTS = {
	houseAccount: variant({}),
	centralCatalogue: variant({}),
	hospitality: variant({}),
	invoiceFallback: variant({ trailingSlash: 'keep' }),
	stockTakingPdf: variant({ trailingSlash: 'keep', sendToken: false }),
	ticketing: variant({ urlStorageKeys: ['pos_setting_api_url', 'api_url'] }),
	warrantyEmail: variant({
		trailingSlash: 'one',
		tokenStorageKeys: ['token', 'pos_token', 'backend_token']
	}),
	parcelLabel: variant({ trailingSlash: 'keep', tokenStorageKeys: ['token'] })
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

/**
 * Read afresh on every call: the address or the cashier may have changed meanwhile.
 * The bearer goes only to a configured address: a till whose address is unset or
 * counts as not set would otherwise hand its cashier's token to a server the
 * token was never issued by.
 */
export async function getBackOfficeConnection(
	variant: ConnectionVariant = DEFAULT_CONNECTION
): Promise<BackOfficeConnection> {
	const { url: base, configured } = await resolveBackOfficeAddress(settingOrNull, () =>
		variant.urlStorageKeys.map(storageEntry)
	);
	const headers: Record<string, string> = { 'Content-Type': 'application/json' };
	if (variant.sendToken && configured) {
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
