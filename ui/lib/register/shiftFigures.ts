import type { ShiftSummary } from '$lib/api';

/** A summary figure as a number; a missing one counts as 0. */
export function num(summary: ShiftSummary | null | undefined, key: string): number {
	const value = summary?.[key];
	const n = typeof value === 'number' ? value : Number(value);
	return Number.isFinite(n) ? n : 0;
}

export interface VatRow {
	key: 'vat5' | 'vat27' | 'aam';
	label: string;
	net: number;
	tax: number;
	gross: number;
}

export interface VatTable {
	rows: VatRow[];
	total: { net: number; tax: number; gross: number };
}

/** The VAT lines' names, which differ slightly between the screen and the printed report. */
const LABELS = {
	screen: {
		vat5: '5% Kedvezményes ÁFA (Helyben fogyasztás)',
		vat27: '27% Normál ÁFA (Elvitel / Általános termékek)',
		aam: '0% Alanyi Adómentes (AAM)',
		none: '0% Alanyi Adómentes (AAM)'
	},
	report: {
		vat5: '5% Kedvezményes ÁFA (Helyben fogyasztás)',
		vat27: '27% Normál ÁFA (Elvitel / Általános)',
		aam: '0% Mentes (Alanyi adómentes / AAM)',
		none: 'AAM 0% (Nincs rögzített adóköteles tétel)'
	}
} as const;

/**
 * The VAT lines of a shift. The net of every line is its gross minus its VAT
 * (never the order's stored subtotal, which may be a gross figure), and the
 * total line adds up the lines above it.
 */
export function vatTable(summary: ShiftSummary | null | undefined, where: 'screen' | 'report'): VatTable {
	const labels = LABELS[where];
	const rows: VatRow[] = [];
	const g5 = num(summary, 'vat_5_gross');
	const g27 = num(summary, 'vat_27_gross');
	const gAam = num(summary, 'vat_aam_gross');
	if (g5 > 0) {
		const tax = num(summary, 'vat_5_tax');
		rows.push({ key: 'vat5', label: labels.vat5, net: g5 - tax, tax, gross: g5 });
	}
	if (g27 > 0) {
		const tax = num(summary, 'vat_27_tax');
		rows.push({ key: 'vat27', label: labels.vat27, net: g27 - tax, tax, gross: g27 });
	}
	if (gAam > 0) {
		rows.push({ key: 'aam', label: labels.aam, net: gAam, tax: 0, gross: gAam });
	} else if (g5 <= 0 && g27 <= 0) {
		// Sales without any VAT split (nothing classified): the whole takings, VAT-free.
		const sales = num(summary, 'net_sales_sum');
		const showEmpty = where === 'report' || num(summary, 'total_sales_sum') > 0;
		if (showEmpty) rows.push({ key: 'aam', label: labels.none, net: sales, tax: 0, gross: sales });
	}
	const gross = rows.reduce((s, r) => s + r.gross, 0);
	const tax = rows.reduce((s, r) => s + r.tax, 0);
	return { rows, total: { net: gross - tax, tax, gross } };
}

export interface PaymentRow {
	label: string;
	count: number;
	sales: number;
	/** null: this method has no refunds of its own ("-"). */
	refunds: number | null;
	net: number;
}

/** The payment-method lines of the report; the card-less methods only when used. */
export function paymentRows(summary: ShiftSummary | null | undefined): { rows: PaymentRow[]; total: PaymentRow } {
	const rows: PaymentRow[] = [];
	const refunded = (method: 'cash' | 'card', label: string) => {
		const sales = num(summary, `${method}_sales_sum`);
		const refunds = num(summary, `${method}_refunds_sum`);
		rows.push({ label, count: num(summary, `${method}_sales_count`), sales, refunds, net: sales - refunds });
	};
	const plain = (prefix: string, label: string) => {
		const sales = num(summary, `${prefix}_sales_sum`);
		if (sales > 0) rows.push({ label, count: num(summary, `${prefix}_sales_count`), sales, refunds: null, net: sales });
	};
	refunded('cash', 'Készpénz (HUF)');
	refunded('card', 'Bankkártya (POS Terminál)');
	plain('szep', 'SZÉP Kártya (OTP, MBH, K&H)');
	plain('internal_account', 'Belső Folyószámla (Hitelkeret)');
	plain('other', 'Egyéb fizetési mód');
	return {
		rows,
		total: {
			label: 'ÖSSZESÍTVE',
			count: num(summary, 'total_sales_count'),
			sales: num(summary, 'total_sales_sum'),
			refunds: num(summary, 'total_refunds_sum'),
			net: num(summary, 'net_sales_sum')
		}
	};
}

/**
 * The report's difference: the shift's stored difference, else (counted cash
 * given and not 0) counted minus expected, else none.
 */
export function reportDifference(summary: ShiftSummary | null | undefined): number | null {
	const shift = summary?.shift ?? {};
	if (typeof shift.difference === 'number') return shift.difference;
	const counted = Number(shift.closing_cash_counted);
	if (Number.isFinite(counted) && counted !== 0 && shift.closing_cash_counted != null)
		return counted - num(summary, 'expected_cash_in_drawer');
	return null;
}
