import { describe, expect, it } from 'vitest';
import { formatHUF } from '$lib/services/format';
import {
	DENOMINATIONS,
	cashDifference,
	countIssue,
	countedTotal,
	movementAmountIssue,
	openingCashIssue,
	terminalTotalIssue,
	denominationLabel,
	differenceDisplay,
	shiftCode,
	stepCount,
	tableTotal
} from '$lib/register/cashCount';
import { buildShiftReportHtml, previewDocument, previewTitle } from '$lib/register/shiftReport';
import { vatTable } from '$lib/register/shiftFigures';
import { closedShiftSummary, openShiftSummary } from './fixtures/shiftSummary';

const ft = (amount: number) => formatHUF(amount);

describe('drawer count', () => {
	it('labels the notes and coins as the wizard lists them', () => {
		expect(DENOMINATIONS.map(denominationLabel)).toEqual([
			'20 000 Ft',
			'10 000 Ft',
			'5 000 Ft',
			'2 000 Ft',
			'1 000 Ft',
			'500 Ft',
			'200 Ft',
			'100 Ft',
			'50 Ft',
			'20 Ft',
			'10 Ft',
			'5 Ft'
		]);
	});

	it('adds up the table, and a direct total replaces it only while shown and entered', () => {
		const counts: Record<number, unknown> = { 20000: 2, 500: 3, 5: '' };
		expect(tableTotal(counts)).toBe(41500);
		expect(countedTotal('table', counts, '')).toBe(41500);
		expect(countedTotal('direct', counts, 40000)).toBe(40000);
		expect(countedTotal('direct', counts, '0')).toBe(0);
		// Direct mode with nothing entered still shows the table's total.
		expect(countedTotal('direct', counts, '')).toBe(41500);
		expect(countedTotal('table', counts, 40000)).toBe(41500);
	});

	it('counts broken or negative fields as none and never steps below zero', () => {
		expect(tableTotal({ 1000: -3, 200: 'abc', 100: 2.7, 50: null, 20: ' 2 ' })).toBe(40);
		expect(stepCount(0, -1)).toBe(0);
		expect(stepCount('', 1)).toBe(1);
		expect(stepCount(4, -1)).toBe(3);
	});

	it.each([
		['table', { 1000: 2 }, null, null],
		['table', { 1000: -3 }, null, '1 000 Ft: A legkisebb megadható érték: 0 db.'],
		['table', { 200: 'abc' }, null, '200 Ft: Csak számot adjon meg.'],
		['table', { 100: '2,5' }, null, '100 Ft: Csak egész számot adjon meg.'],
		['direct', { 1000: 'abc' }, '145 000', null],
		['direct', {}, '99999999999999', 'Megszámolt készpénz: A legnagyobb megadható érték: 100 000 000 Ft.'],
		['direct', { 5: -1 }, '', '5 Ft: A legkisebb megadható érték: 0 db.']
	] as const)('a %s count of %j / %j is refused with %j', (mode, counts, direct, issue) => {
		expect(countIssue(mode, counts, direct)).toBe(issue);
	});

	it.each([
		[20000, null],
		['', null],
		[-100, 'A nyitó készpénz nem lehet negatív!'],
		[99_999_999_999_999, 'Érvénytelen nyitó készpénz: A legnagyobb megadható érték: 100 000 000 Ft.'],
		['12.5', 'Érvénytelen nyitó készpénz: Csak egész számot adjon meg.']
	])('an opening amount of %j gives %j', (value, issue) => {
		expect(openingCashIssue(value)).toBe(issue);
	});

	it('takes drawer movements from 1 Ft and a card terminal total that may stay empty', () => {
		expect(movementAmountIssue(null)).toBe('Kérjük, adjon meg érvényes összeget!');
		expect(movementAmountIssue(0)).toBe('Kérjük, adjon meg érvényes összeget! A legkisebb megadható érték: 1 Ft.');
		expect(movementAmountIssue('5 000')).toBeNull();
		expect(terminalTotalIssue(null)).toBeNull();
		expect(terminalTotalIssue('abc')).toBe('Bankkártya terminál záróösszege: Csak számot adjon meg.');
	});

	it('takes the difference against the expected cash, 0 before the figures arrive', () => {
		expect(cashDifference(63100, 63000)).toBe(100);
		expect(cashDifference(62900, 63000)).toBe(-100);
		expect(cashDifference(500, null)).toBe(0);
	});

	it.each([
		[0.004, { withWord: true }, 'Egyezik (0 Ft)', '#16a34a'],
		[100, { withWord: true }, `+${ft(100)} (Többlet)`, '#2563eb'],
		[-250, { withWord: true }, `${ft(-250)} (Hiány)`, '#dc2626'],
		[100, {}, `+${ft(100)}`, '#2563eb'],
		[0, { historyStyle: true }, ft(0), '#16a34a'],
		[-5, { historyStyle: true }, ft(-5), '#dc2626']
	])('difference %s shows as the rule says', (d, options, text, color) => {
		expect(differenceDisplay(d, formatHUF, options)).toMatchObject({ text, color });
	});

	it('numbers shifts with six digits', () => {
		expect(shiftCode(42)).toBe('Z-000042');
		expect(shiftCode(1234567, 'X')).toBe('X-1234567');
	});
});

function parse(html: string) {
	return new DOMParser().parseFromString(html, 'text/html');
}

/** The cells of every body row of the table under the heading that starts with `heading`. */
function tableUnder(doc: Document, heading: string): string[][] {
	const h2 = [...doc.querySelectorAll('h2')].find((h) => h.textContent!.trim().startsWith(heading));
	let el = h2?.nextElementSibling;
	while (el && el.tagName !== 'TABLE') el = el.nextElementSibling;
	if (!el) throw new Error(`no table under ${heading}`);
	return [...el.querySelectorAll('tbody tr')].map((tr) =>
		[...tr.querySelectorAll('td')].map((td) => td.textContent!.trim())
	);
}

function boxUnder(doc: Document, heading: string): string[][] {
	const h2 = [...doc.querySelectorAll('h2')].find((h) => h.textContent!.trim().startsWith(heading));
	const box = h2?.nextElementSibling;
	return [...(box?.querySelectorAll('.line') ?? [])].map((l) =>
		[...l.querySelectorAll('span')].slice(0, 2).map((s) => s.textContent!.trim())
	);
}

describe('Z report', () => {
	const html = buildShiftReportHtml(closedShiftSummary(), true, '2025-12-06T17:31:00Z');
	const doc = parse(html);

	it('names the report and its number', () => {
		expect(doc.title).toBe('NAPI KASSZA ÉS PÉNZTÁRGÉP ZÁRÁS (Z-JELENTÉS) - Z-000042');
		expect(doc.querySelector('.code')!.textContent).toBe('Z-000042');
		expect(html).toContain('color: #b91c1c');
		expect(previewTitle(closedShiftSummary(), true)).toBe('Z-Jelentés Zárási Bizonylat (a1b2c3d4)');
		expect(doc.querySelector('.foot')!.textContent).toContain('Sorszám: Z-000042');
	});

	it('lists the takings by payment method, SZÉP only because it was used', () => {
		expect(tableUnder(doc, '1.')).toEqual([
			['Készpénz (HUF)', '3 db', ft(45000), '-' + ft(5000), ft(40000)],
			['Bankkártya (POS Terminál)', '2 db', ft(30000), '-' + ft(0), ft(30000)],
			['SZÉP Kártya (OTP, MBH, K&H)', '1 db', ft(10000), '-', ft(10000)],
			['ÖSSZESÍTVE', '6 db', ft(85000), '-' + ft(5000), ft(80000)]
		]);
	});

	it('prints every VAT line net as gross minus VAT, and a total that adds them up', () => {
		expect(tableUnder(doc, '2.')).toEqual([
			['5% Kedvezményes ÁFA (Helyben fogyasztás)', ft(10000), ft(500), ft(10500)],
			['27% Normál ÁFA (Elvitel / Általános)', ft(50000), ft(13500), ft(63500)],
			['0% Mentes (Alanyi adómentes / AAM)', ft(11000), ft(0), ft(11000)],
			['ÖSSZESEN', ft(71000), ft(14000), ft(85000)]
		]);
	});

	it('accounts for the drawer with the counted cash and its surplus', () => {
		expect(boxUnder(doc, '3. Készpénzállomány')).toEqual([
			['Kezdő készpénz (Nyitó váltópénz):', ft(20000)],
			['Készpénzes eladások (+):', '+' + ft(45000)],
			['Készpénzes visszatérítések / Sztornó (-):', '-' + ft(5000)],
			['Napközbeni befizetések (+):', '+' + ft(5000)],
			['Napközbeni kifizetések (-):', '-' + ft(2000)],
			['Számított elvárt készpénz a fiókban:', ft(63000)],
			['Megszámolt fizikai készpénz záráskor:', ft(63100)],
			['Kasszaeltérés (Többlet / Hiány):', `+${ft(100)} (TÖBBLET)`]
		]);
		expect(doc.querySelector('.surplus')).not.toBeNull();
	});

	it('lists the movements with the Budapest clock', () => {
		const rows = tableUnder(doc, '3. Napközbeni');
		expect(rows.map((r) => [r[0], r[1], r[3]])).toEqual([
			['10:15', 'Készpénz Befizetés', '+' + ft(5000)],
			['13:40', 'Készpénz Kifizetés', '-' + ft(2000)]
		]);
		expect(rows[1][2]).toBe('Futár');
	});

	it('checks the card terminal and keeps the note', () => {
		expect(boxUnder(doc, '4.')).toEqual([
			['POS Rendszer szerinti elvárt kártyás összeg:', ft(30000)],
			['Bankkártya terminál napi záróösszege:', ft(30000)],
			['Terminál differencia:', 'Egyezik (0 Ft)']
		]);
	});

	it('previews without its script, keeping the print button hidden', () => {
		const preview = parse(previewDocument(html));
		expect(preview.querySelectorAll('script').length).toBe(0);
		expect(preview.getElementById('report-toolbar')!.hidden).toBe(true);
		expect(preview.querySelector('.foot')!.textContent).toContain('Z-000042');
	});

	it('writes markup in the cashier name, reasons and notes as text', () => {
		// The only element of the document's own are there; none came from the data.
		expect(doc.querySelectorAll('b, img').length).toBe(0);
		expect(doc.querySelectorAll('script').length).toBe(1);
		expect(doc.querySelector('.info .v')!.textContent).toBe('Anna <b>Kovács</b>');
		expect(doc.querySelector('.sign')!.textContent).toBe('Anna <b>Kovács</b> aláírása');
		expect(tableUnder(doc, '3. Napközbeni')[0][2]).toBe(
			'Váltó <img src=x onerror="alert(1)"> (Anna <b>Kovács</b>)'
		);
		expect(doc.querySelector('.note')!.textContent).toContain('<script>alert("x")</script> rendben');
		expect(html).toContain('Anna &lt;b&gt;Kovács&lt;/b&gt;');
	});
});

describe('card refunds', () => {
	// A card sale of 2 519 Ft paid back to the card: exact, never rounded like cash.
	const summary = {
		...closedShiftSummary(),
		card_refunds_sum: 2519,
		card_refunds_count: 1,
		total_refunds_sum: 7519,
		total_refunds_count: 2,
		net_sales_sum: 77481,
		expected_card_total: 27481
	};

	it('are taken off the card takings of the report, and nothing off the drawer', () => {
		const doc = parse(buildShiftReportHtml(summary, true, '2025-12-06T17:31:00Z'));
		expect(tableUnder(doc, '1.')).toEqual([
			['Készpénz (HUF)', '3 db', ft(45000), '-' + ft(5000), ft(40000)],
			['Bankkártya (POS Terminál)', '2 db', ft(30000), '-' + ft(2519), ft(27481)],
			['SZÉP Kártya (OTP, MBH, K&H)', '1 db', ft(10000), '-', ft(10000)],
			['ÖSSZESÍTVE', '6 db', ft(85000), '-' + ft(7519), ft(77481)]
		]);
		expect(boxUnder(doc, '3. Készpénzállomány')).toContainEqual([
			'Készpénzes visszatérítések / Sztornó (-):',
			'-' + ft(5000)
		]);
	});
});

describe('X report of an open shift', () => {
	const doc = parse(buildShiftReportHtml(openShiftSummary(), false));

	it('is the interim report, still in progress, without closing figures', () => {
		expect(doc.title).toBe('KÖZTES KASSZA EGYENLEG (X-JELENTÉS) - X-000042');
		expect(previewTitle(openShiftSummary(), false)).toBe('X-Jelentés Köztes Bizonylat');
		expect(doc.body.textContent).toContain('Folyamatban (Nyitott műszak)');
		expect(doc.body.textContent).toContain('🟢 NYITVA');
		const labels = boxUnder(doc, '3. Készpénzállomány').map((l) => l[0]);
		expect(labels).not.toContain('Megszámolt fizikai készpénz záráskor:');
		expect([...doc.querySelectorAll('h2')].some((h) => h.textContent!.startsWith('4.'))).toBe(false);
		expect(doc.querySelector('.note')).toBeNull();
	});

	it('has a row for a day without movements', () => {
		const empty = { ...openShiftSummary(), movements: [] };
		expect(tableUnder(parse(buildShiftReportHtml(empty, false)), '3. Napközbeni')).toEqual([
			['Nem történt napközbeni készpénzmozgás.']
		]);
	});
});

describe('VAT table', () => {
	it('shows the takings as VAT-free when no order was classified', () => {
		const summary = {
			...openShiftSummary(),
			vat_5_gross: 0,
			vat_27_gross: 0,
			vat_aam_gross: 0,
			net_sales_sum: 7000,
			total_sales_sum: 7000
		};
		expect(vatTable(summary, 'report')).toEqual({
			rows: [{ key: 'aam', label: 'AAM 0% (Nincs rögzített adóköteles tétel)', net: 7000, tax: 0, gross: 7000 }],
			total: { net: 7000, tax: 0, gross: 7000 }
		});
		expect(vatTable(summary, 'screen').rows[0].label).toBe('0% Alanyi Adómentes (AAM)');
		// A shift without sales has no lines on the screen, only the zero total.
		expect(vatTable({ ...summary, total_sales_sum: 0, net_sales_sum: 0 }, 'screen').rows).toEqual([]);
	});
});
