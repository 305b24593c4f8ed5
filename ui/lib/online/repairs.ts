import { escapeHtml } from '$lib/services/html';
import { formatHUF } from '$lib/services/format';
import { shownDateTime } from '$lib/services/time';
import { TRIGGER_PRINT_SCRIPT } from '$lib/print';
import { detailsLine } from './documents';

export type RepairTicket = Record<string, any>;

export interface HistoryEntry {
	status?: string;
	notes?: string;
	created_at?: string;
}

export const DEVICE_TYPES: { value: string; label: string }[] = [
	{ value: 'smartphone', label: 'Okostelefon' },
	{ value: 'tablet', label: 'Tablet' },
	{ value: 'laptop', label: 'Laptop' },
	{ value: 'smartwatch', label: 'Okosóra' },
	{ value: 'other', label: 'Egyéb' }
];

const LIST_LABELS: Record<string, string> = {
	received: 'Beérkezett',
	diagnosed: 'Diagnosztizálva',
	awaiting_parts: 'Alkatrészre vár',
	in_repair: 'Javítás alatt',
	quality_check: 'Minőségellenőrzés',
	completed: 'Kész',
	ready_for_pickup: 'Átvehető',
	returned: 'Visszaadva'
};

/** The label of a status in the list and the history: unknown ones as the bare word. */
export function statusLabel(status: string | undefined | null): string {
	const s = status ?? '';
	return Object.hasOwn(LIST_LABELS, s) ? LIST_LABELS[s] : s;
}

/** The work sheet knows one status more. */
export function sheetStatusLabel(status: string | undefined | null): string {
	return status === 'cancelled' ? 'Törölve' : statusLabel(status);
}

export interface RepairForm {
	customer_name: string;
	customer_phone: string;
	customer_email: string;
	device_type: string;
	device_brand: string;
	device_model: string;
	device_color: string;
	imei: string;
	serial_number: string;
	issue_description: string;
}

export const emptyForm = (): RepairForm => ({
	customer_name: '',
	customer_phone: '',
	customer_email: '',
	device_type: 'smartphone',
	device_brand: '',
	device_model: '',
	device_color: '',
	imei: '',
	serial_number: '',
	issue_description: ''
});

/** The first problem of the form as the cashier is told it, or null. */
export function formProblem(f: RepairForm): string | null {
	if (!f.customer_name.trim() || !f.customer_phone.trim())
		return 'Kérjük, adja meg az ügyfél nevét és telefonszámát!';
	if (!f.device_brand.trim() || !f.device_model.trim()) return 'Kérjük, adja meg a készülék márkáját és típusát!';
	if (!f.issue_description.trim()) return 'Kérjük, adja meg a hiba leírását!';
	return null;
}

export function repairPayload(f: RepairForm, clientUuid: string): Record<string, string> {
	const p: Record<string, string> = {
		customer_name: f.customer_name.trim(),
		customer_phone: f.customer_phone.trim()
	};
	if (f.customer_email.trim()) p.customer_email = f.customer_email.trim();
	p.device_type = f.device_type;
	p.device_brand = f.device_brand.trim();
	p.device_model = f.device_model.trim();
	for (const key of ['device_color', 'imei', 'serial_number'] as const) if (f[key].trim()) p[key] = f[key].trim();
	p.issue_description = f.issue_description.trim();
	p.client_uuid = clientUuid;
	return p;
}

export interface ImeiOutcome {
	form: RepairForm;
	success: string;
	error: string;
}

/** What an IMEI lookup answer does to the form and its hints. */
export function applyImeiAnswer(form: RepairForm, answer: any): ImeiOutcome {
	if (answer?.is_valid !== true) return { form, success: '', error: 'Érvénytelen IMEI szám.' };
	const next = { ...form };
	const brand = answer.device_make || answer.brand;
	if (brand) next.device_brand = String(brand);
	if (answer.device_model) next.device_model = String(answer.device_model);
	if (answer.device_type) {
		const type = String(answer.device_type).toLowerCase();
		const match = DEVICE_TYPES.find((t) => type.includes(t.value));
		if (match) next.device_type = match.value;
	}
	return {
		form: next,
		success:
			answer.status === 'found' ? 'Eszköz adatai kitöltve.' : 'Az IMEI érvényes. Az adatokat kézzel is kiegészítheti.',
		error: ''
	};
}

export function huDateTime(value: string | undefined | null): string {
	return shownDateTime(value);
}

/** An amount of the ticket, or null when absent, empty or not a number. */
export function amount(value: unknown): number | null {
	if (value === null || value === undefined || value === '') return null;
	const n = typeof value === 'number' ? value : Number(value);
	return Number.isFinite(n) ? n : null;
}

/**
 * The logo markup of a document. An SVG logo is shown as an image from a data
 * URL, never inserted as markup: scripts and links inside it cannot run.
 */
export function logoHtml(logoUrl: unknown, logoSvg: unknown, storeName: string): string {
	if (typeof logoUrl === 'string' && logoUrl) {
		return `<img class="logo" src="${escapeHtml(logoUrl)}" alt="${escapeHtml(storeName)}" style="height:32px;max-width:140px;object-fit:contain">`;
	}
	if (typeof logoSvg === 'string' && logoSvg) {
		const src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(logoSvg);
		return `<img class="logo" src="${escapeHtml(src)}" alt="${escapeHtml(storeName)}" style="height:32px;max-width:140px;object-fit:contain">`;
	}
	return `<strong class="logo-text">${escapeHtml(storeName)}</strong>`;
}

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** The A4 service work sheet of a ticket, the customer signs it at hand-over. */
export function workSheetHtml(t: RepairTicket): string {
	const e = escapeHtml;
	const store = text(t.store_name) || 'Vesko';
	const company = text(t.company_name) || `${store} Szervizközpont`;
	const address = text(t.service_address);
	const phone = text(t.service_phone);
	const email = text(t.service_email);
	const brandModel = `${text(t.device_brand)} ${text(t.device_model)}`;
	const row = (label: string, value: string, mono = false) =>
		`<tr><th>${label}</th><td${mono ? ' class="mono"' : ''}>${e(value)}</td></tr>`;
	const optional = (label: string, value: unknown, mono = false) => (text(value) ? row(label, text(value), mono) : '');

	const estimate = amount(t.estimated_cost);
	const finalCost = amount(t.final_cost);
	const deposit = amount(t.deposit_amount);
	const costLeft =
		`Becsült költség: ${estimate !== null ? formatHUF(estimate) : 'Egyeztetés alatt'}` +
		(deposit !== null && deposit !== 0 ? ` · Letét/Előleg: ${formatHUF(deposit)}` : '');
	const finalText = finalCost !== null ? formatHUF(finalCost) : estimate !== null ? formatHUF(estimate) : 'Megállapítás alatt';

	return `<!DOCTYPE html>
<html lang="hu"><head><meta charset="UTF-8"><title>Javítási Munkalap - ${e(t.ticket_number)}</title>
<style>
@page { size: A4 portrait; margin: 12mm 14mm; }
body { font-family: system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif; font-size: 12px; color: #111; margin: 0; }
.actions { display: flex; justify-content: space-between; align-items: center; gap: 12px; padding: 10px 14px; margin-bottom: 14px; background: #f1f5f9; border-radius: 8px; }
.actions .t { font-weight: 700; } .actions .s { color: #555; }
.actions button { font: inherit; padding: 8px 12px; margin-left: 6px; border-radius: 6px; border: 1px solid #999; background: #fff; cursor: pointer; }
@media print { .actions { display: none !important; } }
.head { display: flex; justify-content: space-between; align-items: flex-start; border-bottom: 2px solid #111; padding-bottom: 8px; }
.head h1 { font-size: 20px; margin: 4px 0; letter-spacing: 0.04em; }
.head .issuer { color: #444; font-size: 11px; }
.head .right { text-align: right; }
.head .no { font-size: 16px; font-weight: 700; }
.cols { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; margin-top: 12px; }
h2 { font-size: 12px; text-transform: uppercase; margin: 14px 0 6px; border-bottom: 1px solid #ccc; padding-bottom: 2px; }
table { border-collapse: collapse; width: 100%; }
th { text-align: left; font-weight: 600; color: #444; padding: 2px 8px 2px 0; width: 40%; vertical-align: top; }
td { padding: 2px 0; }
.mono { font-family: "DejaVu Sans Mono", monospace; }
.box { border: 1px solid #ccc; border-radius: 4px; padding: 6px 8px; min-height: 28px; white-space: pre-wrap; }
.costs { display: flex; justify-content: space-between; margin-top: 14px; padding: 8px; border: 1px solid #111; font-weight: 600; }
.terms { font-size: 9px; color: #444; margin-top: 14px; }
.sign { display: flex; justify-content: space-between; gap: 40px; margin-top: 40px; }
.sign div { flex: 1; border-top: 1px solid #111; padding-top: 4px; text-align: center; font-size: 11px; }
</style>
<script>${TRIGGER_PRINT_SCRIPT}</script>
</head><body>
<div class="actions">
  <div><div class="t">${e(store)} Szerviz Munkalap (${e(t.ticket_number)})</div><div class="s">${e(brandModel)} • ${e(t.customer_name)}</div></div>
  <div><button type="button" onclick="triggerDocumentPrint()">🖨️ Nyomtatás / Mentés PDF-ként</button><button type="button" onclick="window.close()">Bezárás</button></div>
</div>
<div class="head">
  <div>
    <div>${logoHtml(t.logo_url, t.logo_svg, store)}</div>
    <h1>SZERVIZ MUNKALAP</h1>
    <div class="issuer">${detailsLine([{ value: company }, { value: address }, { label: 'Tel: ', value: phone }, { value: email }])}</div>
  </div>
  <div class="right">
    <div class="no">${e(t.ticket_number)}</div>
    <div>Leadás: ${e(huDateTime(t.created_at))}</div>
    <div>Állapot: ${e(sheetStatusLabel(t.status))}</div>
  </div>
</div>
<div class="cols">
  <div><h2>Ügyfél adatai</h2><table>
    ${row('Ügyfél neve:', text(t.customer_name))}
    ${row('Telefonszám:', text(t.customer_phone))}
    ${optional('E-mail cím:', t.customer_email)}
    ${optional('Lakcím:', t.customer_address)}
  </table></div>
  <div><h2>Készülék azonosítói</h2><table>
    ${row('Márka &amp; Típus:', brandModel)}
    ${row('Eszköz típusa:', text(t.device_type))}
    ${optional('Szín:', t.device_color)}
    ${optional('IMEI szám:', t.imei, true)}
    ${optional('Gyári sorozatszám:', t.serial_number, true)}
  </table></div>
</div>
<h2>Bejelentett hibajelenség</h2><div class="box">${e(text(t.issue_description) || '–')}</div>
<h2>Szerviz diagnózis &amp; Műszaki megállapítás</h2><div class="box">${e(text(t.diagnosis) || 'Bevizsgálás alatt.')}</div>
${text(t.resolution) ? `<h2>Elvégzett javítási műveletek &amp; Beépített alkatrészek</h2><div class="box">${e(t.resolution)}</div>` : ''}
<div class="costs"><span>${e(costLeft)}</span><span>Végleges összeg: ${e(finalText)}</span></div>
<div class="terms">
  <p>A megrendelő kijelenti, hogy a készülék leadásakor átvette a jelen szerviz átvételi elismervényt. A készüléken tárolt adatokért a szerviz felelősséget nem vállal.</p>
  <p>Az elkészült készülékeket az értesítéstől számított 30 napon belül kérjük átvenni. A szakszerűen beépített cserealkatrészekre 6 hónap szervizgaranciát biztosítunk.</p>
</div>
<div class="sign"><div>Átvevő (${e(store)} Szerviz)</div><div>Megrendelő (Ügyfél aláírása)</div></div>
</body></html>`;
}

/** A random version-4 UUID (randomUUID is missing outside secure contexts). */
export function newUuid(): string {
	if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
	const b = crypto.getRandomValues(new Uint8Array(16));
	b[6] = (b[6] & 0x0f) | 0x40;
	b[8] = (b[8] & 0x3f) | 0x80;
	const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
	return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
