/**
 * Stored times are UTC: RFC 3339 texts written by the backend, or SQLite's
 * "2025-12-06 05:00:00" form where a column default filled them. The till
 * shows every time, stored or current, as Budapest time in the Hungarian
 * 24-hour form, whatever zone and language the machine itself is set to.
 */
export const SHOP_TIME_ZONE = 'Europe/Budapest';

const formats = new Map<string, Intl.DateTimeFormat>();

function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
	const key = JSON.stringify(options);
	let found = formats.get(key);
	if (!found) {
		found = new Intl.DateTimeFormat('hu-HU', { timeZone: SHOP_TIME_ZONE, hourCycle: 'h23', ...options });
		formats.set(key, found);
	}
	return found;
}

const DAY: Intl.DateTimeFormatOptions = { year: 'numeric', month: '2-digit', day: '2-digit' };
const HM: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' };
const HMS: Intl.DateTimeFormatOptions = { ...HM, second: '2-digit' };

const asDate = (value: Date | string | null | undefined): Date | null =>
	value instanceof Date ? (Number.isNaN(value.getTime()) ? null : value) : parseStoredTime(value);

/** "14:05:09": the time of day of an instant (now, by default). */
export function timeOfDay(when: Date = new Date()): string {
	return formatter(HMS).format(when);
}

/** "2025-12-06": the calendar day in the shop at an instant (now, by default). */
export function shopDay(when: Date = new Date()): string {
	const parts = Object.fromEntries(formatter(DAY).formatToParts(when).map((p) => [p.type, p.value]));
	return `${parts.year}-${parts.month}-${parts.day}`;
}

/** "2025. 12. 06. 14:05:09" of an instant or a stored time; the text itself when it is no time. */
export function shownDateTime(value: Date | string | null | undefined): string {
	const date = asDate(value);
	if (!date) return value === null || value === undefined ? '' : String(value);
	return formatter({ ...DAY, ...HMS }).format(date);
}

/** "2025. 12. 06." of an instant or a stored time; the text itself when it is no time. */
export function shownDate(value: Date | string | null | undefined): string {
	const date = asDate(value);
	if (!date) return value === null || value === undefined ? '' : String(value);
	return formatter(DAY).format(date);
}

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
	return formatter(options).format(date);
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
