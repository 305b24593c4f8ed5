/**
 * The front end's end of the command channel. Inside the desktop shell every call
 * goes through the bridge object the shell puts on `window`; in a plain browser
 * (development, screen tests) `callCommand` answers locally so that screens still
 * render.
 */

import { cashierError } from './cashierText';

export type CommandArgs = Record<string, unknown>;

export interface PosShellBridge {
	/** Resolves with the command's JSON result, rejects with its error text. */
	invoke(name: string, args: CommandArgs, options?: unknown): Promise<unknown>;
}

declare global {
	interface Window {
		__POS_SHELL__?: PosShellBridge;
	}
}

/** Local-storage entry prefix of settings kept in browser mode. */
export const BROWSER_SETTING_PREFIX = 'pos_setting_';

function bridge(): PosShellBridge | undefined {
	if (typeof window === 'undefined') return undefined;
	const candidate = window.__POS_SHELL__;
	return candidate && typeof candidate.invoke === 'function' ? candidate : undefined;
}

/** Looked up on every call: the shell may inject the bridge after our modules load. */
export function isDesktopShell(): boolean {
	return bridge() !== undefined;
}

export function invokeCommand<T = unknown>(
	name: string,
	args: CommandArgs = {},
	options?: unknown
): Promise<T> {
	const shell = bridge();
	if (!shell) {
		return Promise.reject(`Command ${name} needs the desktop shell, which is not present`);
	}
	try {
		return Promise.resolve(shell.invoke(name, args, options) as Promise<T>).catch((error: unknown) =>
			Promise.reject(cashierError(error))
		);
	} catch (error) {
		// A bridge that throws instead of rejecting must still reach the caller as a rejection.
		return Promise.reject(cashierError(error instanceof Error ? error.message : String(error)));
	}
}

function browserStorage(): Storage | undefined {
	try {
		return typeof window !== 'undefined' ? window.localStorage : undefined;
	} catch {
		return undefined;
	}
}

function browserAnswer(name: string, args: CommandArgs): unknown {
	const storage = browserStorage();
	switch (name) {
		case 'get_setting':
			return storage?.getItem(BROWSER_SETTING_PREFIX + String(args.key)) ?? null;
		case 'save_setting':
			storage?.setItem(BROWSER_SETTING_PREFIX + String(args.key), String(args.value));
			return undefined;
		case 'pull_catalog':
			return { categories: 0, products: 0, customers: 0 };
		case 'get_pending_sync_count':
			return 0;
	}
	if (/^(get|fetch|search|list)_/.test(name)) return [];
	return {};
}

export function callCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
	if (isDesktopShell()) return invokeCommand<T>(name, args);
	console.warn(`[api] no desktop shell: "${name}" is answered by the browser-mode fallback`);
	return Promise.resolve(browserAnswer(name, args) as T);
}
