/**
 * Code 128, code set B: printable ASCII as inline SVG bars, with no library.
 */

/**
 * Bar and space widths (in modules) of the 107 symbol values: six per symbol
 * (bar, space, bar, space, bar, space), seven for the stop symbol 106.
 */
const PATTERNS = [
	'212222', '222122', '222221', '121223', '121322', '131222', '122213', '122312', '132212', '221213',
	'221312', '231212', '112232', '122132', '122231', '113222', '123122', '123221', '223211', '221132',
	'221231', '213212', '223112', '312131', '311222', '321122', '321221', '312212', '322112', '322211',
	'212123', '212321', '232121', '111323', '131123', '131321', '112313', '132113', '132311', '211313',
	'231113', '231311', '112133', '112331', '132131', '113123', '113321', '133121', '313121', '211331',
	'231131', '213113', '213311', '213131', '311123', '311321', '331121', '312113', '312311', '332111',
	'314111', '221411', '431111', '111224', '111422', '121124', '121421', '141122', '141221', '112214',
	'112412', '122114', '122411', '142112', '142211', '241211', '221114', '413111', '241112', '134111',
	'111242', '121142', '121241', '114212', '124112', '124211', '411212', '421112', '421211', '212141',
	'214121', '412121', '111143', '111341', '131141', '114113', '114311', '411113', '411311', '113141',
	'114131', '311141', '411131', '211412', '211214', '211232', '2331112'
];

export const START_B = 104;
export const STOP = 106;

/** The widths of one symbol value (exposed for tests). */
export function code128Widths(value: number): number[] {
	return [...PATTERNS[value]].map(Number);
}

/**
 * The symbol values of `text` in code set B: start B, one value per character
 * (characters outside printable ASCII become spaces), the check symbol, stop.
 */
export function encodeCode128B(text: string): number[] {
	const values = [START_B];
	let sum = START_B;
	let position = 1;
	for (const ch of text) {
		const code = ch.codePointAt(0) ?? 0;
		const value = code >= 32 && code <= 126 ? code - 32 : 0;
		values.push(value);
		sum += value * position;
		position += 1;
	}
	values.push(sum % 103, STOP);
	return values;
}

/** Whether every character of `text` is one that code set B carries as itself. */
export function fitsCode128B(text: string): boolean {
	return /^[\x20-\x7e]*$/.test(text);
}

/** Escapes text for an SVG text node or attribute. */
export function escapeSvgText(text: unknown): string {
	if (text === null || text === undefined) return '';
	return String(text)
		.replace(/&/g, '&amp;')
		.replace(/</g, '&lt;')
		.replace(/>/g, '&gt;')
		.replace(/"/g, '&quot;')
		.replace(/'/g, '&apos;');
}

export interface Code128Options {
	height?: number;
	moduleWidth?: number;
	showText?: boolean;
	fontSize?: number;
	quietZone?: number;
	color?: string;
}

/** The modules of the symbols, true for a bar module. */
export function code128Modules(values: number[]): boolean[] {
	const modules: boolean[] = [];
	for (const value of values) {
		code128Widths(value).forEach((width, i) => {
			for (let k = 0; k < width; k++) modules.push(i % 2 === 0);
		});
	}
	return modules;
}

const num = (n: number) => String(Math.round(n * 1000) / 1000);

/** Everything drawn for a barcode, in the SVG's own units. */
export interface Code128Geometry {
	text: string;
	width: number;
	height: number;
	barHeight: number;
	bars: { x: number; width: number }[];
	color: string;
	/** The text line under the bars, when shown. */
	label: { x: number; y: number; fontSize: number } | null;
}

export function code128Geometry(text: string | null | undefined, options: Code128Options = {}): Code128Geometry {
	const value = (text ?? '').trim() || 'SAMPLE';
	const barHeight = options.height ?? 48;
	const moduleWidth = options.moduleWidth ?? 2;
	const showText = options.showText ?? true;
	const fontSize = options.fontSize ?? 11;
	const quietZone = options.quietZone ?? 10 * moduleWidth;
	const color = options.color ?? '#000000';

	const modules = code128Modules(encodeCode128B(value));
	const width = modules.length * moduleWidth + 2 * quietZone;
	const bars: { x: number; width: number }[] = [];
	let x = quietZone;
	for (let i = 0; i < modules.length; ) {
		if (!modules[i]) {
			x += moduleWidth;
			i += 1;
			continue;
		}
		let run = 0;
		while (i + run < modules.length && modules[i + run]) run += 1;
		bars.push({ x, width: run * moduleWidth });
		x += run * moduleWidth;
		i += run;
	}
	return {
		text: value,
		width,
		height: barHeight + (showText ? fontSize + 4 : 0),
		barHeight,
		bars,
		color,
		label: showText ? { x: width / 2, y: barHeight + fontSize, fontSize } : null
	};
}

/** The barcode of `text` (trimmed; "SAMPLE" when empty) as SVG markup. */
export function code128Svg(text: string | null | undefined, options: Code128Options = {}): string {
	const g = code128Geometry(text, options);
	const fill = escapeSvgText(g.color);
	const rects = g.bars
		.map((b) => `<rect x="${num(b.x)}" y="0" width="${num(b.width)}" height="${num(g.barHeight)}" fill="${fill}"/>`)
		.join('');
	const label = g.label
		? `<text x="${num(g.label.x)}" y="${num(g.label.y)}" font-family="monospace, Courier, sans-serif" font-size="${num(g.label.fontSize)}" font-weight="600" text-anchor="middle" fill="${fill}" letter-spacing="1">${escapeSvgText(g.text)}</text>`
		: '';
	return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${num(g.width)} ${num(g.height)}" width="100%" height="100%" preserveAspectRatio="xMidYMid meet" style="display:block; max-width:100%;">${rects}${label}</svg>`;
}
