/** What the till's framed, printable documents share. */

/** Saves an HTML document through a temporary link (the browser's own download). */
export function downloadHtml(html: string, filename: string): void {
	const url = URL.createObjectURL(new Blob([html], { type: 'text/html;charset=utf-8' }));
	const link = document.createElement('a');
	link.href = url;
	link.download = filename;
	link.rel = 'noopener';
	document.body.appendChild(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** A4 portrait, for `printDocument`. */
export const A4 = { widthMm: 210, heightMm: 297 };
