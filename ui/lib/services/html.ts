/**
 * Escapes a value for an HTML document the till writes itself (invoices,
 * reports, work sheets, labels, tickets): every value that came from a record,
 * the back office or the keyboard goes through here. Null and undefined give "".
 */
export function escapeHtml(value: unknown): string {
	if (value === null || value === undefined) return '';
	return String(value)
		.replace(/&/g, '&amp;')
		.replace(/</g, '&lt;')
		.replace(/>/g, '&gt;')
		.replace(/"/g, '&quot;')
		.replace(/'/g, '&#039;');
}
