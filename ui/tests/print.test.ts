import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
	POS_TRIGGER_PRINT,
	PRINT_SAFETY_MS,
	PRINT_SETTLE_MS,
	TRIGGER_PRINT_SCRIPT,
	escapeHtml,
	isPrintTrigger,
	listenForPrintTrigger,
	openHtmlDocument,
	printDocument,
	scopePrintCss
} from '$lib/print';
import { activePrintDocument } from '$lib/stores/printDocument';
import { DOWNLOAD_EVENT, downloadMessage } from '$lib/print/download';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import { installBridge, removeBridge } from './bridge';

const pageStyle = () => document.getElementById('pos-print-page-style');
const cssVar = (name: string) => document.documentElement.style.getPropertyValue(name);

beforeEach(() => {
	vi.useFakeTimers();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
	// Every print of a test ends before the next test starts.
	if (vi.isFakeTimers()) await vi.runAllTimersAsync();
	vi.useRealTimers();
	removeBridge();
	activePrintDocument.set(null);
	pageStyle()?.remove();
	document.documentElement.removeAttribute('style');
});

describe('scopePrintCss', () => {
	it.each([
		['html and body together', 'html, body { margin: 0 }', '#pos-print-root { margin: 0 }'],
		['body and html together', 'body ,html{ margin: 0 }', '#pos-print-root { margin: 0 }'],
		['body alone', 'body { font: 10pt serif }', '#pos-print-root { font: 10pt serif }'],
		['any case', 'HTML,BODY{color:red} BODY {x:y}', '#pos-print-root {color:red} #pos-print-root {x:y}'],
		['body inside @media', '@media print { body { color: black } }', '@media print { #pos-print-root { color: black } }'],
		['body right after the @media brace', '@media print{body{color:black}}', '@media print{#pos-print-root {color:black}}'],
		['every occurrence', 'body{a:1} p{b:2} body{c:3}', '#pos-print-root {a:1} p{b:2} #pos-print-root {c:3}']
	])('%s', (_case, css, expected) => {
		expect(scopePrintCss(css)).toBe(expected);
	});

	it('leaves class, element and @page rules and words that only contain "body" alone', () => {
		const css = '.body { x: 1 } tbody { y: 2 } @page { size: A4 } .card-body{z:3} p.body{w:4} #body {v:5}';
		expect(scopePrintCss(css)).toBe(css);
	});

	it('rewrites the style sheet of a whole document and keeps its markup', () => {
		const html =
			'<!DOCTYPE html><html><head><style>html, body { margin: 0; } @media print { body { color: #000; } } .total { font-weight: 700; }</style></head><body><p class="total">1 990 Ft</p></body></html>';
		const scoped = scopePrintCss(html);
		expect(scoped).toContain('<style>#pos-print-root { margin: 0; } @media print { #pos-print-root { color: #000; } } .total');
		expect(scoped).toContain('<body><p class="total">1 990 Ft</p></body>');
	});
});

describe('printDocument', () => {
	it('shows the scoped document, prints the main window after the root has settled, and cleans up on afterprint', async () => {
		const invoke = installBridge();
		const printing = printDocument('<style>body { color: red }</style><h1>Nyugta</h1>');
		expect(get(activePrintDocument)).toBe('<style>#pos-print-root { color: red }</style><h1>Nyugta</h1>');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS - 1);
		expect(invoke).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		await printing;
		expect(invoke).toHaveBeenCalledWith('print_window', {}, undefined);
		// The root stays while the print runs.
		expect(get(activePrintDocument)).not.toBeNull();
		window.dispatchEvent(new Event('afterprint'));
		expect(get(activePrintDocument)).toBeNull();
	});

	it('sets the page size for a sized print and removes it afterwards', async () => {
		installBridge();
		const printing = printDocument('<p>A4</p>', { widthMm: 210, heightMm: 297 });
		expect(pageStyle()?.textContent).toBe('@page { size: 210mm 297mm !important; margin: 0 !important; }');
		expect(document.head.contains(pageStyle())).toBe(true);
		expect(cssVar('--print-page-width')).toBe('210mm');
		expect(cssVar('--print-page-height')).toBe('297mm');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await printing;
		window.dispatchEvent(new Event('afterprint'));
		expect(pageStyle()).toBeNull();
		expect(cssVar('--print-page-width')).toBe('');
		expect(cssVar('--print-page-height')).toBe('');
	});

	it('asks the shell for a paper without margins only when the print says so', async () => {
		installBridge();
		const sheet = printDocument('<p>címkeív</p>', { widthMm: 210, heightMm: 297, marginMm: 0 });
		expect(cssVar('--print-page-margin')).toBe('0mm');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await sheet;
		window.dispatchEvent(new Event('afterprint'));
		expect(cssVar('--print-page-margin')).toBe('');
		const card = printDocument('<p>jótállási jegy</p>', { widthMm: 210, heightMm: 297 });
		expect(cssVar('--print-page-width')).toBe('210mm');
		expect(cssVar('--print-page-margin')).toBe('');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await card;
		window.dispatchEvent(new Event('afterprint'));
	});

	it.each([
		['only a width', { widthMm: 210 }],
		['a zero height', { widthMm: 210, heightMm: 0 }],
		['no size', undefined]
	])('%s counts as no size and removes a page style left from an earlier print', async (_case, size) => {
		installBridge();
		// A sized print whose afterprint never came.
		void printDocument('<p>1</p>', { widthMm: 50, heightMm: 30 });
		expect(pageStyle()).not.toBeNull();
		const second = printDocument('<p>2</p>', size);
		expect(pageStyle()).toBeNull();
		expect(cssVar('--print-page-width')).toBe('');
		expect(get(activePrintDocument)).toBe('<p>2</p>');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await second;
	});

	it('takes the root away after 180 s when afterprint never fires', async () => {
		installBridge();
		const printing = printDocument('<p>x</p>', { widthMm: 210, heightMm: 297 });
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await printing;
		await vi.advanceTimersByTimeAsync(PRINT_SAFETY_MS - 1);
		expect(get(activePrintDocument)).toBe('<p>x</p>');
		await vi.advanceTimersByTimeAsync(1);
		expect(get(activePrintDocument)).toBeNull();
		expect(pageStyle()).toBeNull();
	});

	it("falls back to the web view's print when print_window fails, and keeps the root until afterprint", async () => {
		installBridge(() => {
			throw 'no window system to print with';
		});
		const print = vi.spyOn(window, 'print').mockImplementation(() => {});
		const printing = printDocument('<p>x</p>');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await expect(printing).resolves.toBeUndefined();
		expect(print).toHaveBeenCalledTimes(1);
		expect(get(activePrintDocument)).toBe('<p>x</p>');
		window.dispatchEvent(new Event('afterprint'));
		expect(get(activePrintDocument)).toBeNull();
	});

	it('opens the unscoped document in the browser when both prints fail, and cleans up at once', async () => {
		const invoke = installBridge((name) => {
			if (name === 'print_window') throw 'refused';
			return '/tmp/vesko-pos-0/dokumentum-1.html';
		});
		vi.spyOn(window, 'print').mockImplementation(() => {
			throw new Error('not here');
		});
		const html = '<style>body { margin: 0 }</style><p>x</p>';
		const printing = printDocument(html, { widthMm: 210, heightMm: 297 });
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await expect(printing).resolves.toBeUndefined();
		expect(invoke).toHaveBeenLastCalledWith('open_html_document', { html, filenamePrefix: 'dokumentum' }, undefined);
		expect(get(activePrintDocument)).toBeNull();
		expect(pageStyle()).toBeNull();
	});

	it("a second print takes over the root; the first one's afterprint still cleans up", async () => {
		installBridge();
		const first = printDocument('<p>1</p>');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await first;
		const second = printDocument('<p>2</p>', { widthMm: 50, heightMm: 30 });
		expect(get(activePrintDocument)).toBe('<p>2</p>');
		await vi.advanceTimersByTimeAsync(PRINT_SETTLE_MS);
		await second;
		window.dispatchEvent(new Event('afterprint'));
		expect(get(activePrintDocument)).toBeNull();
		expect(pageStyle()).toBeNull();
	});
});

describe('openHtmlDocument', () => {
	it('saves through the backend under the prefix and answers the path', async () => {
		const invoke = installBridge(() => '/tmp/vesko-pos-0/Kasszazaras-1.html');
		await expect(openHtmlDocument('<p>x</p>', 'Kasszazaras')).resolves.toBe('/tmp/vesko-pos-0/Kasszazaras-1.html');
		expect(invoke).toHaveBeenCalledWith('open_html_document', { html: '<p>x</p>', filenamePrefix: 'Kasszazaras' }, undefined);
	});

	it('without the backend opens the document as a blob page', async () => {
		const createObjectURL = vi.fn(() => 'blob:vesko/1');
		vi.stubGlobal('URL', Object.assign(URL, { createObjectURL }));
		const open = vi.spyOn(window, 'open').mockImplementation(() => ({}) as Window);
		await expect(openHtmlDocument('<p>é</p>')).resolves.toBeNull();
		const blob = (createObjectURL.mock.calls[0] as unknown as [Blob])[0];
		expect(blob.type).toBe('text/html;charset=utf-8');
		vi.useRealTimers(); // jsdom's FileReader reports through a timer
		const text = await new Promise<string>((resolve) => {
			const reader = new FileReader();
			reader.onload = () => resolve(String(reader.result));
			reader.readAsText(blob);
		});
		expect(text).toBe('<p>é</p>');
		expect(open).toHaveBeenCalledWith('blob:vesko/1', '_blank');
	});

	it.each([
		['the default prefix', undefined, 'dokumentum.html'],
		['a given prefix', 'Cimkék', 'Cimkék.html']
	])('with pop-ups blocked downloads under %s', async (_case, prefix, name) => {
		vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:vesko/2' }));
		vi.spyOn(window, 'open').mockImplementation(() => null);
		const clicked: HTMLAnchorElement[] = [];
		vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
			clicked.push(this);
		});
		await expect(openHtmlDocument('<p>x</p>', prefix)).resolves.toBeNull();
		expect(clicked).toHaveLength(1);
		expect(clicked[0].download).toBe(name);
		expect(clicked[0].href).toBe('blob:vesko/2');
	});
});

describe('downloads in the desktop window', () => {
	afterEach(() => respondDialog(false));

	it.each([
		[{ path: '/home/bolt/Letöltések/Cimkék (2).html', name: 'Cimkék (2).html' }, 'A fájl a letöltési mappába került: /home/bolt/Letöltések/Cimkék (2).html'],
		[{ error: 'A fájl nem menthető a letöltési mappába: a fájlnév túl hosszú.' }, 'A fájl nem menthető a letöltési mappába: a fájlnév túl hosszú.']
	])('the last fallback of the print path saves the document and tells where it went (%j)', async (detail, message) => {
		vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:vesko://localhost/3', revokeObjectURL: () => {} }));
		vi.spyOn(window, 'open').mockImplementation(() => null);
		vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
		installBridge(() => {
			throw 'A dokumentum nem menthető: nincs elég hely a lemezen.';
		});
		await expect(openHtmlDocument('<p>x</p>', 'Cimkék')).resolves.toBeNull();
		expect(get(dialogRequest)).toBeNull();
		// What the shell sends once the download has ended.
		window.dispatchEvent(new CustomEvent(DOWNLOAD_EVENT, { detail }));
		expect(get(dialogRequest)?.message).toBe(message);
		expect(get(dialogRequest)?.kind).toBe('alert');
	});

	it('says nothing for an event without an outcome', () => {
		expect(downloadMessage({})).toBeNull();
	});
});

describe('POS_TRIGGER_PRINT', () => {
	it('the host prints on its message and ignores every other', () => {
		const onTrigger = vi.fn();
		const stop = listenForPrintTrigger(onTrigger);
		window.dispatchEvent(new MessageEvent('message', { data: { type: 'SOMETHING_ELSE' } }));
		window.dispatchEvent(new MessageEvent('message', { data: 'POS_TRIGGER_PRINT' }));
		expect(onTrigger).not.toHaveBeenCalled();
		window.dispatchEvent(new MessageEvent('message', { data: { type: POS_TRIGGER_PRINT } }));
		expect(onTrigger).toHaveBeenCalledTimes(1);
		stop();
		window.dispatchEvent(new MessageEvent('message', { data: { type: POS_TRIGGER_PRINT } }));
		expect(onTrigger).toHaveBeenCalledTimes(1);
		expect(isPrintTrigger(null)).toBe(false);
	});

	it("a framed document's button posts the message to its parent; on its own it prints itself", () => {
		const run = (self: { parent: unknown; print: () => void }) =>
			new Function('window', `${TRIGGER_PRINT_SCRIPT}; triggerDocumentPrint();`)(self);
		const postMessage = vi.fn();
		const framed = { parent: { postMessage }, print: vi.fn() };
		run(framed);
		expect(postMessage).toHaveBeenCalledWith({ type: POS_TRIGGER_PRINT }, '*');
		expect(framed.print).not.toHaveBeenCalled();

		const alone: { parent: unknown; print: () => void } = { parent: null, print: vi.fn() };
		alone.parent = alone;
		run(alone);
		expect(alone.print).toHaveBeenCalledTimes(1);
	});
});

describe('escapeHtml', () => {
	it('escapes the five characters and treats absent text as empty', () => {
		expect(escapeHtml(`<a href="x">Tom & Jerry's</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#039;s&lt;/a&gt;');
		expect(escapeHtml(undefined)).toBe('');
		expect(escapeHtml(null)).toBe('');
	});
});
