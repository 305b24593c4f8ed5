// Draws the app's own logos and banknote pictures into static/. The outputs are
// committed; run this again only after changing a drawing:
//   node scripts/draw-images.mjs
import { writeFileSync, mkdirSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import jpeg from 'jpeg-js';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'static');
mkdirSync(out, { recursive: true });

// ---- a tiny RGBA raster --------------------------------------------------------

function canvas(width, height, [r, g, b, a] = [0, 0, 0, 0]) {
	const data = Buffer.alloc(width * height * 4);
	for (let i = 0; i < width * height; i++) data.set([r, g, b, a], i * 4);
	return { width, height, data };
}

function hex(color, alpha = 255) {
	const n = parseInt(color.slice(1), 16);
	return [(n >> 16) & 255, (n >> 8) & 255, n & 255, alpha];
}

function plot(c, x, y, [r, g, b, a]) {
	if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
	const i = (y * c.width + x) * 4;
	const k = a / 255;
	const d = c.data;
	d[i] = Math.round(r * k + d[i] * (1 - k));
	d[i + 1] = Math.round(g * k + d[i + 1] * (1 - k));
	d[i + 2] = Math.round(b * k + d[i + 2] * (1 - k));
	d[i + 3] = Math.max(d[i + 3], a);
}

/** Fills every pixel whose centre passes `inside`, with 4×4 supersampling for soft edges. */
function fillShape(c, x0, y0, x1, y1, inside, color) {
	for (let y = Math.floor(y0); y < Math.ceil(y1); y++) {
		for (let x = Math.floor(x0); x < Math.ceil(x1); x++) {
			let hits = 0;
			for (let sy = 0; sy < 4; sy++)
				for (let sx = 0; sx < 4; sx++) if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) hits++;
			if (hits) plot(c, x, y, [color[0], color[1], color[2], Math.round((color[3] * hits) / 16)]);
		}
	}
}

function roundRect(c, x, y, w, h, radius, color) {
	fillShape(c, x, y, x + w, y + h, (px, py) => {
		const dx = Math.max(x + radius - px, 0, px - (x + w - radius));
		const dy = Math.max(y + radius - py, 0, py - (y + h - radius));
		return dx * dx + dy * dy <= radius * radius;
	}, color);
}

function ring(c, cx, cy, outer, inner, color) {
	fillShape(c, cx - outer, cy - outer, cx + outer, cy + outer, (px, py) => {
		const d = Math.hypot(px - cx, py - cy);
		return d <= outer && d >= inner;
	}, color);
}

function polygon(c, points, color) {
	const xs = points.map((p) => p[0]);
	const ys = points.map((p) => p[1]);
	fillShape(c, Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys), (px, py) => {
		let inside = false;
		for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
			const [xi, yi] = points[i];
			const [xj, yj] = points[j];
			if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
		}
		return inside;
	}, color);
}

// 5×7 block letters: enough for the figures and the few words drawn.
const GLYPHS = {
	0: ['01110', '10001', '10011', '10101', '11001', '10001', '01110'],
	1: ['00100', '01100', '00100', '00100', '00100', '00100', '01110'],
	2: ['01110', '10001', '00001', '00010', '00100', '01000', '11111'],
	5: ['11111', '10000', '11110', '00001', '00001', '10001', '01110'],
	E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
	F: ['11111', '10000', '10000', '11110', '10000', '10000', '10000'],
	I: ['01110', '00100', '00100', '00100', '00100', '00100', '01110'],
	K: ['10001', '10010', '10100', '11000', '10100', '10010', '10001'],
	L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
	M: ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
	N: ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
	O: ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
	R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
	S: ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
	T: ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
	U: ['10001', '10001', '10001', '10001', '10001', '10001', '01110'],
	V: ['10001', '10001', '10001', '10001', '01010', '01010', '00100'],
	' ': ['00000', '00000', '00000', '00000', '00000', '00000', '00000']
};

function textWidth(text, size) {
	return text.length * 6 * size - size;
}

function text(c, str, x, y, size, color) {
	[...str].forEach((ch, i) => {
		GLYPHS[ch].forEach((row, gy) => {
			[...row].forEach((bit, gx) => {
				if (bit === '1') roundRect(c, x + (i * 6 + gx) * size, y + gy * size, size, size, 0, color);
			});
		});
	});
}

// ---- encoders ------------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
	let v = n;
	for (let k = 0; k < 8; k++) v = v & 1 ? 0xedb88320 ^ (v >>> 1) : v >>> 1;
	return v >>> 0;
});

function crc32(buf) {
	let v = 0xffffffff;
	for (const byte of buf) v = CRC_TABLE[(v ^ byte) & 255] ^ (v >>> 8);
	return (v ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
	const head = Buffer.alloc(8);
	head.writeUInt32BE(data.length, 0);
	head.write(type, 4, 'ascii');
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
	return Buffer.concat([head, data, crc]);
}

function png(c) {
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(c.width, 0);
	ihdr.writeUInt32BE(c.height, 4);
	ihdr.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA
	const rows = Buffer.alloc((c.width * 4 + 1) * c.height);
	for (let y = 0; y < c.height; y++) {
		c.data.copy(rows, y * (c.width * 4 + 1) + 1, y * c.width * 4, (y + 1) * c.width * 4);
	}
	return Buffer.concat([
		Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
		chunk('IHDR', ihdr),
		chunk('IDAT', deflateSync(rows, { level: 9 })),
		chunk('IEND', Buffer.alloc(0))
	]);
}

function jpg(c) {
	return jpeg.encode({ data: c.data, width: c.width, height: c.height }, 86).data;
}

// ---- the mark ------------------------------------------------------------------
// A "V" chevron standing on a short bar, drawn in a 520 × 506 box.

const MARK_V = [
	[40, 40], [170, 40], [260, 300], [350, 40], [480, 40], [320, 420], [200, 420]
];
const MARK_BAR = { x: 150, y: 446, w: 220, h: 40, r: 20 };

function markSvg(fill) {
	const points = MARK_V.map(([x, y]) => `${x},${y}`).join(' ');
	const { x, y, w, h, r } = MARK_BAR;
	return `<polygon points="${points}" fill="${fill}"/><rect x="${x}" y="${y}" width="${w}" height="${h}" rx="${r}" fill="${fill}"/>`;
}

function drawMark(c, ox, oy, scale, color) {
	polygon(c, MARK_V.map(([x, y]) => [ox + x * scale, oy + y * scale]), color);
	const { x, y, w, h, r } = MARK_BAR;
	roundRect(c, ox + x * scale, oy + y * scale, w * scale, h * scale, r * scale, color);
}

const whiteMark = `<svg xmlns="http://www.w3.org/2000/svg" width="520" height="506" viewBox="0 0 520 506">${markSvg('#ffffff')}</svg>\n`;
writeFileSync(join(out, 'vesko_logo_white.svg'), whiteMark);
writeFileSync(join(out, 'logo-icon.svg'), whiteMark);

function wordmarkSvg(ink, gold) {
	return `<svg xmlns="http://www.w3.org/2000/svg" width="1400" height="506" viewBox="0 0 1400 506">
${markSvg(ink)}
<text x="600" y="300" font-family="Inter, Arial, sans-serif" font-size="200" font-weight="800" fill="${ink}">Vesko</text>
<rect x="604" y="350" width="380" height="96" rx="24" fill="${gold}"/>
<text x="794" y="424" text-anchor="middle" font-family="Inter, Arial, sans-serif" font-size="72" font-weight="800" letter-spacing="8" fill="#17161a">LUMET</text>
</svg>
`;
}
writeFileSync(join(out, 'logo.svg'), wordmarkSvg('#17161a', '#e9c468'));
writeFileSync(join(out, 'logo-light.svg'), wordmarkSvg('#ffffff', '#e9c468'));

// The raster logo doubles as the icon of desktop notifications.
{
	const c = canvas(2211, 795);
	const ink = hex('#17161a');
	drawMark(c, 80, 100, 1.18, ink);
	text(c, 'VESKO', 800, 150, 48, ink);
	roundRect(c, 800, 540, 1300, 170, 40, hex('#e9c468'));
	text(c, 'LUMET', 800 + (1300 - textWidth('LUMET', 18)) / 2, 562, 18, ink);
	writeFileSync(join(out, 'logo.png'), png(c));
}

// ---- banknotes -----------------------------------------------------------------

const NOTES = [
	[500, '#8c3b2e', '#e8c9a8'],
	[1000, '#2f6f8f', '#c9e0e8'],
	[2000, '#7a5230', '#ead7c0'],
	[5000, '#6d4b8c', '#ddd0ea'],
	[10000, '#8c2f5a', '#efd0df'],
	[20000, '#3f6b4a', '#cfe3d2']
];

for (const [value, dark, light] of NOTES) {
	const c = canvas(440, 200, hex(light));
	const ink = hex(dark);
	roundRect(c, 6, 6, 428, 188, 14, hex(dark, 60));
	roundRect(c, 12, 12, 416, 176, 10, hex(light));
	ring(c, 330, 100, 62, 50, hex(dark, 90));
	ring(c, 330, 100, 38, 30, hex(dark, 70));
	drawMark(c, 306, 78, 0.09, ink);
	const figures = String(value);
	text(c, figures, 28, 28, 7, ink);
	text(c, figures, 400 - textWidth(figures, 3), 160, 3, ink);
	text(c, 'FORINT', 28, 150, 4, ink);
	writeFileSync(join(out, `${value}.jpg`), jpg(c));
}

console.log('images written to', out);
