import type { ShiftSummary } from '$lib/api';
import { TRIGGER_PRINT_SCRIPT } from '$lib/print';
import { formatHUF } from '$lib/services/format';
import { differenceKind, shiftCode } from './cashCount';
import { escapeHtml as e } from '$lib/services/html';
import { num, paymentRows, reportDifference, vatTable } from './shiftFigures';
import { clockOf, dateTimeSecondsOf, nowText } from './time';

const money = (amount: number) => e(formatHUF(amount));

export function reportTitle(isZ: boolean): string {
	return isZ ? 'NAPI KASSZA ÉS PÉNZTÁRGÉP ZÁRÁS (Z-JELENTÉS)' : 'KÖZTES KASSZA EGYENLEG (X-JELENTÉS)';
}

export function reportCode(summary: ShiftSummary, isZ: boolean): string {
	return shiftCode(summary?.shift?.id, isZ ? 'Z' : 'X');
}

/** The preview dialog's heading of a report. */
export function previewTitle(summary: ShiftSummary, isZ: boolean): string {
	return isZ
		? `Z-Jelentés Zárási Bizonylat (${String(summary?.shift?.pid ?? '').slice(0, 8)})`
		: 'X-Jelentés Köztes Bizonylat';
}

const STYLE = `
@page { size: A4 portrait; margin: 12mm 15mm; }
html, body { margin: 0; padding: 0; background: #fff; }
body { font-family: system-ui, -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif; font-size: 13px; color: #1e293b; line-height: 1.45; }
.report { max-width: 800px; margin: 0 auto; }
.head { display: flex; justify-content: space-between; align-items: flex-start; border-bottom: 2px solid #1e293b; padding-bottom: 10px; margin-bottom: 14px; }
.brand { font-size: 20px; font-weight: 800; }
.brand-sub { font-size: 12px; color: #64748b; }
.title { font-size: 16px; font-weight: 800; text-align: right; }
.code { font-size: 13px; font-weight: 700; text-align: right; color: #475569; font-family: ui-monospace, Menlo, monospace; }
.info { display: grid; grid-template-columns: 1fr 1fr; gap: 6px 24px; margin-bottom: 16px; padding: 10px 12px; border: 1px solid #cbd5e1; border-radius: 6px; }
.info .k { display: block; font-size: 11px; color: #64748b; text-transform: uppercase; letter-spacing: 0.03em; }
.info .v { font-weight: 700; }
h2 { font-size: 14px; margin: 18px 0 6px; display: flex; justify-content: space-between; }
h2 .count { font-weight: 600; color: #475569; }
table { width: 100%; border-collapse: collapse; }
th, td { padding: 5px 8px; border-bottom: 1px solid #e2e8f0; text-align: left; }
th { font-size: 11px; color: #475569; text-transform: uppercase; background: #f1f5f9; }
td.n, th.n { text-align: right; white-space: nowrap; }
tr.total td { font-weight: 800; border-top: 2px solid #1e293b; border-bottom: none; }
.box { border: 1px solid #cbd5e1; border-radius: 6px; padding: 4px 12px; }
.line { display: flex; justify-content: space-between; padding: 5px 0; border-bottom: 1px dashed #e2e8f0; }
.line:last-child { border-bottom: none; }
.line.strong { font-weight: 800; }
.pos { color: #16a34a; }
.neg { color: #dc2626; }
.equal { color: #16a34a; font-weight: 700; }
.surplus { color: #2563eb; font-weight: 700; }
.shortage { color: #dc2626; font-weight: 700; }
.note { margin-top: 16px; padding: 8px 12px; border-left: 4px solid #94a3b8; background: #f8fafc; white-space: pre-wrap; }
.signs { display: flex; gap: 48px; margin-top: 48px; }
.sign { flex: 1; border-top: 1px solid #1e293b; padding-top: 4px; text-align: center; font-size: 12px; color: #475569; }
.foot { margin-top: 24px; font-size: 11px; color: #64748b; text-align: center; }
.toolbar { text-align: right; margin-bottom: 10px; }
.toolbar button { font: inherit; padding: 6px 14px; border-radius: 6px; border: 1px solid #1e293b; background: #fff; cursor: pointer; }
@media screen { .report { padding: 20px 16px; } }
@media print { .no-print { display: none !important; } }
`;

// Opened from the till into a window of its own, the report prints itself.
// Its print button shows only where its script runs (the till's preview
// leaves the script out and has buttons of its own); it asks a hosting page to print the
// report, or prints it stand-alone.
const SCRIPT = `
document.getElementById('report-toolbar').hidden = false;
${TRIGGER_PRINT_SCRIPT}
window.addEventListener('load', function () {
  if (window.opener) setTimeout(function () { window.print(); }, 400);
});
`;

function differenceLabel(d: number | null): string {
	if (d === null || differenceKind(d) === 'equal') return '<span class="equal">Egyezik (0 Ft)</span>';
	if (d > 0) return `<span class="surplus">+${money(d)} (TÖBBLET)</span>`;
	return `<span class="shortage">${money(d)} (HIÁNY)</span>`;
}

function line(label: string, value: string, strong = false): string {
	return `<div class="line${strong ? ' strong' : ''}"><span>${e(label)}</span><span>${value}</span></div>`;
}

/**
 * The X (interim) or Z (closing) report of a shift as one self-contained A4
 * HTML document. Every value is escaped where it is written in.
 */
export function buildShiftReportHtml(summary: ShiftSummary, isZ: boolean, now: string = nowText()): string {
	const s = summary?.shift ?? {};
	const title = reportTitle(isZ);
	const code = reportCode(summary, isZ);
	const cashier = typeof s.cashier_name === 'string' && s.cashier_name ? s.cashier_name : 'Kasszás';
	const isOpen = s.status === 'open';

	const payments = paymentRows(summary);
	const paymentHtml = [...payments.rows, payments.total]
		.map(
			(r) =>
				`<tr${r === payments.total ? ' class="total"' : ''}><td>${e(r.label)}</td><td class="n">${e(r.count)} db</td>` +
				`<td class="n">${money(r.sales)}</td><td class="n">${r.refunds === null ? '-' : '-' + money(r.refunds)}</td>` +
				`<td class="n">${money(r.net)}</td></tr>`
		)
		.join('');

	const vat = vatTable(summary, 'report');
	const vatHtml =
		vat.rows
			.map(
				(r) =>
					`<tr><td>${e(r.label)}</td><td class="n">${money(r.net)}</td><td class="n">${money(r.tax)}</td>` +
					`<td class="n">${money(r.gross)}</td></tr>`
			)
			.join('') +
		`<tr class="total"><td>ÖSSZESEN</td><td class="n">${money(vat.total.net)}</td>` +
		`<td class="n">${money(vat.total.tax)}</td><td class="n">${money(vat.total.gross)}</td></tr>`;

	const counted = s.closing_cash_counted;
	const hasCounted = counted !== null && counted !== undefined;
	const cashHtml = [
		line('Kezdő készpénz (Nyitó váltópénz):', money(num(summary, 'opening_cash'))),
		line('Készpénzes eladások (+):', '+' + money(num(summary, 'cash_sales_sum'))),
		line('Készpénzes visszatérítések / Sztornó (-):', '-' + money(num(summary, 'cash_refunds_sum'))),
		line('Napközbeni befizetések (+):', '+' + money(num(summary, 'cash_in_sum'))),
		line('Napközbeni kifizetések (-):', '-' + money(num(summary, 'cash_out_sum'))),
		line('Számított elvárt készpénz a fiókban:', money(num(summary, 'expected_cash_in_drawer')), true),
		...(hasCounted
			? [
					line('Megszámolt fizikai készpénz záráskor:', money(Number(counted)), true),
					line('Kasszaeltérés (Többlet / Hiány):', differenceLabel(reportDifference(summary)), true)
				]
			: [])
	].join('');

	const movements: Record<string, unknown>[] = Array.isArray(summary?.movements) ? summary.movements : [];
	const movementHtml = movements.length
		? movements
				.map((m) => {
					const cashIn = m.movement_type === 'cash_in';
					const by = m.performed_by ? ` (${e(m.performed_by)})` : '';
					const amount = Number(m.amount) || 0;
					return (
						`<tr><td>${e(clockOf(m.created_at))}</td><td>${cashIn ? 'Készpénz Befizetés' : 'Készpénz Kifizetés'}</td>` +
						`<td>${e(m.reason)}${by}</td>` +
						`<td class="n ${cashIn ? 'pos' : 'neg'}">${cashIn ? '+' : '-'}${money(amount)}</td></tr>`
					);
				})
				.join('')
		: '<tr><td colspan="4">Nem történt napközbeni készpénzmozgás.</td></tr>';

	const terminal = s.card_terminal_total;
	let terminalHtml = '';
	if (terminal !== null && terminal !== undefined) {
		const expected = num(summary, 'expected_card_total');
		const diff = Number(terminal) - expected;
		const label =
			Math.abs(diff) < 0.01
				? '<span class="equal">Egyezik (0 Ft)</span>'
				: `<span class="shortage">${money(diff)}</span>`;
		terminalHtml =
			`<h2>4. Bankkártyás Terminál Egyeztetés</h2><div class="box">` +
			line('POS Rendszer szerinti elvárt kártyás összeg:', money(expected)) +
			line('Bankkártya terminál napi záróösszege:', money(Number(terminal))) +
			line('Terminál differencia:', label, true) +
			`</div>`;
	}

	const notesHtml =
		typeof s.notes === 'string' && s.notes.trim() !== ''
			? `<div class="note"><strong>Megjegyzés a műszakhoz:</strong><br>${e(s.notes)}</div>`
			: '';

	const opened = dateTimeSecondsOf(s.opened_at);
	const closed = s.closed_at ? dateTimeSecondsOf(s.closed_at) : 'Folyamatban (Nyitott műszak)';
	const signer = typeof s.cashier_name === 'string' && s.cashier_name ? s.cashier_name : 'Pénztáros';

	return `<!DOCTYPE html>
<html lang="hu">
<head>
<meta charset="utf-8">
<title>${e(title)} - ${e(code)}</title>
<style>${STYLE}
.title { color: ${isZ ? '#b91c1c' : '#0284c7'}; }
</style>
</head>
<body>
<div class="report">
<div class="toolbar no-print" id="report-toolbar" hidden><button type="button" onclick="triggerDocumentPrint()">Nyomtatás</button></div>
<div class="head">
<div><div class="brand">⚡ Vesko POS</div><div class="brand-sub">Értékesítési pont</div></div>
<div><div class="title">${e(title)}</div><div class="code">${e(code)}</div></div>
</div>
<div class="info">
<div><span class="k">Pénztáros / Kezelő</span><span class="v">${e(cashier)}</span></div>
<div><span class="k">Műszak Státusza</span><span class="v" style="color:${isOpen ? '#0284c7' : '#16a34a'}">${isOpen ? '🟢 NYITVA' : '🔴 LEZÁRVA'}</span></div>
<div><span class="k">Nyitás Időpontja</span><span class="v">${e(opened)}</span></div>
<div><span class="k">Zárás Időpontja</span><span class="v">${e(closed)}</span></div>
</div>
<h2><span>1. Forgalmi és Fizetési Összesítő</span><span class="count">Tranzakciók: ${e(num(summary, 'total_sales_count'))} db</span></h2>
<table>
<thead><tr><th>Fizetési Mód / Típus</th><th class="n">Tranzakciók</th><th class="n">Bruttó Eladás</th><th class="n">Visszatérítés</th><th class="n">Nettó Egyenleg</th></tr></thead>
<tbody>${paymentHtml}</tbody>
</table>
<h2><span>2. ÁFA Gyűjtők és Adóalap Összesítő</span></h2>
<table>
<thead><tr><th>ÁFA Kulcs / Kategória</th><th class="n">Nettó Adóalap</th><th class="n">ÁFA Tartalom</th><th class="n">Bruttó Érték</th></tr></thead>
<tbody>${vatHtml}</tbody>
</table>
<h2><span>3. Készpénzállomány és Kasszaegyenleg</span></h2>
<div class="box">${cashHtml}</div>
<h2><span>3. Napközbeni Készpénzmozgások (Kassza kiadás / befizetés)</span></h2>
<table>
<thead><tr><th>Időpont</th><th>Típus</th><th>Indoklás &amp; Megjegyzés</th><th class="n">Összeg</th></tr></thead>
<tbody>${movementHtml}</tbody>
</table>
${terminalHtml}
${notesHtml}
<div class="signs"><div class="sign">${e(signer)} aláírása</div><div class="sign">Üzletvezető / Ellenőr aláírása</div></div>
<div class="foot">Készült a Vesko POS rendszerével • Sorszám: ${e(code)} • ${e(dateTimeSecondsOf(now))}</div>
</div>
<script>${SCRIPT}</script>
</body>
</html>`;
}

/**
 * The report as the preview frame shows it: without its script, which the
 * till's page policy would refuse anyway (the preview has its own buttons).
 */
export function previewDocument(html: string): string {
	return html.replace(/<script\b[\s\S]*?<\/script>/gi, '');
}
