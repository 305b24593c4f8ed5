import { get, writable } from 'svelte/store';
import { getPendingSyncCount, pullCatalog, syncWithServer, type SyncRunResult } from '$lib/api';
import { bumpCatalogVersion } from './catalogVersion';

export interface SyncState {
	isOnline: boolean;
	pendingCount: number;
	/** ISO time of the last upload started here that returned a result. */
	lastSyncTime: string | null;
	isSyncing: boolean;
	isCatalogSyncing: boolean;
}

/** An unforced catalog refresh runs at most this often. */
export const CATALOG_REFRESH_INTERVAL_MS = 30 * 60 * 1000;

function onlineNow(): boolean {
	return typeof navigator === 'undefined' ? true : navigator.onLine !== false;
}

const initial = (): SyncState => ({
	isOnline: onlineNow(),
	pendingCount: 0,
	lastSyncTime: null,
	isSyncing: false,
	isCatalogSyncing: false
});

const state = writable<SyncState>(initial());

let catalogRunning = false;
let lastCatalogRefresh = 0;

/**
 * The products store reloads itself after a pull; it registers its loader here
 * so that this store does not depend on the catalog screens' modules.
 */
let reloadProducts: () => Promise<void> = async () => {};

export function setProductsReloader(loader: () => Promise<void>): void {
	reloadProducts = loader;
}

if (typeof window !== 'undefined') {
	window.addEventListener('online', () => setOnline(true));
	window.addEventListener('offline', () => setOnline(false));
}

function setOnline(online: boolean): void {
	state.update((s) => ({ ...s, isOnline: online }));
}

async function refreshPendingCount(): Promise<void> {
	try {
		const count = await getPendingSyncCount();
		if (typeof count === 'number' && Number.isFinite(count)) {
			state.update((s) => ({ ...s, pendingCount: count }));
		}
	} catch {
		// keep the last number shown
	}
}

async function sync(): Promise<SyncRunResult> {
	state.update((s) => ({ ...s, isSyncing: true }));
	let result: SyncRunResult;
	try {
		result = await syncWithServer();
	} catch (error) {
		state.update((s) => ({ ...s, isSyncing: false }));
		throw error;
	}
	let count: number | null;
	try {
		const answer = await getPendingSyncCount();
		count = typeof answer === 'number' && Number.isFinite(answer) ? answer : null;
	} catch {
		count = null;
	}
	const synced = Number(result?.synced) || 0;
	state.update((s) => ({
		...s,
		isSyncing: false,
		pendingCount: count ?? Math.max(0, s.pendingCount - synced),
		lastSyncTime: new Date().toISOString()
	}));
	return result;
}

async function refreshCatalog(force = false): Promise<void> {
	if (catalogRunning) return;
	if (!force && Date.now() - lastCatalogRefresh < CATALOG_REFRESH_INTERVAL_MS) return;
	catalogRunning = true;
	state.update((s) => ({ ...s, isCatalogSyncing: true }));
	try {
		await pullCatalog();
		await reloadProducts();
		bumpCatalogVersion();
		lastCatalogRefresh = Date.now();
	} catch (error) {
		console.error('Catalog refresh failed:', error);
		throw error;
	} finally {
		catalogRunning = false;
		state.update((s) => ({ ...s, isCatalogSyncing: false }));
	}
}

/** Back to the start-up state, the catalog throttle included; for tests. */
function reset(): void {
	state.set(initial());
	lastCatalogRefresh = 0;
}

export const syncStore = {
	subscribe: state.subscribe,
	refreshPendingCount,
	refreshCatalog,
	sync,
	setOnline,
	reset,
	current: () => get(state)
};

/** The store under its own name, as screens import it. */
export { syncStore as sync };
