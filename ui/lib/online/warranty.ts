import qrcode from 'qrcode-generator';
import { TRIGGER_PRINT_SCRIPT } from '$lib/print';
import { CONNECTION_VARIANTS, getBackOfficeConnection } from '$lib/services/backoffice';
import { formatHUF } from '$lib/services/format';
import { escapeHtml } from '$lib/services/html';
import { shopDay } from '$lib/services/time';
import { detailsLine } from './documents';
import { logoHtml } from './repairs';

export interface WarrantyCard {
	id: string;
	cardNumber: string;
	customerName: string;
	customerEmail: string;
	customerPhone: string;
	customerAddress?: string;
	productName: string;
	brand: string;
	deviceType: string;
	condition: 'new' | 'used';
	imei: string;
	serialNumber: string;
	purchasePrice: number;
	purchaseDate: string;
	invoiceNumber: string;
	warrantyMonths: number;
	warrantyExpiry: string;
	status: 'active';
}

/** The public list of products under mandatory warranty (setting `warranty_info_url` overrides it). */
export const DEFAULT_WARRANTY_INFO_URL = 'https://fogyasztovedelem.kormany.hu/jotallas';

export interface StatutoryTerm {
	months: number;
	years: number;
	rule: string;
}

/** The mandatory warranty of a new device by its gross price in forints. */
export function statutoryTerm(price: number): StatutoryTerm {
	if (price >= 250_001) return { months: 36, years: 3, rule: '250 001 Ft felett: 3 év kötelező jótállás' };
	if (price >= 100_001) return { months: 24, years: 2, rule: '100 001 - 250 000 Ft: 2 év kötelező jótállás' };
	return { months: 12, years: 1, rule: '10 000 - 100 000 Ft: 1 év kötelező jótállás' };
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

/** Today's calendar day in the shop as YYYY-MM-DD. */
export function localToday(now: Date = new Date()): string {
	return shopDay(now);
}

/**
 * The day `months` calendar months after `date` (YYYY-MM-DD); a day the target
 * month lacks rolls over into the next month (30 Nov + 3 → 2 Mar, or 1 Mar in a
 * leap year). Counted on UTC days, so the machine's time zone cannot shift it.
 */
export function addMonths(date: string, months: number): string {
	const [y, m, d] = date.split('-').map(Number);
	const t = new Date(Date.UTC(y, m - 1 + months, d));
	return `${t.getUTCFullYear()}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
}

/** "JOT-" + the year + "-" + five digits, none that the list already holds. */
export function newCardNumber(
	existing: Iterable<string>,
	year: number = new Date().getFullYear(),
	random: () => number = Math.random
): string {
	const taken = new Set(existing);
	for (;;) {
		const number = `JOT-${year}-${10000 + Math.floor(random() * 90000)}`;
		if (!taken.has(number)) return number;
	}
}

const PLACEHOLDER_DOMAINS = ['example.com', 'example.net', 'example.org', 'pelda.hu', 'email.hu', 'e-mail.hu', 'ceg.hu', 'teszt.hu'];

/** Whether an address is a stand-in typed to get past a form, not the buyer's own. */
export function isPlaceholderEmail(email: string): boolean {
	const e = email.trim().toLowerCase();
	if (e.includes('pelda') || e.includes('example')) return true;
	const domain = e.slice(e.lastIndexOf('@') + 1);
	return e.includes('@') && PLACEHOLDER_DOMAINS.includes(domain);
}

/** The address the e-mail dialog starts with. */
export function initialEmail(card: Pick<WarrantyCard, 'customerEmail'>): string {
	const e = (card.customerEmail ?? '').trim();
	return e && !isPlaceholderEmail(e) ? e : '';
}

/** The duration badge of the table. */
export function durationBadge(card: Pick<WarrantyCard, 'condition' | 'warrantyMonths'>): string {
	if (card.condition === 'used')
		return `Használt: ${card.warrantyMonths >= 12 ? '1 év' : `${card.warrantyMonths} hó`}`;
	return `${Math.round(card.warrantyMonths / 12)} év`;
}

export function matchesSearch(card: WarrantyCard, search: string): boolean {
	const q = search.trim().toLowerCase();
	if (!q) return true;
	return [card.cardNumber, card.customerName, card.productName, card.imei, card.serialNumber].some((v) =>
		(v ?? '').toLowerCase().includes(q)
	);
}

export interface IssueForm {
	productName: string;
	imei: string;
	serialNumber: string;
	price: number | null;
	invoiceNumber: string;
	customerName: string;
	customerPhone: string;
	customerEmail: string;
	condition: 'new' | 'used';
	usedMonths: number;
	brand: string;
	deviceType: string;
}

export function termOf(form: Pick<IssueForm, 'condition' | 'usedMonths' | 'price'>): number {
	return form.condition === 'used' ? form.usedMonths : statutoryTerm(form.price ?? 0).months;
}

/** A card from the counter's form, bought today. */
export function issueCard(form: IssueForm, existingNumbers: string[], now: Date = new Date()): WarrantyCard {
	const purchaseDate = localToday(now);
	const months = termOf(form);
	return {
		id: `pos-w-${now.getTime()}`,
		cardNumber: newCardNumber(existingNumbers, now.getFullYear()),
		customerName: form.customerName.trim(),
		customerEmail: form.customerEmail.trim(),
		customerPhone: form.customerPhone.trim(),
		productName: form.productName.trim(),
		brand: form.brand.trim(),
		deviceType: form.deviceType.trim(),
		condition: form.condition,
		imei: form.imei.trim(),
		serialNumber: form.serialNumber.trim(),
		purchasePrice: form.price ?? 0,
		purchaseDate,
		invoiceNumber: form.invoiceNumber.trim(),
		warrantyMonths: months,
		warrantyExpiry: addMonths(purchaseDate, months),
		status: 'active'
	};
}

export interface Issuer {
	storeName?: string;
	companyName?: string;
	address?: string;
	taxNumber?: string;
	email?: string;
	logoUrl?: string;
	logoSvg?: string;
}

export interface PrintedCard extends WarrantyCard {
	customerAddress: string;
	printedBrand: string;
	serviceName: string;
	serviceAddress: string;
	servicePhone: string;
	serviceEmail: string;
}

/**
 * The maker a card names, on paper and in its e-mail alike: the one typed in
 * the form (or already printed on the card), else "Prémium".
 */
export function makerOf(card: Pick<WarrantyCard, 'brand'> & { printedBrand?: string }): string {
	return (card.printedBrand ?? '').trim() || (card.brand ?? '').trim() || 'Prémium';
}

/** The card with what the printed form adds. */
export function printedCard(card: WarrantyCard): PrintedCard {
	return {
		...card,
		customerAddress: card.customerAddress ?? '',
		printedBrand: makerOf(card),
		serviceName: 'Mobiltelefon Szerviz',
		serviceAddress: '',
		servicePhone: '',
		serviceEmail: ''
	};
}

function qrImage(link: string): string {
	const qr = qrcode(0, 'M');
	qr.addData(link);
	qr.make();
	return qr.createDataURL(4, 2);
}

/** The two-page A4 warranty card. */
export function cardHtml(
	c: PrintedCard,
	issuer: Issuer = {},
	infoUrl: string = DEFAULT_WARRANTY_INFO_URL
): string {
	const e = escapeHtml;
	const store = issuer.storeName || 'Vesko';
	const company = issuer.companyName || 'Szolgáltató';
	const brand = makerOf(c);
	const ids: string[] = [];
	if (c.imei) ids.push(`IMEI: ${e(c.imei)}`);
	if (c.serialNumber) ids.push(`S/N: ${e(c.serialNumber)}`);
	const years = Math.round(c.warrantyMonths / 12);
	const duration =
		c.condition === 'used'
			? `${c.warrantyMonths >= 12 ? '1 év' : `${c.warrantyMonths} hónap`} kereskedelmi jótállás`
			: `${years} év (${c.warrantyMonths} hónap) kötelező jótállás (151/2003. Korm. rend.)`;
	const business =
		`${e(company)} (${e(store)})` +
		(issuer.address ? ` • ${e(issuer.address)}` : '') +
		(issuer.taxNumber ? ` • Adószám: ${e(issuer.taxNumber)}` : '') +
		(issuer.email ? ` • ${e(issuer.email)}` : '');
	const row = (label: string, value: string) => `<tr><th>${label}</th><td>${value}</td></tr>`;
	const point = (bold: string, rest: string) => `<li><b>${bold}</b>${rest}</li>`;

	return `<!DOCTYPE html>
<html lang="hu"><head><meta charset="UTF-8"><title>Jótállási Jegy - ${e(c.cardNumber)}</title>
<style>
@page { size: A4 portrait; margin: 8mm 10mm; }
body { font-family: "DejaVu Sans", system-ui, sans-serif; font-size: 8pt; color: #111; margin: 0; }
.actions { display: flex; justify-content: space-between; align-items: center; gap: 12px; padding: 10px 14px; margin-bottom: 12px; background: #f1f5f9; border-radius: 8px; font-size: 10pt; }
.actions .t { font-weight: 700; } .actions .s { color: #555; }
.actions button { font: inherit; padding: 8px 12px; margin-left: 6px; border-radius: 6px; border: 1px solid #999; background: #fff; cursor: pointer; }
.sheet { box-sizing: border-box; display: flex; flex-direction: column; }
.top { display: flex; justify-content: space-between; color: #555; font-size: 7pt; border-bottom: 1px solid #999; padding-bottom: 2mm; }
h1 { font-size: 18pt; text-align: center; margin: 4mm 0 1mm; letter-spacing: 0.08em; }
.keep { text-align: center; margin: 0 0 2mm; font-style: italic; }
.logo-row { text-align: center; margin-bottom: 3mm; }
h2 { font-size: 9pt; background: #e5e7eb; padding: 1.5mm 2mm; margin: 3mm 0 2mm; }
table { border-collapse: collapse; width: 100%; }
.data th, .data td { border: 1px solid #999; padding: 1.5mm 2mm; text-align: left; vertical-align: top; }
.data th { width: 32%; background: #f8fafc; font-weight: 600; }
.stamp { display: flex; justify-content: space-between; gap: 8mm; margin: 4mm 0; }
.stamp .box { width: 55mm; height: 25mm; border: 1px dashed #777; display: flex; align-items: flex-end; justify-content: center; padding-bottom: 1mm; color: #555; }
.stamp .sig { flex: 1; align-self: flex-end; border-top: 1px solid #111; text-align: center; padding-top: 1mm; }
.log th, .log td { border: 1px solid #999; padding: 1.5mm; text-align: left; }
.log td { height: 11mm; }
.foot { margin-top: auto; display: flex; justify-content: space-between; color: #555; font-size: 7pt; border-top: 1px solid #999; padding-top: 2mm; }
.cols { column-count: 2; column-gap: 6mm; text-align: justify; }
.cols h3 { font-size: 8.5pt; margin: 2mm 0 1mm; }
.cols p { margin: 0 0 1.5mm; }
.cols ul { margin: 0 0 1.5mm; padding-left: 4mm; }
.banner { display: flex; gap: 4mm; align-items: center; border: 1px solid #999; border-radius: 2mm; padding: 3mm; margin-top: 4mm; }
.banner img { width: 74px; height: 74px; }
.banner .url { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
@media print {
  .actions { display: none !important; }
  .sheet { height: 280mm; overflow: hidden; }
  .sheet.first { page-break-after: always; break-after: page; }
}
</style>
<script>${TRIGGER_PRINT_SCRIPT}</script>
</head><body>
<div class="actions">
  <div><div class="t">${e(store)} Jótállási Jegy (2 oldalas nyomtatási minta)</div><div class="s">Sorszám: ${e(c.cardNumber)} • ${e(c.productName)}</div></div>
  <div><button type="button" onclick="triggerDocumentPrint()">🖨️ Nyomtatás / Mentés PDF-ként</button><button type="button" onclick="window.close()">Bezárás</button></div>
</div>
<section class="sheet first">
  <div class="top"><span>Hivatalos Állami Minta (151/2003. Korm. rend.)</span><span>${e(store)} E-Garancia Rendszer • Sorszám: ${e(c.cardNumber)}</span></div>
  <h1>JÓTÁLLÁSI JEGY</h1>
  <p class="keep">Kérjük, hogy a jótállási jegyet gondosan őrizze meg!</p>
  <div class="logo-row">${logoHtml(issuer.logoUrl, issuer.logoSvg, store)}</div>
  <h2>1. ÁLTALÁNOS ADATOK ÉS TERMÉKAZONOSÍTÓK</h2>
  <table class="data">
    ${row('Jótállási jegy sorszáma:', e(c.cardNumber))}
    ${row('Vásárlás kelte (számla):', e(c.purchaseDate) + ((c.invoiceNumber ?? '').trim() ? ` (${e(c.invoiceNumber.trim())})` : ''))}
    ${row('Vállalkozás neve, címe:', business)}
    ${row('Termék megnevezése:', e(c.productName))}
    ${row('Termék állapota:', c.condition === 'used' ? 'Használt / Felújított készülék' : 'Új készülék')}
    ${row('Gyártó / Márka:', `${e(brand)} (${e(c.deviceType || 'Tartós fogyasztási cikk')})`)}
    ${row('Azonosítók (IMEI / SN):', ids.length ? ids.join(' • ') : '—')}
    ${row('Termék bruttó vételára:', e(formatHUF(c.purchasePrice || 0)))}
    ${row('Jótállási időtartam:', duration)}
    ${row('Jótállás érvényessége:', e(c.warrantyExpiry))}
    ${row('Kijelölt szervizszolgálat:', detailsLine([{ value: c.serviceName }, { value: c.serviceAddress }, { label: 'Tel: ', value: c.servicePhone }, { label: 'Email: ', value: c.serviceEmail }]))}
  </table>
  <div class="stamp"><div class="box">Vállalkozás bélyegzőlenyomata</div><div class="sig">A jótállási jegy kiállítója (képviselő aláírása / hiteles elektronikus kiállítás)</div></div>
  <h2>2. KIJAVÍTÁSI ÉS KICSERÉLÉSI SZELVÉNYEK (SZERVIZNAPLÓ)</h2>
  <table class="log">
    <tr><th>Esemény</th><th>Bejelentés &amp; Átvétel kelte</th><th>Hiba oka &amp; Kijavítás módja</th><th>Visszaadás kelte</th><th>Szerviz bélyegző, aláírás</th></tr>
    <tr><td>1. Kijavítás</td><td></td><td></td><td></td><td></td></tr>
    <tr><td>2. Kijavítás</td><td></td><td></td><td></td><td></td></tr>
    <tr><td>3. Kijavítás</td><td></td><td></td><td></td><td></td></tr>
    <tr><td>Kicserélés / Elállás</td><td colspan="4">Kicserélés kelte és új termék sorszáma / Vételár visszatérítésének kelte és összege: ____________________________</td></tr>
  </table>
  <div class="foot"><span>1 / 2. oldal</span><span>A jótállási jegy és a számla együttesen igazolja a vásárlási feltételeket.</span></div>
</section>
<section class="sheet">
  <div class="top"><span>TÁJÉKOZTATÓ A FOGYASZTÓ JÓTÁLLÁSI JOGAIRÓL (151/2003. Korm. rend. &amp; Ptk.)</span><span>Sorszám: ${e(c.cardNumber)}</span></div>
  <h2>A FOGYASZTÓT MEGILLETŐ JOGOK, KÖTELEZŐ HATÁRIDŐK ÉS TÁJÉKOZTATÓ</h2>
  <div class="cols">
    <h3>I. Általános szabályok és jótállási jogok</h3>
    <p>A jótállás a fogyasztó jogszabályból eredő jogait – így különösen a kellék- és termékszavatossági, valamint kártérítési jogait – nem érinti. A jótállási kötelezettségek teljesítése és a felmerülő költségek a fogyasztási cikk eladóját terhelik.</p>
    <p>A jótállásból eredő jogok a jótállási jeggyel vagy a vásárlást igazoló bizonylattal (nyugta, számla) érvényesíthetőek. Nem tehető feltételévé a termék felbontott csomagolásának megőrzése vagy visszaszolgáltatása. A jegy szabálytalan kiállítása vagy átadásának elmaradása a jótállás érvényességét nem érinti.</p>
    <p>A jótállási határidő a termék átadásának napjával kezdődik. A fogyasztó a hiba felfedezése után késedelem nélkül köteles a hibát közölni; két hónapon belüli közlés késedelem nélkülinek minősül.</p>
    <p>A jótállás keretében a fogyasztó választása szerint:</p>
    <ul>
      ${point('Kijavítást vagy kicserélést igényelhet', ', kivéve, ha a választott igény teljesítése lehetetlen, vagy a vállalkozásnak aránytalan többletköltséget okozna;')}
      ${point('Arányos árleszállítást igényelhet', ', a hibát a vállalkozás költségére kijavíthatja vagy mással kijavíttathatja; vagy')}
      ${point('A szerződéstől elállhat (vételár visszatérítése)', ', ha a vállalkozás a kijavítást vagy kicserélést nem vállalta, vagy e kötelezettségének nem tudott eleget tenni. Jelentéktelen hiba miatt elállásnak nincs helye.')}
    </ul>
    <p>A vállalkozás a nála bejelentett jótállási igényről jegyzőkönyvet köteles felvenni a 19/2014. (IV. 29.) NGM rendelet szerint, és annak egy példányát átadni. Fogyasztói jogvita esetén a békéltető testületek eljárása díjmentesen kezdeményezhető.</p>
    <h3>II. Kijavítási és kicserélési határidők</h3>
    <p>A kijavítást vagy kicserélést megfelelő határidőn belül, a fogyasztó érdekeit kímélve kell elvégezni. A kijavítás során kizárólag új alkatrész építhető be.</p>
    <ul>
      <li><b>15 napos törekvés:</b> A vállalkozás törekszik arra, hogy a kijavítást vagy kicserélést 15 napon belül elvégezze. Ha az meghaladja a 15 napot, a vállalkozás <b>legkésőbb a 15. napon</b> köteles a fogyasztót elektronikus úton tájékoztatni a várható időtartamról.</li>
      <li><b>Nem javítható készülék:</b> Ha az első javítás alkalmával megállapításra kerül, hogy a termék nem javítható, a vállalkozás <b>8 napon belül kicserélni</b> köteles azt. Ha csere nem lehetséges, a vételárat 8 napon belül vissza kell fizetni.</li>
      <li><b>30 napos szabály:</b> Ha a javítás a bejelentéstől számított 30. napig nem készül el, a 30 nap elteltét követő <b>8 napon belül kicserélendő</b> a termék, vagy a vételár visszatérítendő.</li>
      <li><b>3 javítás utáni ismételt hiba:</b> Ha a termék 3 kijavítást követően ismét meghibásodik, <b>8 napon belül kicserélendő</b>, vagy a vételár visszafizetendő.</li>
      <li><b>3 munkanapos cseregarancia:</b> 3 munkanapon belül bejelentett csereigény esetén a vállalkozás nem hivatkozhat aránytalan többletköltségre, hanem köteles a hibás készüléket kicserélni.</li>
    </ul>
    <h3>III. Kivételek a felelősség alól</h3>
    <p>Nem érvényesíthető a jótállás szakszerűtlen üzembe helyezés, beázás, folyadékkár, mechanikai sérülés, leejtés, túlterhelés, vagy elemi csapás okozta meghibásodás esetén. Használt készülékeknél az akkumulátor normális kapacitáscsökkenése és a természetes külső kopás nem minősül jótállási hibának.</p>
  </div>
  <div class="banner">
    <img src="${e(qrImage(infoUrl))}" alt="QR" width="74" height="74">
    <div>
      <b>A 151/2003. (IX. 22.) Korm. rendelet szerinti kötelező jótállásköteles termékek hivatalos listája:</b>
      <div class="url">${e(infoUrl)}</div>
      <div>A hivatkozás okostelefon kamerájával a fenti QR kód beolvasásával vagy közvetlenül böngészőből megnyitható. A kormányzati fogyasztóvédelmi tájékoztató tartalmazza a hatályos jótállási sávokat és szabályokat.</div>
    </div>
  </div>
  <div class="foot"><span>2 / 2. oldal</span><span>${e(store)} • E-Garancia Rendszer • Vesko POS</span></div>
</section>
</body></html>`;
}

/** The request body of the card's e-mail, members in the order the back office reads them. */
export function emailBody(card: WarrantyCard & { printedBrand?: string }, address: string, today = localToday()) {
	return {
		email: address,
		card_number: card.cardNumber,
		customer_name: card.customerName || 'Kedves Vásárlónk',
		customer_address: card.customerAddress || '–',
		customer_phone: card.customerPhone || '–',
		product_name: card.productName,
		device_type: card.deviceType || 'Tartozék / Telefon',
		device_brand: makerOf(card),
		serial_number: card.serialNumber || '–',
		imei: card.imei || '–',
		purchase_price: card.purchasePrice ? formatHUF(card.purchasePrice) : '–',
		purchase_date: card.purchaseDate || today,
		invoice_number: card.invoiceNumber || '–',
		payment_method: 'Bankkártya / Készpénz',
		warranty_period: card.warrantyMonths ? `${card.warrantyMonths} hónap` : '12 hónap',
		warranty_until: card.warrantyExpiry || '12 hónap'
	};
}

/** Sends the card by e-mail through the back office; resolves with the text to show, rejects with the error's. */
export async function sendWarrantyEmail(
	card: WarrantyCard,
	typed: string,
	fetchImpl: typeof fetch = fetch
): Promise<string> {
	const address = (typed || card.customerEmail || '').trim();
	if (!address) throw new Error('Nincs megadva e-mail cím a kiküldéshez.');
	const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.warrantyEmail);
	let response: Response;
	try {
		response = await fetchImpl(`${url}/api/warranty/send-email`, {
			method: 'POST',
			headers,
			body: JSON.stringify(emailBody(card, address))
		});
	} catch (error) {
		const message = error instanceof Error ? error.message : '';
		throw new Error(message ? `Nem sikerült kapcsolódni a szerverhez: ${message}` : 'Hálózati hiba');
	}
	let body: any = null;
	try {
		body = await response.json();
	} catch {
		body = null;
	}
	if (!response.ok) throw new Error(body?.message || body?.error || `Hiba a szerver válaszában (${response.status})`);
	return body?.message || `Jótállási jegy PDF sikeresen kiküldve a(z) ${address} címre!`;
}

/** The cards the screen opens with, to show how the list reads. */
export function sampleCards(): WarrantyCard[] {
	const card = (
		n: number,
		over: Partial<WarrantyCard> & Pick<WarrantyCard, 'productName' | 'purchasePrice' | 'warrantyMonths' | 'purchaseDate'>
	): WarrantyCard => ({
		id: `pos-w-sample-${n}`,
		cardNumber: '',
		customerName: '',
		customerEmail: '',
		customerPhone: '',
		brand: 'Apple',
		deviceType: 'Okostelefon',
		condition: 'new',
		imei: '',
		serialNumber: '',
		invoiceNumber: '',
		status: 'active',
		warrantyExpiry: addMonths(over.purchaseDate, over.warrantyMonths),
		...over
	});
	return [
		card(1, {
			cardNumber: 'JOT-2026-48213',
			customerName: 'Nagy Péter',
			customerPhone: '+36 30 214 5567',
			customerEmail: 'nagy.peter@pelda.hu',
			productName: 'iPhone 15 Pro 256GB',
			imei: '356938035643809',
			purchasePrice: 489990,
			purchaseDate: '2026-11-28',
			invoiceNumber: 'POS-2026/11-0412',
			warrantyMonths: 36
		}),
		card(2, {
			cardNumber: 'JOT-2026-31877',
			customerName: 'Varga Judit',
			customerPhone: '+36 20 338 9021',
			productName: 'iPhone 12 64GB (használt)',
			condition: 'used',
			imei: '353918103528911',
			purchasePrice: 139990,
			purchaseDate: '2026-11-15',
			invoiceNumber: 'POS-2026/11-0287',
			warrantyMonths: 6
		}),
		card(3, {
			cardNumber: 'JOT-2026-72044',
			customerName: 'Kovács Bence',
			customerEmail: 'kovacs.bence@gmail.com',
			productName: 'Samsung Galaxy S24 Ultra 512GB',
			brand: 'Samsung',
			serialNumber: 'R5CX21ABCDE',
			purchasePrice: 529990,
			purchaseDate: '2026-10-30',
			invoiceNumber: 'POS-2026/10-0198',
			warrantyMonths: 36
		}),
		card(4, {
			cardNumber: 'JOT-2026-15630',
			customerName: 'Molnár Eszter',
			customerPhone: '+36 70 412 6650',
			productName: 'Anker PowerCore 20000 powerbank',
			brand: 'Anker',
			deviceType: 'Tartozék',
			serialNumber: 'A1289-77X',
			purchasePrice: 14990,
			purchaseDate: '2026-10-12',
			invoiceNumber: 'POS-2026/10-0077',
			warrantyMonths: 12
		})
	];
}
