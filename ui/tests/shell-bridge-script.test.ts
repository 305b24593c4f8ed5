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

/**
 * Serves one large answer the way the shell does: announced as "~L<id>" (records)
 * or "~T<id>" (text), then one part per {"part": id} message ("+" and the part),
 * then ".". A list's parts are cut between records, each a list of its own.
 */
function largeAnswer(id: number, text: string, list: boolean, partSize = 256 * 1024) {
	let offset = list ? 1 : 0;
	const end = list ? text.length - 1 : text.length;
	return {
		announce: (list ? '~L' : '~T') + id,
		next(): string {
			if (offset >= end) return '.';
			let cut = Math.min(end, offset + partSize);
			let skip = 0;
			if (list && cut < end) {
				const at = text.indexOf(',\n', cut);
				cut = at < 0 ? end : at;
				skip = at < 0 ? 0 : 2;
			}
			const part = list ? '+[' + text.slice(offset, cut) + ']' : '+' + text.slice(offset, cut);
			offset = cut + skip;
			return part;
		}
	};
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

	it('takes a large answer in parts, letting other answers through meanwhile', async () => {
		const rows = Array.from({ length: 30000 }, (_, i) => ({
			id: i + 1,
			pid: `p-${i}`,
			name: `Samsung szilikon tok ${i} \u2013 "fekete", \\ [a,b]`,
			price: 1990.5,
			is_active: true,
			barcode: null
		}));
		const big = largeAnswer(7, catalogText(rows), true);
		const note = 'árvíztűrő '.repeat(100000);
		const long = largeAnswer(8, JSON.stringify(note), false);
		const { shell } = page((m) => {
			const asked = m as unknown as { part?: number; cmd?: string };
			if (asked.part === 7) return big.next();
			if (asked.part === 8) return long.next();
			if (asked.part !== undefined) return '!invalid answer part';
			if (m.cmd === 'get_products') return big.announce;
			if (m.cmd === 'get_note') return long.announce;
			return '"Zebra"';
		});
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
		expect(await shell.invoke('get_note', {})).toBe(note);
		// An answer the shell no longer holds fails with the shell's text.
		const gone = page((m) => ((m as unknown as { part?: number }).part ? '!invalid answer part' : '~L9')).shell;
		await expect(gone.invoke('get_products', {})).rejects.toBe('invalid answer part');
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
