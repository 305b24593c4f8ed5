/**
 * Product labels: the templates, the print queue and the label document (roll
 * labels or A4 sheets of 24) with Code 128 barcodes as inline SVG.
 */
import type { InventoryRow } from '$lib/api';
import { formatHUF } from '$lib/services/format';
import { escapeHtml } from '$lib/print';
import { readCount, type FieldValue, type WholeReading } from '$lib/ui/numberField';
import { code128Svg, escapeSvgText, fitsCode128B } from './code128';

export { escapeHtml, escapeSvgText };

export type TemplateType = 'product' | 'compact' | 'shelf' | 'a4';

export interface LabelTemplate {
	id: string;
	name: string;
	widthMm: number;
	heightMm: number;
	description: string;
	type: TemplateType;
}

export const labelTemplates: LabelTemplate[] = [
	{ id: '50x30', name: 'Standard Termékcímke (50 × 30 mm)', widthMm: 50, heightMm: 30, description: 'Leggyakoribb bolti kiskereskedelmi tekercses címke', type: 'product' },
	{ id: '60x40', name: 'Részletes Termékcímke (60 × 40 mm)', widthMm: 60, heightMm: 40, description: 'Nagyobb termékekhez, részletes adatokkal és nagy vonalkóddal', type: 'product' },
	{ id: '40x20', name: 'Kompakt Kiegészítő címke (40 × 20 mm)', widthMm: 40, heightMm: 20, description: 'Kábelekhez, adapterekhez és apró tartozékokhoz', type: 'compact' },
	{ id: '70x35', name: 'Polccímke / Árcímke (70 × 35 mm)', widthMm: 70, heightMm: 35, description: 'Kiemelt óriás ármegjelenítés polc élre és állványra', type: 'shelf' },
	{ id: 'a4_24', name: 'A4 Etikett Ív (24 db / lap - 3 × 8)', widthMm: 70, heightMm: 37, description: 'Standard irodai A4 öntapadó etikett papír (Avery 3474 / Tanex)', type: 'a4' }
];

export const templateById = (id: string) => labelTemplates.find((t) => t.id === id);
export const isRollTemplate = (id: string) => id !== 'a4_24';

/** The A4 sheet of the `a4_24` template: where each of its 24 labels sits on the paper. */
export const A4_SHEET = {
	pageWidthMm: 210,
	pageHeightMm: 297,
	columns: 3,
	rows: 8,
	labelWidthMm: 70,
	labelHeightMm: 37,
	topMm: 0.5
} as const;

export interface LabelConfig {
	templateId: string;
	widthMm: number;
	heightMm: number;
	showStoreName: boolean;
	showBrand: boolean;
	showPrice: boolean;
	showSku: boolean;
	showBarcode: boolean;
	isShelfTag: boolean;
	storeNameText: string;
}

export const initialLabelConfig = (): LabelConfig => ({
	templateId: '50x30',
	widthMm: 50,
	heightMm: 30,
	showStoreName: true,
	showBrand: true,
	showPrice: true,
	showSku: true,
	showBarcode: true,
	isShelfTag: false,
	storeNameText: 'Vesko'
});

/** The configuration after choosing a template. */
export function withTemplate(config: LabelConfig, id: string): LabelConfig {
	const t = templateById(id);
	if (!t) return config;
	return { ...config, templateId: t.id, widthMm: t.widthMm, heightMm: t.heightMm, isShelfTag: t.id === '70x35' };
}

export interface LabelQueueItem {
	id: string;
	name: string;
	sku: string;
	price: number;
	brand: string;
	/** What the item's number field holds: a number, or null once emptied. */
	quantity: FieldValue;
}

/** The most labels one item may ask for (over 400 A4 sheets). */
export const LABEL_QUANTITY_MAX = 9999;

/** The item's quantity field read as a whole number of labels from 0 to the maximum. */
export function readLabelQuantity(quantity: FieldValue): WholeReading {
	return readCount(quantity, { min: 0, max: LABEL_QUANTITY_MAX });
}

/**
 * How many labels an item prints: exactly what its field shows (0 prints
 * none); a field that cannot be read prints nothing and holds the print back.
 */
export function labelCount(quantity: FieldValue): number {
	const reading = readLabelQuantity(quantity);
	return reading.ok ? reading.value : 0;
}

/** The field's message when its quantity cannot be printed, else null. */
export function quantityMessage(quantity: FieldValue): string | null {
	const reading = readLabelQuantity(quantity);
	return reading.ok ? null : reading.message;
}

/** The first quantity that cannot be printed, with its message; null when all can. */
export function quantityProblem(queue: LabelQueueItem[]): { index: number; message: string } | null {
	for (let i = 0; i < queue.length; i++) {
		const reading = readLabelQuantity(queue[i].quantity);
		if (!reading.ok) return { index: i, message: reading.message };
	}
	return null;
}

export const totalLabels = (queue: LabelQueueItem[]) => queue.reduce((sum, item) => sum + labelCount(item.quantity), 0);

export function queueItemOf(row: InventoryRow, quantity = 1): LabelQueueItem {
	return {
		id: row.product_pid || row.sku || String(row.product_id),
		name: row.product_name,
		sku: row.sku ?? '',
		price: row.price,
		brand: 'Prémium',
		quantity
	};
}

/** Adds n labels of the row: to its existing item (same id, or same non-empty SKU) or as a new item. */
export function addToQueue(queue: LabelQueueItem[], row: InventoryRow, n = 1): LabelQueueItem[] {
	const item = queueItemOf(row, n);
	const at = queue.findIndex((q) => q.id === item.id || (item.sku !== '' && q.sku === item.sku));
	if (at < 0) return [...queue, item];
	return queue.map((q, i) => (i === at ? { ...q, quantity: Math.min(LABEL_QUANTITY_MAX, labelCount(q.quantity) + n) } : q));
}

/**
 * The row the opening link asks for: by its SKU when the link has one, or by
 * the product id. An empty SKU never matches the rows that have none.
 */
export function preselectedRow(rows: InventoryRow[], sku: string | null, product: string | null): InventoryRow | undefined {
	if (!sku && !product) return undefined;
	return rows.find((r) => (!!sku && r.sku === sku) || (!!product && String(r.product_id) === product));
}

/** Rows of the picker for the search text (all rows when it is blank). */
export function filterRows(rows: InventoryRow[], search: string): InventoryRow[] {
	if (search.trim() === '') return rows;
	const needle = search.toLowerCase();
	return rows.filter((r) => r.product_name.toLowerCase().includes(needle) || (r.sku ?? '').toLowerCase().includes(needle));
}

/** The text the barcode carries: the SKU, else the item's id. */
export const barcodeText = (item: Pick<LabelQueueItem, 'sku' | 'id'>) => item.sku || item.id;

/**
 * Whether the item's barcode can be printed: Code 128 carries printable ASCII
 * only, and a barcode that scans as another text is worse than none.
 */
export const barcodePrintable = (item: Pick<LabelQueueItem, 'sku' | 'id'>) => fitsCode128B(barcodeText(item).trim());

export const NO_BARCODE_TEXT = 'Nincs vonalkód: a cikkszám ékezetes vagy különleges karaktert tartalmaz.';

const LABELS_PER_A4 = 24;

function barcodeMarkup(item: LabelQueueItem, config: LabelConfig): string {
	if (!config.showBarcode) return '';
	if (!barcodePrintable(item)) return `<div class="no-barcode">${escapeHtml(NO_BARCODE_TEXT)}</div>`;
	const height = config.heightMm <= 25 ? 24 : config.isShelfTag ? 32 : 36;
	const moduleWidth = config.widthMm <= 40 ? 1.4 : 1.8;
	return code128Svg(barcodeText(item), { height, moduleWidth, showText: config.showSku, fontSize: 9 });
}

function labelMarkup(item: LabelQueueItem, config: LabelConfig): string {
	const size = `style="width:${config.widthMm}mm;height:${config.heightMm}mm"`;
	const barcode = barcodeMarkup(item, config);
	const price = config.showPrice ? formatHUF(item.price) : '';
	const store = config.showStoreName ? `<span class="store-name">${escapeHtml(config.storeNameText)}</span>` : '';
	const brand = config.showBrand && item.brand ? `<span class="brand">${escapeHtml(item.brand)}</span>` : '';
	const name = escapeHtml(item.name);
	if (config.isShelfTag) {
		return `<div class="label shelf-label" ${size}><div class="shelf-header">${store}${brand}</div><div class="shelf-title">${name}</div><div class="shelf-main">${config.showPrice ? `<div class="price-big">${escapeHtml(price)}</div>` : ''}<div class="shelf-barcode">${barcode}</div></div></div>`;
	}
	if (config.templateId === '40x20') {
		return `<div class="label compact-label" ${size}><div class="compact-title">${name}</div><div class="compact-row"><div class="compact-barcode">${barcode}</div>${config.showPrice ? `<div class="compact-price">${escapeHtml(price)}</div>` : ''}</div></div>`;
	}
	return `<div class="label standard-label" ${size}><div class="label-top">${store}${brand}</div><div class="product-name">${name}</div><div class="barcode-wrap">${barcode}</div><div class="label-bottom">${config.showSku ? `<span class="sku-text">${escapeHtml(item.sku)}</span>` : '<span></span>'}${config.showPrice ? `<span class="price-tag">${escapeHtml(price)}</span>` : ''}</div></div>`;
}

function styleSheet(config: LabelConfig, a4: boolean): string {
	const w = `${config.widthMm}mm`;
	const h = `${config.heightMm}mm`;
	const common = `
.a4-page, .a4-page *, .roll-label-container, .roll-label-container *, .label, .label * { box-sizing: border-box; margin: 0; padding: 0; }
body { margin: 0; padding: 0; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Arial, sans-serif; background: #fff; color: #000; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.label { display: flex; flex-direction: column; justify-content: space-between; padding: 1.5mm 2mm; background: #fff; overflow: hidden; }
.standard-label, .compact-label, .shelf-label { border: 1px dashed #d1d5db; }
.label-top, .shelf-header { display: flex; justify-content: space-between; gap: 1mm; font-size: 7pt; font-weight: 700; text-transform: uppercase; }
.store-name { font-weight: 800; }
.brand { font-weight: 600; color: #374151; }
.product-name { font-size: 8.5pt; font-weight: 700; line-height: 1.15; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden; }
.barcode-wrap { flex: 1; min-height: 10mm; display: flex; align-items: center; justify-content: center; overflow: hidden; }
.barcode-wrap svg { max-height: 100%; }
.label-bottom { display: flex; justify-content: space-between; align-items: baseline; font-size: 7.5pt; }
.sku-text { font-family: monospace; font-weight: 600; color: #4b5563; }
.price-tag { font-size: 11pt; font-weight: 900; }
.no-barcode { font-size: 6.5pt; color: #b91c1c; text-align: center; line-height: 1.2; }
.compact-label { padding: 1mm 1.5mm; }
.compact-title { font-size: 7pt; font-weight: 700; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.compact-row { display: flex; align-items: center; gap: 2mm; }
.compact-barcode { flex: 1; height: 11mm; overflow: hidden; }
.compact-barcode svg { height: 100%; }
.compact-price { font-size: 8.5pt; font-weight: 900; white-space: nowrap; }
.shelf-label { padding: 2mm 3mm; }
.shelf-header { font-size: 8pt; }
.shelf-title { font-size: 10pt; font-weight: 800; margin: 1mm 0; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden; }
.shelf-main { display: flex; justify-content: space-between; align-items: flex-end; gap: 3mm; }
.price-big { font-size: 18pt; font-weight: 900; letter-spacing: -0.5px; white-space: nowrap; }
.shelf-barcode { width: 32mm; height: 12mm; margin-left: auto; }
.shelf-barcode svg { height: 100%; }
@media print { .print-toolbar { display: none !important; } .label { width: ${w} !important; height: ${h} !important; border: none !important; } }`;
	if (a4) {
		// The named sheet: 3 × 8 labels of 70 × 37 mm edge to edge, 0.5 mm of
		// paper above the first row (210 = 3 × 70, 297 = 0.5 + 8 × 37 + 0.5).
		return `${common}
@page { size: 210mm 297mm; margin: 0; }
.a4-page { width: ${A4_SHEET.pageWidthMm}mm; height: ${A4_SHEET.pageHeightMm - A4_SHEET.topMm}mm; padding-top: ${A4_SHEET.topMm}mm; margin: 0; overflow: hidden; page-break-after: always; break-after: page; }
.a4-page:last-child { page-break-after: auto; break-after: auto; }
.a4-grid { display: grid; grid-template-columns: repeat(${A4_SHEET.columns}, ${A4_SHEET.labelWidthMm}mm); grid-template-rows: repeat(${A4_SHEET.rows}, ${A4_SHEET.labelHeightMm}mm); gap: 0; }
.a4-grid .label { width: ${A4_SHEET.labelWidthMm}mm; height: ${A4_SHEET.labelHeightMm}mm; border: 0.5px dashed #e5e7eb; border-radius: 0; margin: 0; }`;
	}
	return `${common}
@page { size: ${w} ${h}; margin: 0; }
html, body { width: ${w}; height: ${h}; margin: 0; padding: 0; overflow: hidden; }
.roll-label-container { width: ${w}; height: ${h}; max-width: ${w}; max-height: ${h}; display: flex; align-items: center; justify-content: center; overflow: hidden; page-break-after: always; break-after: page; page-break-inside: avoid; break-inside: avoid; }
.roll-label-container .label { border: none; }
.roll-label-container:last-child { page-break-after: auto; break-after: auto; }
@media print {
  html, body { width: ${w} !important; height: ${h} !important; overflow: hidden !important; background: #fff !important; }
  .roll-label-container { width: ${w} !important; height: ${h} !important; margin: 0 !important; padding: 0 !important; box-shadow: none !important; border: none !important; page-break-after: always; }
}`;
}

/** Prints itself once loaded and closes its window afterwards (the label window). */
const SELF_PRINT_SCRIPT = `<script>
window.addEventListener('load', function () {
  setTimeout(function () {
    window.addEventListener('afterprint', function () { setTimeout(function () { window.close(); }, 200); });
    window.print();
    setTimeout(function () { window.close(); }, 60000);
  }, 400);
});
</script>`;

/** The whole label document of the queue. */
export function buildLabelDocument(queue: LabelQueueItem[], config: LabelConfig): string {
	const labels: string[] = [];
	for (const item of queue) {
		const markup = labelMarkup(item, config);
		for (let i = 0; i < labelCount(item.quantity); i++) labels.push(markup);
	}
	const a4 = config.templateId === 'a4_24';
	let body: string;
	if (a4) {
		const pages: string[] = [];
		for (let i = 0; i < labels.length; i += LABELS_PER_A4)
			pages.push(`<div class="a4-page"><div class="a4-grid">${labels.slice(i, i + LABELS_PER_A4).join('')}</div></div>`);
		body = pages.join('');
	} else {
		body = labels.map((l) => `<div class="roll-label-container">${l}</div>`).join('');
	}
	return `<!DOCTYPE html><html lang="hu"><head><meta charset="UTF-8"><title>Címkenyomtatás - ${escapeHtml(config.storeNameText)}</title><style>${styleSheet(config, a4)}</style></head><body>${SELF_PRINT_SCRIPT}${body}</body></html>`;
}
