import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installBridge, removeBridge } from './bridge';

import * as syncModule from '$lib/stores/sync';
import * as versionModule from '$lib/stores/catalogVersion';

/** Both stores back at their start-up state, with no products reloader. */
async function fresh(): Promise<typeof syncModule & typeof versionModule> {
	syncModule.sync.reset();
	versionModule.resetCatalogVersion();
	syncModule.setProductsReloader(async () => {});
	return { ...syncModule, ...versionModule };
}

type Handler = (args: Record<string, unknown>) => unknown;

function bridge(handlers: Record<string, Handler>) {
	return installBridge((name, args) => {
		const handler = handlers[name];
		if (!handler) throw `unexpected command ${name}`;
		return handler(args);
	});
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => {
	removeBridge();
	vi.useRealTimers();
});

describe('sync store', () => {
	it('starts empty and follows the window online events', async () => {
		const { sync } = await fresh();
		expect(get(sync)).toEqual({
			isOnline: navigator.onLine,
			pendingCount: 0,
			lastSyncTime: null,
			isSyncing: false,
			isCatalogSyncing: false
		});
		window.dispatchEvent(new Event('offline'));
		expect(get(sync).isOnline).toBe(false);
		window.dispatchEvent(new Event('online'));
		expect(get(sync).isOnline).toBe(true);
	});

	it('refreshPendingCount keeps the last number when the count fails', async () => {
		let fail = false;
		bridge({
			get_pending_sync_count: () => {
				if (fail) throw 'database is locked';
				return 4;
			}
		});
		const { sync } = await fresh();
		await sync.refreshPendingCount();
		expect(get(sync).pendingCount).toBe(4);
		fail = true;
		await expect(sync.refreshPendingCount()).resolves.toBeUndefined();
		expect(get(sync).pendingCount).toBe(4);
	});

	it.each([
		['the recount answers', 1, { synced: 2, failed: 1 }, 5, 1],
		['the recount fails: old count minus synced', null, { synced: 2, failed: 0 }, 5, 3],
		['the recount fails: never below 0', null, { synced: 9, failed: 0 }, 5, 0]
	])('sync when %s', async (_case, recount, result, before, after) => {
		let counts = 0;
		bridge({
			sync_with_server: () => result,
			get_pending_sync_count: () => {
				counts += 1;
				if (counts === 1) return before;
				if (recount === null) throw 'count failed';
				return recount;
			}
		});
		const { sync } = await fresh();
		await sync.refreshPendingCount();
		const running = sync.sync();
		expect(get(sync).isSyncing).toBe(true);
		await expect(running).resolves.toEqual(result);
		const state = get(sync);
		expect(state.isSyncing).toBe(false);
		expect(state.pendingCount).toBe(after);
		expect(state.lastSyncTime).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
	});

	it('a failed upload rejects and leaves the count and the last time alone', async () => {
		bridge({
			sync_with_server: () => {
				throw 'Nincs bejelentkezve';
			},
			get_pending_sync_count: () => 2
		});
		const { sync } = await fresh();
		await sync.refreshPendingCount();
		await expect(sync.sync()).rejects.toBe('Nincs bejelentkezve');
		expect(get(sync)).toMatchObject({ isSyncing: false, pendingCount: 2, lastSyncTime: null });
	});
});

describe('catalog refresh', () => {
	function catalogBridge(outcomes: Array<'ok' | 'fail'>) {
		const calls: string[] = [];
		bridge({
			pull_catalog: () => {
				calls.push('pull');
				if ((outcomes.shift() ?? 'ok') === 'fail') throw 'Kapcsolódási hiba: timeout';
				return { categories: 1, products: 2, customers: 3 };
			}
		});
		return calls;
	}

	it('throttles unforced refreshes for 30 minutes after a success; a forced one always runs', async () => {
		vi.useFakeTimers();
		const calls = catalogBridge([]);
		const { sync, catalogVersion } = await fresh();
		await sync.refreshCatalog();
		expect(calls).toHaveLength(1);
		await sync.refreshCatalog();
		await vi.advanceTimersByTimeAsync(29 * 60 * 1000);
		await sync.refreshCatalog(false);
		expect(calls).toHaveLength(1);
		await sync.refreshCatalog(true);
		expect(calls).toHaveLength(2);
		await vi.advanceTimersByTimeAsync(30 * 60 * 1000);
		await sync.refreshCatalog();
		expect(calls).toHaveLength(3);
		expect(get(catalogVersion)).toBe(3);
	});

	it('a failure keeps the last success time, so the next unforced call runs at once', async () => {
		const calls = catalogBridge(['fail', 'ok', 'fail']);
		const { sync, catalogVersion } = await fresh();
		await expect(sync.refreshCatalog()).rejects.toBe('Kapcsolódási hiba: timeout');
		expect(get(sync).isCatalogSyncing).toBe(false);
		expect(get(catalogVersion)).toBe(0);
		expect(console.error).toHaveBeenCalledWith('Catalog refresh failed:', 'Kapcsolódási hiba: timeout');
		await sync.refreshCatalog();
		expect(calls).toHaveLength(2);
		expect(get(catalogVersion)).toBe(1);
		// A failed forced refresh does not lift the throttle of the earlier success.
		await expect(sync.refreshCatalog(true)).rejects.toBe('Kapcsolódási hiba: timeout');
		await sync.refreshCatalog();
		expect(calls).toHaveLength(3);
		expect(get(catalogVersion)).toBe(1);
	});

	it('a call during a running refresh returns at once without a second pull', async () => {
		let finish!: () => void;
		const calls: string[] = [];
		bridge({
			pull_catalog: () =>
				new Promise((resolve) => {
					calls.push('pull');
					finish = () => resolve({ categories: 0, products: 0, customers: 0 });
				})
		});
		const { sync } = await fresh();
		const first = sync.refreshCatalog(true);
		await Promise.resolve();
		expect(get(sync).isCatalogSyncing).toBe(true);
		await expect(sync.refreshCatalog(true)).resolves.toBeUndefined();
		expect(calls).toHaveLength(1);
		finish();
		await first;
		expect(get(sync).isCatalogSyncing).toBe(false);
	});

	it('reloads the products before raising the catalog version by exactly one', async () => {
		catalogBridge([]);
		const { sync, catalogVersion, setProductsReloader } = await fresh();
		const seen: number[] = [];
		setProductsReloader(async () => {
			seen.push(get(catalogVersion));
		});
		const versions: number[] = [];
		const stop = catalogVersion.subscribe((v) => versions.push(v));
		await sync.refreshCatalog(true);
		stop();
		expect(seen).toEqual([0]);
		expect(versions).toEqual([0, 1]);
	});
});
