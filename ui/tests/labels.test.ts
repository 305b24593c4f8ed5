import { afterEach, describe, expect, it, vi } from 'vitest';
import type { InventoryRow } from '$lib/api';
import {
	addToQueue,
	buildLabelDocument,
	filterRows,
	initialLabelConfig,
	labelCount,
	preselectedRow,
	quantityProblem,
	totalLabels,
	withTemplate,
	type LabelQueueItem
} from '$lib/labels/labels';
import { printLabelHtmlNative, printRoll, printTarget, shownPrinter } from '$lib/labels/printing';
import { installBridge, removeBridge } from './bridge';

const row = (over: Partial<InventoryRow>): InventoryRow => ({
	product_id: 1,
	product_pid: 'pid-1',
	product_name: 'Töltőkábel USB-C',
	sku: 'TK-001',
	price: 4990,
	category_id: 0,
	quantity: 7,
	...over
});

const item = (over: Partial<LabelQueueItem> = {}): LabelQueueItem => ({
	id: 'pid-1',
	name: 'Töltőkábel USB-C',
	sku: 'TK-001',
	price: 4990,
	brand: 'Prémium',
	quantity: 1,
	...over
});

afterEach(() => removeBridge());

describe('the queue', () => {
	it('adding the same product twice raises its quantity; an item is found by id or by its SKU', () => {
		let q = addToQueue([], row({}));
		q = addToQueue(q, row({}), 2);
		expect(q).toEqual([item({ quantity: 3 })]);
		// Another pid with the same SKU is the same label.
		q = addToQueue(q, row({ product_pid: 'pid-x' }));
		expect(q).toHaveLength(1);
		// Two rows without SKU are two items.
		q = addToQueue(q, row({ product_id: 2, product_pid: 'pid-2', sku: '' }));
		q = addToQueue(q, row({ product_id: 3, product_pid: 'pid-3', sku: '' }));
		expect(q.map((i) => i.id)).toEqual(['pid-1', 'pid-2', 'pid-3']);
	});

	it('the item id falls back from the pid to the SKU to the product id', () => {
		expect(addToQueue([], row({ product_pid: '' }))[0].id).toBe('TK-001');
		expect(addToQueue([], row({ product_pid: '', sku: '', product_id: 42 }))[0].id).toBe('42');
	});

	it.each([
		[1, 1],
		[5, 5],
		[0, 0],
		[9999, 9999],
		[99999, 0],
		[-3, 0],
		[2.5, 0],
		[Number.NaN, 0],
		[null, 0],
		['', 0],
		['7', 7]
	])('quantity %j prints %i labels', (quantity, labels) => {
		expect(labelCount(quantity)).toBe(labels);
	});

	it('counts what the fields show: 0 as none', () => {
		expect(totalLabels([item({ quantity: 0 }), item({ id: 'b', quantity: 4 })])).toBe(4);
		expect(buildLabelDocument([item({ quantity: 0 }), item({ id: 'b', sku: 'B-2', quantity: 2 })], withTemplate(initialLabelConfig(), '50x30')).split('roll-label-container"').length - 1).toBe(2);
	});

	it('names the first quantity that cannot be printed', () => {
		expect(quantityProblem([item({ quantity: 3 }), item({ id: 'b', quantity: 0 })])).toBeNull();
		expect(quantityProblem([item({ quantity: 3 }), item({ id: 'b', quantity: 99999 })])).toEqual({ index: 1, message: 'A legnagyobb megadható érték: 9999 db.' });
		expect(quantityProblem([item({ quantity: null })])).toEqual({ index: 0, message: 'Adjon meg egy számot.' });
		expect(quantityProblem([item({ quantity: 1.5 })])?.message).toBe('Csak egész számot adjon meg.');
	});
});

describe('preselection from the opening link', () => {
	const rows = [row({ product_id: 5, sku: '' }), row({ product_id: 6, product_pid: 'p6', sku: 'TK-006' }), row({ product_id: 7, sku: '' })];

	it.each([
		['the SKU', 'TK-006', null, 6],
		['the product id when the SKU is empty (not the first row without SKU)', '', '7', 7],
		['the product id without an SKU parameter', null, '5', 5],
		['an SKU not in the inventory', 'NINCS', null, undefined],
		['nothing', null, null, undefined],
		['an empty SKU and no product', '', null, undefined]
	])('by %s', (_case, sku, product, expected) => {
		expect(preselectedRow(rows, sku, product)?.product_id).toBe(expected);
	});
});

describe('the picker filter', () => {
	const rows = [row({ product_name: 'iPhone 15 tok', sku: 'TOK-15' }), row({ product_name: 'Töltő', sku: 'TL-1' })];
	it('matches name or SKU without regard to case; blank shows all', () => {
		expect(filterRows(rows, '  ')).toHaveLength(2);
		expect(filterRows(rows, 'IPHONE').map((r) => r.sku)).toEqual(['TOK-15']);
		expect(filterRows(rows, 'tl-').map((r) => r.sku)).toEqual(['TL-1']);
		expect(filterRows(rows, 'xyz')).toEqual([]);
	});
});

describe('buildLabelDocument', () => {
	const count = (html: string, needle: string) => html.split(needle).length - 1;

	it('a queue of 25 labels on A4 gives two pages, the second with one label', () => {
		const config = withTemplate(initialLabelConfig(), 'a4_24');
		const html = buildLabelDocument([item({ quantity: 20 }), item({ id: 'b', sku: 'B-2', quantity: 5 })], config);
		expect(count(html, 'class="a4-page"')).toBe(2);
		expect(count(html, 'class="label standard-label"')).toBe(25);
		const second = html.slice(html.lastIndexOf('class="a4-page"'));
		expect(count(second, 'class="label ')).toBe(1);
		// The named 3 × 8 sheet: three 70 mm columns fill the 210 mm page, eight 37 mm rows under 0.5 mm.
		expect(html).toContain('@page { size: 210mm 297mm; margin: 0; }');
		expect(html).toContain('grid-template-columns: repeat(3, 70mm); grid-template-rows: repeat(8, 37mm); gap: 0;');
		expect(html).toContain('padding-top: 0.5mm');
		expect(html.startsWith('<!DOCTYPE html><html lang="hu">')).toBe(true);
		expect(html).toContain('<title>Címkenyomtatás - Vesko</title>');
	});

	it('roll labels each sit in their own container on a page of the label size', () => {
		const html = buildLabelDocument([item({ quantity: 3 })], initialLabelConfig());
		expect(count(html, 'class="roll-label-container"')).toBe(3);
		expect(html).toContain('@page { size: 50mm 30mm; margin: 0; }');
		expect(html).toContain('<script>');
		expect(html.indexOf('<script>')).toBeLessThan(html.indexOf('roll-label-container"'));
	});

	it('escapes every value it prints', () => {
		const config = { ...initialLabelConfig(), storeNameText: '<b>Bolt</b>' };
		const html = buildLabelDocument([item({ name: `<img src=x onerror="alert('x')">`, sku: 'A&B' })], config);
		expect(html).not.toContain('<img');
		expect(html).toContain('&lt;img src=x onerror=&quot;alert(&#039;x&#039;)&quot;&gt;');
		expect(html).toContain('<title>Címkenyomtatás - &lt;b&gt;Bolt&lt;/b&gt;</title>');
		expect(html).toContain('<span class="sku-text">A&amp;B</span>');
		expect(html).toContain('>A&amp;B</text>');
	});

	it('prints the formatted price and picks the label kind by template and shelf toggle', () => {
		const price = (html: string) => html.match(/class="price-tag">([^<]*)</)?.[1];
		expect(price(buildLabelDocument([item()], initialLabelConfig()))?.replace(/\s/g, ' ')).toBe('4 990 Ft');
		const compact = buildLabelDocument([item()], withTemplate(initialLabelConfig(), '40x20'));
		expect(compact).toContain('compact-label');
		const shelf = buildLabelDocument([item()], withTemplate(initialLabelConfig(), '70x35'));
		expect(shelf).toContain('shelf-label');
		expect(shelf).toContain('class="price-big"');
		const shelfOn60 = buildLabelDocument([item()], { ...withTemplate(initialLabelConfig(), '60x40'), isShelfTag: true });
		expect(shelfOn60).toContain('shelf-label');
	});

	it.each([
		['40x20', 24, 1.4],
		['70x35', 32, 1.8],
		['60x40', 36, 1.8],
		['50x30', 36, 1.8]
	])('%s labels use barcode height %i and module width %d', (id, height, moduleWidth) => {
		const html = buildLabelDocument([item({ sku: 'A' })], withTemplate(initialLabelConfig(), id));
		// One character: 46 modules plus two quiet zones of ten modules.
		const width = Math.round(66 * moduleWidth * 1000) / 1000;
		expect(html).toContain(`viewBox="0 0 ${width} ${height + 13}"`);
	});

	it('an SKU that Code 128 cannot carry gets no barcode but a message', () => {
		const html = buildLabelDocument([item({ sku: 'TÖLTŐ-1' }), item({ id: 'b', sku: 'OK-1' })], initialLabelConfig());
		expect(count(html, '<svg')).toBe(1);
		expect(html).toContain('Nincs vonalkód: a cikkszám ékezetes vagy különleges karaktert tartalmaz.');
	});

	it('the barcode falls back to the id without an SKU and is left out when switched off', () => {
		expect(buildLabelDocument([item({ sku: '', id: 'pid-9' })], initialLabelConfig())).toContain('>pid-9</text>');
		const off = buildLabelDocument([item()], { ...initialLabelConfig(), showBarcode: false });
		expect(off).not.toContain('<svg');
	});
});

describe('printing routes', () => {
	it('a roll print goes straight to the printer when it can', async () => {
		const invoke = installBridge(() => 'Nyomtatás elindítva: 50×30 mm → Zebra');
		await printRoll([item()], initialLabelConfig(), 'Zebra');
		expect(invoke).toHaveBeenCalledTimes(1);
		const [name, args] = invoke.mock.calls[0];
		expect(name).toBe('print_label_direct');
		expect(args).toMatchObject({ labelWidthMm: 50, labelHeightMm: 30, printerName: 'Zebra' });
		expect(String(args.html)).toContain('roll-label-container');
	});

	it('falls back to the print window, then to the browser', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const invoke = installBridge((name) => {
			if (name === 'print_label_direct') throw 'Printer name is empty – cannot print directly';
			return null;
		});
		await printRoll([item()], initialLabelConfig(), '');
		expect(invoke.mock.calls.map((c) => c[0])).toEqual(['print_label_direct', 'print_label_html']);

		const failing = installBridge((name) => {
			if (name !== 'open_html_document') throw 'nope';
			return '/tmp/x/Cimkék-1.html';
		});
		await printRoll([item()], initialLabelConfig(), '');
		expect(failing.mock.calls.map((c) => c[0])).toEqual(['print_label_direct', 'print_label_html', 'open_html_document']);
		expect(failing.mock.calls[2][1]).toMatchObject({ filenamePrefix: 'Cimkék' });
		await expect(printLabelHtmlNative([item()], initialLabelConfig(), '')).rejects.toBe('nope');
	});

	it('chooses the label printer by name, else the default', () => {
		const printers = [
			{ name: 'HP_LaserJet', is_default: true },
			{ name: 'ZEBRA_ZD420', is_default: false }
		];
		expect(printTarget(printers)).toBe('ZEBRA_ZD420');
		expect(printTarget([printers[0]])).toBe('HP_LaserJet');
		expect(printTarget([{ name: 'HP', is_default: false }])).toBe('');
		expect(shownPrinter([{ name: 'HP', is_default: false }])).toBe('HP');
		expect(shownPrinter([])).toBe('');
	});
});
