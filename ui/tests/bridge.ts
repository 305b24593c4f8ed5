import { afterEach, beforeEach, vi } from 'vitest';

export type InvokeImpl = (name: string, args: Record<string, unknown>, options?: unknown) => unknown;

/** Puts a fake shell bridge on window; the returned mock records every call. */
export function installBridge(impl: InvokeImpl = () => null) {
	const invoke = vi.fn((name: string, args: Record<string, unknown>, options?: unknown) => {
		try {
			return Promise.resolve(impl(name, args, options));
		} catch (error) {
			return Promise.reject(error);
		}
	});
	window.__POS_SHELL__ = { invoke };
	return invoke;
}

export function removeBridge() {
	delete window.__POS_SHELL__;
}

/** Answers each command name from a table, failing loudly for a name it does not know. */
export function settingsBridge(settings: Record<string, string | null | Error>) {
	return installBridge((name, args) => {
		if (name === 'save_setting') return null;
		if (name !== 'get_setting') throw `unexpected command ${name}`;
		const value = settings[String(args.key)];
		if (value instanceof Error) throw value.message;
		return value ?? null;
	});
}

/**
 * A fetch of its own for each test of the calling suite, with the local store
 * cleared before and the bridge removed after it.
 */
export function fetchStub() {
	const fetch = vi.fn();
	beforeEach(() => {
		localStorage.clear();
		fetch.mockReset();
		vi.stubGlobal('fetch', fetch);
	});
	afterEach(() => {
		vi.unstubAllGlobals();
		removeBridge();
	});
	return fetch;
}
