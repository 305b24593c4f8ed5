import { invokeCommand } from '$lib/api';
import { activePrintDocument } from '$lib/stores/printDocument';

export { activePrintDocument };

export const POS_TRIGGER_PRINT = 'POS_TRIGGER_PRINT';

const PAGE_STYLE_ID = 'pos-print-page-style';
const RENDER_WAIT_MS = 250;
const SAFETY_MS = 180_000;

/** A document's page-level rules for html and body style the print root instead of the till's page. */
export function scopePrintCss(html: string): string {
	return html
		.replace(/\bhtml\s*,\s*body\s*\{/gi, '#pos-print-root {')
		.replace(/\bbody\s*,\s*html\s*\{/gi, '#pos-print-root {')
		.replace(/\bbody\s*\{/gi, '#pos-print-root {')
		.replace(/(@media[^{]+\{\s*)body\b/gi, '$1#pos-print-root');
}

let safetyTimer: ReturnType<typeof setTimeout> | undefined;

function clearPageSize() {
	document.getElementById(PAGE_STYLE_ID)?.remove();
	document.documentElement.style.removeProperty('--print-page-width');
	document.documentElement.style.removeProperty('--print-page-height');
}

function setPageSize(widthMm: number, heightMm: number) {
	let style = document.getElementById(PAGE_STYLE_ID);
	if (!style) {
		style = document.createElement('style');
		style.id = PAGE_STYLE_ID;
		document.head.appendChild(style);
	}
	style.textContent = `@page { size: ${widthMm}mm ${heightMm}mm !important; margin: 0 !important; }`;
	document.documentElement.style.setProperty('--print-page-width', `${widthMm}mm`);
	document.documentElement.style.setProperty('--print-page-height', `${heightMm}mm`);
}

/** Prints a self-contained HTML document from the hidden print root of the main window. */
export async function printDocument(
	html: string,
	size?: { widthMm?: number; heightMm?: number }
): Promise<void> {
	activePrintDocument.set(scopePrintCss(html));
	if (size?.widthMm && size?.heightMm) setPageSize(size.widthMm, size.heightMm);
	else clearPageSize();
	await new Promise((resolve) => setTimeout(resolve, RENDER_WAIT_MS));

	const cleanUp = () => {
		window.removeEventListener('afterprint', cleanUp);
		clearTimeout(safetyTimer);
		clearPageSize();
		activePrintDocument.set(null);
	};
	window.addEventListener('afterprint', cleanUp);
	clearTimeout(safetyTimer);
	safetyTimer = setTimeout(() => {
		window.removeEventListener('afterprint', cleanUp);
		cleanUp();
	}, SAFETY_MS);

	window.focus();
	try {
		await invokeCommand('print_window');
	} catch (error) {
		console.warn('Native print failed, using the web view print:', error);
		try {
			window.print();
		} catch (fallbackError) {
			console.warn('Web view print failed, opening the document in the browser:', fallbackError);
			await openHtmlDocument(html);
			cleanUp();
		}
	}
}

/** Saves the document and opens it in the system browser; a blob page where the backend cannot. */
export async function openHtmlDocument(html: string, prefix = 'dokumentum'): Promise<string | null> {
	try {
		return await invokeCommand<string>('open_html_document', { html, filenamePrefix: prefix });
	} catch (error) {
		console.warn('Opening the document through the backend failed:', error);
		const url = URL.createObjectURL(new Blob([html], { type: 'text/html;charset=utf-8' }));
		const opened = window.open(url, '_blank');
		if (!opened) {
			const link = document.createElement('a');
			link.href = url;
			link.download = `${prefix}.html`;
			link.click();
		}
		return null;
	}
}
