import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
	code128Modules,
	code128Svg,
	code128Widths,
	encodeCode128B,
	escapeSvgText,
	fitsCode128B
} from '$lib/labels/code128';

describe('encodeCode128B', () => {
	it.each([
		['ABC', [104, 33, 34, 35, 1, 106]],
		['A', [104, 33, 34, 106]],
		['', [104, 1, 106]],
		[' ', [104, 0, 1, 106]],
		['~', [104, 94, (104 + 94) % 103, 106]],
		['SKU-001', [104, 51, 43, 53, 13, 16, 16, 17, (104 + 51 + 43 * 2 + 53 * 3 + 13 * 4 + 16 * 5 + 16 * 6 + 17 * 7) % 103, 106]],
		// Outside printable ASCII: a space.
		['é', [104, 0, 1, 106]],
		['a\tb', [104, 65, 0, 66, (104 + 65 + 0 + 66 * 3) % 103, 106]]
	])('%j → %j', (text, values) => {
		expect(encodeCode128B(text)).toEqual(values);
	});

	it('every symbol is 11 modules wide, the stop 13, starting with a bar', () => {
		for (let v = 0; v <= 105; v++) expect(code128Widths(v).reduce((a, b) => a + b), `value ${v}`).toBe(11);
		expect(code128Widths(106).reduce((a, b) => a + b)).toBe(13);
		// Each symbol's bars take an even number of modules (the code's parity check).
		for (let v = 0; v <= 106; v++) {
			const w = code128Widths(v);
			expect((w[0] + w[2] + w[4]) % 2, `value ${v}`).toBe(0);
		}
		expect(new Set(Array.from({ length: 107 }, (_, v) => code128Widths(v).join(''))).size).toBe(107);
	});

	it('tells which texts the code carries as they are', () => {
		expect(fitsCode128B('ABC-123 x~')).toBe(true);
		expect(fitsCode128B('')).toBe(true);
		expect(fitsCode128B('TÖLTŐ-1')).toBe(false);
		expect(fitsCode128B('A\tB')).toBe(false);
	});
});

/**
 * Paints the SVG's bars (its only shapes) at `scale` pixels per unit on white,
 * as a binary PGM that zbarimg reads without any SVG renderer.
 */
function rasterize(svg: string, scale: number): Uint8Array {
	const box = svg.match(/viewBox="0 0 ([\d.]+) ([\d.]+)"/)!;
	const width = Math.ceil(Number(box[1]) * scale);
	const height = Math.ceil(Number(box[2]) * scale);
	const pixels = new Uint8Array(width * height).fill(255);
	for (const m of svg.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)"/g)) {
		const [x, y, w, h] = m.slice(1).map((v) => Number(v) * scale);
		for (let row = Math.round(y); row < Math.round(y + h); row++)
			pixels.fill(0, row * width + Math.round(x), row * width + Math.round(x + w));
	}
	const head = new TextEncoder().encode(`P5\n${width} ${height}\n255\n`);
	const image = new Uint8Array(head.length + pixels.length);
	image.set(head);
	image.set(pixels, head.length);
	return image;
}

describe('code128Svg', () => {
	const rects = (svg: string) => [...svg.matchAll(/<rect x="([\d.]+)" y="0" width="([\d.]+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);

	it('a one-character text has 46 modules: W = 46 × 2 + 2 × 20', () => {
		const svg = code128Svg('A');
		expect(code128Modules(encodeCode128B('A'))).toHaveLength(46);
		expect(svg).toContain('viewBox="0 0 132 63"');
		expect(svg).toContain('width="100%" height="100%" preserveAspectRatio="xMidYMid meet" style="display:block; max-width:100%;"');
		// The first bar starts after the quiet zone; bars never overlap.
		const r = rects(svg);
		expect(r[0][0]).toBe(20);
		for (let i = 1; i < r.length; i++) expect(r[i][0]).toBeGreaterThan(r[i - 1][0] + r[i - 1][1] - 1e-9);
		const last = r[r.length - 1];
		expect(last[0] + last[1]).toBe(132 - 20);
	});

	it('blank text encodes SAMPLE; options change size, text and colour', () => {
		expect(code128Svg('  ')).toBe(code128Svg('SAMPLE'));
		expect(code128Svg(undefined)).toContain('>SAMPLE</text>');
		const small = code128Svg('AB', { height: 24, moduleWidth: 1.4, showText: false, color: '#111' });
		const modules = code128Modules(encodeCode128B('AB')).length;
		expect(small).toContain(`viewBox="0 0 ${Math.round((modules * 1.4 + 28) * 1000) / 1000} 24"`);
		expect(small).not.toContain('<text');
		expect(small).toContain('fill="#111"');
	});

	it('shows é in its text line though the bars carry a space, and escapes the text', () => {
		expect(code128Svg('é')).toContain('>é</text>');
		expect(code128Svg(`<a&'">`)).toContain('>&lt;a&amp;&apos;&quot;&gt;</text>');
		expect(escapeSvgText(null)).toBe('');
	});

	it.each(['ABC', 'SKU-001', 'IP15-CASE-BLK', 'a1!~ {x}', '4006381333931', 'Z'])(
		'%j scans back to itself',
		(text) => {
			const dir = mkdtempSync(join(tmpdir(), 'vesko-code128-'));
			try {
				const image = join(dir, 'code.pgm');
				writeFileSync(image, rasterize(code128Svg(text, { showText: false, height: 60 }), 3));
				const out = execFileSync('zbarimg', ['--quiet', '--raw', '-Sdisable', '-Scode128.enable', image], { encoding: 'utf8' });
				expect(out.replace(/\n$/, '')).toBe(text);
			} finally {
				rmSync(dir, { recursive: true, force: true });
			}
		}
	);
});
