/**
 * Stored times are UTC: RFC 3339 texts written by the backend, or SQLite's
 * "2025-12-06 05:00:00" form where a column default filled them. The till
 * shows them as Budapest time.
 */
export const SHOP_TIME_ZONE = 'Europe/Budapest';

export function parseStoredTime(text: unknown): Date | null {
	if (typeof text !== 'string' || text.trim() === '') return null;
	let iso = text.trim();
	if (/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(iso)) iso = iso.replace(' ', 'T') + 'Z';
	const date = new Date(iso);
	return Number.isNaN(date.getTime()) ? null : date;
}

function format(text: unknown, options: Intl.DateTimeFormatOptions): string {
	const date = parseStoredTime(text);
	if (!date) return '';
	return new Intl.DateTimeFormat('hu-HU', { timeZone: SHOP_TIME_ZONE, ...options }).format(date);
}

/** "14:05" */
export const clockOf = (text: unknown) => format(text, { hour: '2-digit', minute: '2-digit' });

/** "2025. 12. 06." */
export const dateOf = (text: unknown) =>
	format(text, { year: 'numeric', month: '2-digit', day: '2-digit' });

/** "2025. 12. 06. 14:05" */
export const dateTimeOf = (text: unknown) =>
	format(text, { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });

/** "2025. 12. 06. 14:05:09" */
export const dateTimeSecondsOf = (text: unknown) =>
	format(text, {
		year: 'numeric',
		month: '2-digit',
		day: '2-digit',
		hour: '2-digit',
		minute: '2-digit',
		second: '2-digit'
	});

/** The current time as the stored form, for formatting "now" the same way. */
export const nowText = () => new Date().toISOString();
