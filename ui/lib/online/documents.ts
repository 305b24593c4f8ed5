/** What the till's framed, printable documents share. */
import { escapeHtml } from '$lib/services/html';
import { downloadBlob } from '$lib/print/download';

/**
 * A line of details such as "Szerviz • 1011 Budapest • Tel: +36 1 234 5678":
 * each present value after its label, joined by " • ". An empty value takes
 * its label and its separator with it, so a shop without a phone number prints
 * no bare "Tel:" and no doubled bullets. Values come back escaped.
 */
export function detailsLine(parts: { label?: string; value: unknown }[]): string {
	return parts
		.map(({ label, value }) => ({ label, text: value === null || value === undefined ? '' : String(value).trim() }))
		.filter((part) => part.text !== '')
		.map((part) => `${part.label ?? ''}${escapeHtml(part.text)}`)
		.join(' • ');
}

/** Saves an HTML document as a download (in the desktop window: into the download folder). */
export function downloadHtml(html: string, filename: string): void {
	downloadBlob(new Blob([html], { type: 'text/html;charset=utf-8' }), filename);
}

/** A4 portrait, for `printDocument`. */
export const A4 = { widthMm: 210, heightMm: 297 };

/**
 * Shows a document of the till (every value in it escaped) inside a shadow
 * root: the page's policy keeps framed documents out, and the shadow keeps the
 * document's styles off the app. Scripts in it never run, so its own screen-only
 * action bar is hidden; the preview's buttons do its work.
 */
export function documentPreview(node: HTMLElement, html: string) {
	const root = node.shadowRoot ?? node.attachShadow({ mode: 'open' });
	const render = (doc: string) => {
		const parsed = new DOMParser().parseFromString(doc, 'text/html');
		parsed.querySelectorAll('script').forEach((s) => s.remove());
		const styles = Array.from(parsed.querySelectorAll('style'), (s) =>
			(s.textContent ?? '').replace(/(^|[\s},])body\s*\{/g, '$1.doc-body {').replace(/@page[^{]*\{[^}]*\}/g, '')
		).join('\n');
		root.innerHTML = `<style>${styles}\n.actions { display: none !important; } .doc-body { background: #fff; padding: 12mm 14mm; }</style><div class="doc-body">${parsed.body.innerHTML}</div>`;
	};
	render(html);
	return { update: render };
}
