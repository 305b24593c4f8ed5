/**
 * The print path of the main window. A document is a self-contained HTML string
 * built by a screen; it is shown in the hidden #pos-print-root of the root layout
 * and printed natively with `print_window`, else with the web view's own print,
 * else opened in the system browser.
 *
 * Documents escape every value they take from data (`escapeHtml`): the root
 * inserts them as raw HTML.
 */
import { invokeCommand } from '$lib/api';
import { activePrintDocument } from '$lib/stores/printDocument';
import { downloadBlob } from './download';

export { activePrintDocument };

/** The type of the window message a framed document sends to have its host print it. */
export const POS_TRIGGER_PRINT = 'POS_TRIGGER_PRINT';

export interface PrintSize {
	widthMm?: number;
	heightMm?: number;
	/**
	 * The paper's margin on every side, for a sheet whose content has its own
	 * places on the paper (an A4 label sheet: 0). Without it the printer keeps
	 * its usual margins.
	 */
	marginMm?: number;
}

const PAGE_STYLE_ID = 'pos-print-page-style';
const ROOT = '#pos-print-root';
/** The root renders and lays out before the print starts. */
export const PRINT_SETTLE_MS = 250;
/** When "afterprint" never comes, the root goes after this. */
export const PRINT_SAFETY_MS = 180_000;

/**
 * Points the document's page-level rules (html, body) at the print root, so
 * they do not restyle the application's own page. Class, element and @page
 * rules stay as they are: a name that merely ends in "body" (.card-body,
 * #body, p.body) is not the body element.
 */
export function scopePrintCss(html: string): string {
	return html
		.replace(/(?<![\w.#-])html\s*,\s*body\s*\{/gi, `${ROOT} {`)
		.replace(/(?<![\w.#-])body\s*,\s*html\s*\{/gi, `${ROOT} {`)
		.replace(/(?<![\w.#-])body\s*\{/gi, `${ROOT} {`)
		.replace(/(@media[^{]+\{\s*)body\b/gi, `$1${ROOT}`);
}

let safetyTimer: ReturnType<typeof setTimeout> | null = null;

function removePageSize() {
	document.getElementById(PAGE_STYLE_ID)?.remove();
	document.documentElement.style.removeProperty('--print-page-width');
	document.documentElement.style.removeProperty('--print-page-height');
	document.documentElement.style.removeProperty('--print-page-margin');
}

function applyPageSize(widthMm: number, heightMm: number, marginMm?: number) {
	let style = document.getElementById(PAGE_STYLE_ID);
	if (!style) {
		style = document.createElement('style');
		style.id = PAGE_STYLE_ID;
		document.head.appendChild(style);
	}
	style.textContent = `@page { size: ${widthMm}mm ${heightMm}mm !important; margin: 0 !important; }`;
	document.documentElement.style.setProperty('--print-page-width', `${widthMm}mm`);
	document.documentElement.style.setProperty('--print-page-height', `${heightMm}mm`);
	// The desktop shell reads these three when it sets up the paper.
	if (marginMm !== undefined && Number.isFinite(marginMm) && marginMm >= 0)
		document.documentElement.style.setProperty('--print-page-margin', `${marginMm}mm`);
	else document.documentElement.style.removeProperty('--print-page-margin');
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Prints the document from the main window. Resolves once the print has been
 * handed over (not when paper comes out); never rejects because a print failed.
 * With both sizes given (and not zero) the page is exactly that size.
 */
export async function printDocument(html: string, size?: PrintSize): Promise<void> {
	activePrintDocument.set(scopePrintCss(html));
	if (size?.widthMm && size?.heightMm) applyPageSize(size.widthMm, size.heightMm, size.marginMm);
	else removePageSize();

	await wait(PRINT_SETTLE_MS);

	let done = false;
	const cleanup = () => {
		window.removeEventListener('afterprint', cleanup);
		if (done) return;
		done = true;
		if (safetyTimer !== null) clearTimeout(safetyTimer);
		safetyTimer = null;
		removePageSize();
		activePrintDocument.set(null);
	};
	window.addEventListener('afterprint', cleanup);
	if (safetyTimer !== null) clearTimeout(safetyTimer);
	safetyTimer = setTimeout(() => {
		window.removeEventListener('afterprint', cleanup);
		cleanup();
	}, PRINT_SAFETY_MS);

	window.focus();
	try {
		await invokeCommand('print_window');
	} catch (error) {
		console.warn('[print] print_window failed, using the web view print', error);
		try {
			window.print();
		} catch (printError) {
			console.warn('[print] the web view print failed, opening the document in the browser', printError);
			await openHtmlDocument(html);
			cleanup();
		}
	}
}

/**
 * Saves the document and opens it in the system browser; gives the saved file's
 * path, or null when only the browser-side fallback (a blob page or a download)
 * was possible. Never rejects.
 */
export async function openHtmlDocument(html: string, prefix = 'dokumentum'): Promise<string | null> {
	try {
		return await invokeCommand<string>('open_html_document', { html, filenamePrefix: prefix });
	} catch (error) {
		console.warn('[print] open_html_document failed, opening the document here', error);
	}
	const blob = new Blob([html], { type: 'text/html;charset=utf-8' });
	const url = URL.createObjectURL(blob);
	let opened: Window | null = null;
	try {
		opened = window.open(url, '_blank');
	} catch {
		opened = null;
	}
	// The desktop window opens no page of its own: the document is saved as a
	// download instead, and the user told where.
	if (!opened) downloadBlob(blob, `${prefix}.html`);
	return null;
}

/** Whether a window message asks the host screen to print its document. */
export function isPrintTrigger(data: unknown): boolean {
	return typeof data === 'object' && data !== null && (data as { type?: unknown }).type === POS_TRIGGER_PRINT;
}

/**
 * For a screen that previews documents in a frame: calls `onTrigger` for every
 * `POS_TRIGGER_PRINT` message while it listens. Call it on mount; it gives the
 * function that stops listening (for unmount).
 */
export function listenForPrintTrigger(onTrigger: () => void): () => void {
	const handler = (event: MessageEvent) => {
		if (isPrintTrigger(event.data)) onTrigger();
	};
	window.addEventListener('message', handler);
	return () => window.removeEventListener('message', handler);
}

/**
 * The script a framed, printable document carries: its print button calls
 * `triggerDocumentPrint()`. Inside a frame it asks the host to print; opened on
 * its own in a browser it prints itself.
 */
export const TRIGGER_PRINT_SCRIPT = `function triggerDocumentPrint() {
  if (window.parent && window.parent !== window) {
    window.parent.postMessage({ type: '${POS_TRIGGER_PRINT}' }, '*');
  } else {
    window.print();
  }
}`;

/** Documents printed through here escape their values with the till's one helper. */
export { escapeHtml } from '$lib/services/html';
