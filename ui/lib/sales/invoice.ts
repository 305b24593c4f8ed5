/**
 * The invoice of a finished sale: the buyer's form, issuing it through the
 * back office (with the direct fallback for a till that could not send the
 * request at all), the PDF, and the A4 document the till prints itself.
 */
import type { IssuePosInvoiceParams, Order, PosInvoiceResponse } from '$lib/api';
import { escapeHtml } from '$lib/services/html';
import { formatHUF } from '$lib/services/format';
import { splitWhole, vatOf } from '$lib/services/vat';
import type { CompletedSale } from './checkout';

export interface InvoiceForm {
	isCompany: boolean;
	clientName: string;
	taxNumber: string;
	postalCode: string;
	city: string;
	address: string;
	email: string;
}

export const emptyInvoiceForm = (clientName = ''): InvoiceForm => ({
	isCompany: false,
	clientName,
	taxNumber: '',
	postalCode: '1117',
	city: 'Budapest',
	address: '',
	email: ''
});

/**
 * The buyer kind switched. A company's invoice is a tax document: it carries
 * the seat typed for it, so the private buyer's pre-filled postal code and
 * city go; switching back to a private buyer brings them back into empty fields.
 */
export function switchBuyer(form: InvoiceForm, isCompany: boolean): InvoiceForm {
	const defaults = emptyInvoiceForm();
	if (isCompany) {
		return {
			...form,
			isCompany,
			postalCode: form.postalCode.trim() === defaults.postalCode ? '' : form.postalCode,
			city: form.city.trim() === defaults.city ? '' : form.city
		};
	}
	return {
		...form,
		isCompany,
		postalCode: form.postalCode.trim() === '' ? defaults.postalCode : form.postalCode,
		city: form.city.trim() === '' ? defaults.city : form.city
	};
}

export const INVOICE_FAILED = 'Nem sikerült a számla kiállítása.';

/** The form's own checks; null when it may be sent. */
export function invoiceFormError(form: InvoiceForm): string | null {
	if (form.clientName.trim() === '') return 'A vevő / cég neve kötelező!';
	if (form.isCompany && form.taxNumber.trim() === '')
		return 'Céges számlához az adószám megadása kötelező!';
	// A company's invoice is a tax document: it carries the real seat, never a default.
	if (
		form.isCompany &&
		(form.postalCode.trim() === '' || form.city.trim() === '' || form.address.trim() === '')
	)
		return 'Céges számlához a teljes cím (irányítószám, város, utca) megadása kötelező!';
	return null;
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export function invoiceParams(form: InvoiceForm, order: Order): IssuePosInvoiceParams {
	const params: IssuePosInvoiceParams = {
		order_pid: String(order.pid),
		client_name: form.clientName.trim(),
		payment_method: String(order.payment_method ?? '')
	};
	const email = orNull(form.email);
	if (email) params.client_email = email;
	if (form.isCompany) params.client_tax_number = form.taxNumber.trim();
	params.client_postal_code = orNull(form.postalCode) ?? (form.isCompany ? null : '1117');
	params.client_city = orNull(form.city) ?? (form.isCompany ? null : 'Budapest');
	const address = orNull(form.address);
	if (address) params.client_address = address;
	if (params.client_postal_code === null) delete params.client_postal_code;
	if (params.client_city === null) delete params.client_city;
	return params;
}

/** The order as the fallback sends it: built from what was kept at payment. */
export function fallbackOrderData(sale: CompletedSale): Record<string, unknown> {
	const o = sale.order;
	return {
		pid: o.pid,
		order_number: o.order_number,
		status: o.status,
		subtotal: o.subtotal,
		tax_amount: o.tax_amount,
		total: o.total,
		payment_method: o.payment_method,
		items: sale.lines.map((line) => ({
			product_id: line.product_id,
			variant_id: line.variant_id,
			product_name: line.product_name,
			quantity: line.quantity,
			unit_price: line.unit_price,
			total_price: line.total_price
		}))
	};
}

/**
 * Failures of `issue_pos_invoice` that happen before its request leaves the
 * till: the till has no credential to send. Only these may be retried by the
 * page itself; an error answer or a lost answer is shown, and the cashier
 * decides, so an invoice is never requested twice behind the cashier's back.
 */
const BEFORE_ANY_REQUEST = [
	'Ez a kassza nincs beállítva',
	'A kassza eszköz-azonosítójának megújítása sikertelen',
	'A bejelentkezés lejárt',
	'Token frissítési hiba',
	'Érvénytelen token válasz'
];

export function mayIssueDirectly(error: unknown): boolean {
	const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
	return BEFORE_ANY_REQUEST.some((prefix) => text.startsWith(prefix));
}

export interface IssueDeps {
	inShell(): boolean;
	issuePosInvoice(params: IssuePosInvoiceParams): Promise<PosInvoiceResponse>;
	connection(): Promise<{ url: string; headers: Record<string, string> }>;
	fetch: typeof fetch;
	updateOrderInvoiceNumber(orderPid: string, number: string): Promise<unknown>;
}

async function issueDirectly(
	params: IssuePosInvoiceParams,
	sale: CompletedSale,
	deps: IssueDeps
): Promise<PosInvoiceResponse> {
	const { url, headers } = await deps.connection();
	const pid = encodeURIComponent(String(sale.order.pid));
	const orderData = fallbackOrderData(sale);
	try {
		await deps.fetch(`${url}/api/sync/order/create/${pid}`, {
			method: 'POST',
			headers,
			body: JSON.stringify(orderData)
		});
	} catch {
		// The invoice request below carries the order as well.
	}
	const body: Record<string, unknown> = {};
	for (const key of [
		'client_name',
		'client_email',
		'client_tax_number',
		'client_postal_code',
		'client_city',
		'client_address',
		'payment_method'
	] as const) {
		const value = params[key];
		if (value !== undefined && value !== null && value !== '') body[key] = value;
	}
	body.order_data = orderData;
	const response = await deps.fetch(`${url}/api/orders/${pid}/invoice`, {
		method: 'POST',
		headers,
		body: JSON.stringify(body)
	});
	if (!response.ok) {
		let text = '';
		try {
			text = await response.text();
		} catch {
			text = '';
		}
		throw new Error(`Számla kiállítás hiba (${response.status}): ${text || response.statusText}`);
	}
	const invoice = (await response.json()) as PosInvoiceResponse;
	if (invoice && typeof invoice.number === 'string' && invoice.number !== '') {
		deps.updateOrderInvoiceNumber(String(sale.order.pid), invoice.number).catch(() => {});
	}
	return invoice;
}

export async function issueInvoice(
	form: InvoiceForm,
	sale: CompletedSale,
	deps: IssueDeps
): Promise<PosInvoiceResponse> {
	const params = invoiceParams(form, sale.order);
	if (!deps.inShell()) return issueDirectly(params, sale, deps);
	try {
		return await deps.issuePosInvoice(params);
	} catch (error) {
		if (mayIssueDirectly(error)) return issueDirectly(params, sale, deps);
		throw error;
	}
}

export function invoicePdfName(number: string): string {
	return `szamla-${number.replace(/[/\\:]/g, '_')}.pdf`;
}

// ---- the A4 document -------------------------------------------------------------

const roundHalfUp = (value: number) => Math.floor(value + 0.5);

function invoiceMethodLabel(method: string): string {
	if (method === '' || method === 'cash' || method === 'készpénz') return 'Készpénz';
	if (method === 'card' || method === 'bankkártya') return 'Bankkártya';
	return method;
}

/** Year, two-digit month and day, as Hungarians write a short date. */
function shortDate(created: unknown): string {
	const text = typeof created === 'string' ? created : '';
	// Stored times are UTC, with or without a zone.
	const parsed = text ? new Date(/[zZ]|[+-]\d\d:?\d\d$/.test(text) ? text : `${text.replace(' ', 'T')}Z`) : new Date();
	const date = Number.isNaN(parsed.getTime()) ? new Date() : parsed;
	return date.toLocaleDateString('hu-HU', {
		year: 'numeric',
		month: '2-digit',
		day: '2-digit',
		timeZone: 'Europe/Budapest'
	});
}

export interface InvoiceDocumentInput {
	invoiceNumber: string;
	sale: CompletedSale;
	form: InvoiceForm;
	aam: boolean;
}

export function invoiceDocument({ invoiceNumber, sale, form, aam }: InvoiceDocumentInput): string {
	const order = sale.order;
	const e = escapeHtml;
	const money = (amount: number) => e(formatHUF(amount));
	const method = invoiceMethodLabel(String(order.payment_method ?? ''));
	const date = e(shortDate(order.created_at));
	const total = Number(order.total) || 0;
	const rateLabel = aam ? 'AAM (0%)' : '27%';

	// What the customer paid after every discount, before the cash rounding:
	// its VAT is the one recorded with the order, and both are split over the
	// lines in proportion, so the lines add up to the totals below them.
	const rounding = order.payment_method === 'cash' ? sale.roundingDiff : 0;
	const paid = Number.isFinite(sale.total) ? Math.round(sale.total) : Math.round(total - rounding);
	const recordedVat = Number(order.tax_amount);
	const vat = aam
		? 0
		: Number.isFinite(sale.taxAmount)
			? Math.round(sale.taxAmount)
			: Number.isFinite(recordedVat)
				? Math.round(recordedVat)
				: vatOf(paid, 0.27);
	const grossShares = splitWhole(
		paid,
		sale.lines.map((line) => Number(line.total_price) || 0)
	);
	const vatShares = splitWhole(vat, grossShares);

	const rows = sale.lines
		.map((line, i) => {
			const gross = grossShares[i];
			const lineVat = vatShares[i];
			const net = gross - lineVat;
			const unitNet = roundHalfUp(net / (line.quantity || 1));
			return `<tr><td>${i + 1}.</td><td><strong>${e(line.product_name)}</strong></td><td class="num">${e(line.quantity)} db</td><td class="num">${money(unitNet)}</td><td class="num">${money(net)}</td><td class="num">${aam ? 'AAM (0%)' : '27%'}</td><td class="num">${money(lineVat)}</td><td class="num">${money(gross)}</td></tr>`;
		})
		.join('');

	const net = paid - vat;
	const totalsRows: string[] = [];
	// The lines carry what was paid for them; the list price and what the
	// customer was let off stand in their own rows above the totals.
	if (sale.tierDiscountAmount > 0 || sale.pointsDiscount > 0) {
		const linesTotal = sale.lines.reduce((sum, l) => sum + (Number(l.total_price) || 0), 0);
		totalsRows.push(`<tr><td>Listaár összesen:</td><td class="num">${money(linesTotal)}</td></tr>`);
	}
	if (sale.tierDiscountAmount > 0) {
		totalsRows.push(
			`<tr><td>${e(sale.tierLabel)} kedvezmény (${e(sale.tierDiscountPercent)}%):</td><td class="num">-${money(sale.tierDiscountAmount)}</td></tr>`
		);
	}
	if (sale.pointsDiscount > 0) {
		// Points are named only when they were really spent.
		const label =
			sale.pointsRedeemed > 0 ? `Pontkedvezmény (${e(sale.pointsRedeemed)} pont):` : 'Kedvezmény:';
		totalsRows.push(`<tr><td>${label}</td><td class="num">-${money(sale.pointsDiscount)}</td></tr>`);
	}
	totalsRows.push(`<tr><td>Nettó összeg:</td><td class="num">${money(net)}</td></tr>`);
	totalsRows.push(
		`<tr><td>ÁFA összeg (${rateLabel}):</td><td class="num">${money(vat)}</td></tr>`
	);
	if (rounding !== 0) {
		const shown = rounding > 0 ? `+${formatHUF(rounding)}` : formatHUF(rounding);
		totalsRows.push(
			`<tr><td>Kerekítés (5 Ft-os szabály):</td><td class="num${rounding < 0 ? ' green' : ''}">${e(shown)}</td></tr>`
		);
	}
	totalsRows.push(
		`<tr class="grand"><td>Fizetendő végösszeg:</td><td class="num">${money(total)}</td></tr>`
	);

	const addressParts = [form.postalCode, form.city, form.address].map((p) => p.trim()).filter(Boolean);
	const addressLine = addressParts.length ? addressParts.join(', ') : 'Budapest, Magyarország';
	const clause = aam
		? '<strong>Alanyi adómentes (AAM)</strong> számla az Áfa tv. XIII. fejezete alapján. Az ÁFA összege 0 Ft.'
		: 'A számla 27% általános forgalmi adót tartalmaz.';

	return `<!DOCTYPE html>
<html lang="hu"><head><meta charset="UTF-8"><title>Számla - ${e(invoiceNumber)}</title>
<style>
@page { size: A4 portrait; margin: 15mm; }
body { font-family: system-ui, -apple-system, 'Segoe UI', Helvetica, Arial, sans-serif; font-size: 13px; color: #111; margin: 0; }
.invoice { max-width: 800px; margin: 0 auto; border: 1px solid #ccc; padding: 24px; }
.head { display: flex; justify-content: space-between; align-items: flex-start; border-bottom: 2px solid #111; padding-bottom: 12px; }
.head h1 { margin: 0; font-size: 28px; letter-spacing: 2px; }
.parties { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; margin: 16px 0; }
.party { border: 1px solid #ccc; padding: 10px; }
.party h3 { margin: 0 0 6px; font-size: 12px; text-transform: uppercase; color: #555; }
.strip { display: grid; grid-template-columns: repeat(4, 1fr); border: 1px solid #ccc; margin-bottom: 16px; }
.strip div { padding: 8px; border-right: 1px solid #ccc; }
.strip div:last-child { border-right: none; }
.strip small { display: block; color: #555; }
table.items { width: 100%; border-collapse: collapse; }
table.items th, table.items td { border-bottom: 1px solid #ddd; padding: 6px 4px; text-align: left; }
table.items th { background: #f2f2f2; font-size: 12px; }
.num { text-align: right !important; white-space: nowrap; }
table.totals { margin: 16px 0 0 auto; border-collapse: collapse; min-width: 320px; }
table.totals td { padding: 4px 6px; }
table.totals .grand td { font-weight: bold; font-size: 16px; border-top: 2px solid #111; }
.green { color: #15803d; }
.clause { margin-top: 16px; }
.footer { margin-top: 24px; font-size: 11px; color: #555; text-align: center; }
@media print { .invoice { border: none; padding: 0; } }
</style></head>
<body><div class="invoice">
<div class="head"><div><h1>SZÁMLA</h1><div>${e(invoiceNumber)}</div><div>Rendelésszám: #${e(order.order_number)}</div></div><div><strong>Kereskedés</strong></div></div>
<div class="parties">
<div class="party"><h3>Szállító (Kibocsátó)</h3><div>Szolgáltató</div></div>
<div class="party"><h3>Vevő (Fizető)</h3><div><strong>${e(form.clientName.trim() || 'Vásárló')}</strong></div>${
		form.isCompany && form.taxNumber.trim()
			? `<div><strong>Adószám: ${e(form.taxNumber.trim())}</strong></div>`
			: ''
	}<div>${e(addressLine)}</div>${form.email.trim() ? `<div>E-mail: ${e(form.email.trim())}</div>` : ''}</div>
</div>
<div class="strip"><div><small>Kelt (Számla kelte)</small>${date}</div><div><small>Teljesítés időpontja</small>${date}</div><div><small>Fizetési határidő</small>${date}</div><div><small>Fizetési mód</small>${e(method)}</div></div>
<table class="items"><thead><tr><th>#</th><th>Megnevezés / Termék</th><th class="num">Menny.</th><th class="num">Nettó egységár</th><th class="num">Nettó érték</th><th class="num">ÁFA %</th><th class="num">ÁFA érték</th><th class="num">Bruttó érték</th></tr></thead><tbody>${rows}</tbody></table>
<table class="totals"><tbody>${totalsRows.join('')}</tbody></table>
<p class="clause">${clause}</p>
<p><strong>Fizetés állapota: KIEGYENLÍTVE (${e(method)})</strong></p>
<div class="footer">A számla a Tervano NAV-kompatibilis számlázó rendszerén keresztül került kiállításra. Köszönjük a vásárlást!</div>
</div></body></html>`;
}
