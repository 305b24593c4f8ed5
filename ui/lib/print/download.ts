/**
 * Files the till's pages hand to the user (a document saved as .html, a ticket
 * PDF when the backend cannot save it). In the desktop window the shell saves
 * such a download in the download folder and sends `DOWNLOAD_EVENT` with where
 * it went (or why it could not); the user is told either way. In a browser the
 * browser's own download takes over and nothing is sent.
 */
import { alertDialog } from '$lib/services/dialog';

/** The window event of the desktop shell once a download has ended. */
export const DOWNLOAD_EVENT = 'vesko-download';

export interface DownloadOutcome {
	path?: string;
	name?: string;
	error?: string;
}

/** What the user reads once the shell has saved (or failed to save) a download. */
export function downloadMessage(outcome: DownloadOutcome): string | null {
	if (outcome.error) return outcome.error;
	if (outcome.path) return `A fájl a letöltési mappába került: ${outcome.path}`;
	return null;
}

let listening = false;

function onDownload(event: Event) {
	const message = downloadMessage(((event as CustomEvent).detail ?? {}) as DownloadOutcome);
	if (message) void alertDialog(message);
}

/** Starts telling the user about the shell's downloads; once per page is enough. */
export function listenForDownloads(): void {
	if (listening || typeof window === 'undefined') return;
	listening = true;
	window.addEventListener(DOWNLOAD_EVENT, onDownload);
}

/** Hands `blob` to the user as a file named `filename` through a download link. */
export function downloadBlob(blob: Blob, filename: string, keepUrlMs = 60_000): string {
	listenForDownloads();
	const url = URL.createObjectURL(blob);
	const link = document.createElement('a');
	link.href = url;
	link.download = filename;
	link.rel = 'noopener';
	document.body.appendChild(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL?.(url), keepUrlMs);
	return url;
}
