import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';

// The page's end of the shell's bridge, as the shell injects it into every page.
const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(join(here, '..', '..', 'src', 'shell', 'gtk', 'bridge.js'), 'utf8');

type Shell = { invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown> };

/** A page with the shell's message handler, answering each posted message with `reply(message)`. */
function page(reply: (message: { cmd: string; args?: unknown; bytes?: boolean }) => unknown) {
	const posted: string[] = [];
	const postMessage = vi.fn((text: string) => {
		posted.push(text);
		return Promise.resolve(reply(JSON.parse(text)));
	});
	const win: Record<string, unknown> = { webkit: { messageHandlers: { vesko_pos: { postMessage } } } };
	new Function('window', source)(win);
	return { shell: win.__POS_SHELL__ as Shell, posted, win };
}

/** A list as the backend writes a catalog: every record after the first on a line of its own. */
function catalogText(rows: unknown[]) {
	return '[' + rows.map((r) => JSON.stringify(r)).join(',\n') + ']';
}

describe('the injected bridge script', () => {
	it('posts the call as JSON text and resolves with the parsed answer, keys in order', async () => {
		const { shell, posted } = page(() => '{"zeta":1,"alpha":"\\u00e1rv\\u00edzt\\u0171r\\u0151","mid":[null,true]}');
		const value = (await shell.invoke('get_product', { pid: 'p-1' })) as Record<string, unknown>;
		expect(Object.keys(value)).toEqual(['zeta', 'alpha', 'mid']);
		expect(value.alpha).toBe('árvíztűrő');
		expect(JSON.parse(posted[0])).toEqual({ cmd: 'get_product', args: { pid: 'p-1' } });
		await shell.invoke('get_products');
		expect(JSON.parse(posted[1])).toEqual({ cmd: 'get_products', args: {} });
		await shell.invoke('save_and_open_pdf', new Uint8Array([1, 2]));
		expect(JSON.parse(posted[2])).toEqual({ cmd: 'save_and_open_pdf', bytes: true });
	});

	it('rejects with the plain error text', async () => {
		const { shell } = page((m) => (m.cmd === 'nope' ? '!Command nope not found' : 'null'));
		await expect(shell.invoke('nope', {})).rejects.toBe('Command nope not found');
		await expect(shell.invoke('get_setting', { key: 'k' })).resolves.toBeNull();
		const broken = page(() => undefined).shell;
		await expect(broken.invoke('get_setting', { key: 'k' })).rejects.toBe('no answer');
		const garbled = page(() => '{"open').shell;
		await expect(garbled.invoke('get_setting', { key: 'k' })).rejects.toEqual(expect.any(String));
		const unserialisable: Record<string, unknown> = {};
		unserialisable.self = unserialisable;
		await expect(page(() => 'null').shell.invoke('x', unserialisable)).rejects.toEqual(expect.any(String));
	});

	it('parses a catalog-sized list in slices, letting other answers through meanwhile', async () => {
		const rows = Array.from({ length: 30000 }, (_, i) => ({
			id: i + 1,
			pid: `p-${i}`,
			name: `Samsung szilikon tok ${i} \u2013 "fekete", \\ [a,b]`,
			price: 1990.5,
			is_active: true,
			barcode: null
		}));
		const big = catalogText(rows);
		expect(big.length).toBeGreaterThan(3 * 1024 * 1024); // several slices
		const { shell } = page((m) => (m.cmd === 'get_products' ? big : '"Zebra"'));
		const settled: string[] = [];
		const products = shell.invoke('get_products', {}).then((v) => {
			settled.push('get_products');
			return v;
		});
		const setting = shell.invoke('get_setting', { key: 'printer_name' }).then((v) => {
			settled.push('get_setting');
			return v;
		});
		expect(await setting).toBe('Zebra');
		expect(await products).toEqual(rows);
		expect(settled).toEqual(['get_setting', 'get_products']);
	});

	it('is one frozen object that a second injection does not replace', () => {
		const { shell, win } = page(() => 'null');
		expect(Object.isFrozen(shell)).toBe(true);
		new Function('window', source)(win);
		expect(win.__POS_SHELL__).toBe(shell);
		expect(() => {
			(win as { __POS_SHELL__: unknown }).__POS_SHELL__ = {};
		}).toThrow();
	});
});
