/**
 * The three ways labels reach paper: roll labels straight to the label printer
 * (no dialog), else through the small print window, else the system browser;
 * A4 sheets through the main window's print path.
 */
import { invokeCommand } from '$lib/api';
import { openHtmlDocument, printDocument } from '$lib/print';
import { buildLabelDocument, type LabelConfig, type LabelQueueItem } from './labels';

/** The browser file of label documents is named after this. */
export const LABELS_FILE_PREFIX = 'Cimkék';

/** Rejects only when neither the direct print nor the print window worked. */
export async function printLabelHtmlNative(queue: LabelQueueItem[], config: LabelConfig, printerName: string): Promise<void> {
	const html = buildLabelDocument(queue, config);
	const size = { labelWidthMm: config.widthMm, labelHeightMm: config.heightMm };
	try {
		await invokeCommand('print_label_direct', { html, ...size, printerName });
		return;
	} catch (error) {
		console.warn('[labels] direct printing failed, opening the print window', error);
	}
	await invokeCommand('print_label_html', { html, ...size });
}

export function printLabelSheet(queue: LabelQueueItem[], config: LabelConfig): Promise<void> {
	// The sheet's labels sit edge to edge: no printer margin may shrink or shift them.
	return printDocument(buildLabelDocument(queue, config), { widthMm: 210, heightMm: 297, marginMm: 0 });
}

export function openLabelsInBrowser(queue: LabelQueueItem[], config: LabelConfig): Promise<string | null> {
	return openHtmlDocument(buildLabelDocument(queue, config), LABELS_FILE_PREFIX);
}

/** A roll print by the first route that works; the browser is the last resort. */
export async function printRoll(queue: LabelQueueItem[], config: LabelConfig, printerName: string): Promise<void> {
	try {
		await printLabelHtmlNative(queue, config, printerName);
	} catch (error) {
		console.warn('[labels] the print window failed too, opening the labels in the browser', error);
		await openLabelsInBrowser(queue, config);
	}
}

const LABEL_PRINTER = /niimbot|zebra|xprinter|dymo|tsc|brother|label|thermal/i;

export interface PrinterLike {
	name: string;
	is_default: boolean;
}

/** Where roll labels go: a label printer by name, else the default, else none (''). */
export function printTarget(printers: PrinterLike[]): string {
	return (printers.find((p) => LABEL_PRINTER.test(p.name)) ?? printers.find((p) => p.is_default))?.name ?? '';
}

/** The printer the screen shows: as the target, else the first printer at all. */
export function shownPrinter(printers: PrinterLike[]): string {
	return printTarget(printers) || (printers[0]?.name ?? '');
}
