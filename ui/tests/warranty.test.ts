import { describe, expect, it, vi } from 'vitest';
import { fetchStub, settingsBridge } from './bridge';
import {
	addMonths,
	cardHtml,
	durationBadge,
	emailBody,
	initialEmail,
	isPlaceholderEmail,
	issueCard,
	newCardNumber,
	printedCard,
	sendWarrantyEmail,
	statutoryTerm,
	type IssueForm,
	type WarrantyCard
} from '$lib/online/warranty';

const form = (over: Partial<IssueForm> = {}): IssueForm => ({
	productName: 'iPhone 15 Pro 128GB',
	imei: '',
	serialNumber: '',
	price: 149900,
	invoiceNumber: '',
	customerName: 'Kiss Anna',
	customerPhone: '',
	customerEmail: '',
	condition: 'new',
	usedMonths: 6,
	brand: 'Apple',
	deviceType: 'Okostelefon',
	...over
});

const card = (over: Partial<IssueForm> = {}, now = new Date(2026, 11, 17, 9, 0)) => issueCard(form(over), [], now);
const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
const flat = (html: string) => parse(html).body.textContent!.replace(/\s+/g, ' ');

describe('the statutory term', () => {
	it.each([
		[0, 12],
		[5000, 12],
		[100000, 12],
		[100001, 24],
		[250000, 24],
		[250001, 36],
		[999999, 36]
	])('a new device at %i Ft gets %i months', (price, months) => {
		expect(statutoryTerm(price).months).toBe(months);
		expect(card({ price }).warrantyMonths).toBe(months);
	});

	it('the rule texts name the bands; a used device takes the shop’s choice', () => {
		expect(statutoryTerm(250001).rule).toBe('250 001 Ft felett: 3 év kötelező jótállás');
		expect(statutoryTerm(100001).rule).toBe('100 001 - 250 000 Ft: 2 év kötelező jótállás');
		expect(statutoryTerm(42).rule).toBe('10 000 - 100 000 Ft: 1 év kötelező jótállás');
		expect(card({ condition: 'used', usedMonths: 3, price: 500000 }).warrantyMonths).toBe(3);
		expect(card({ price: null }).warrantyMonths).toBe(12);
	});
});

describe('the expiry', () => {
	it.each([
		['2026-11-30', 3, '2027-03-02'],
		['2027-11-30', 3, '2028-03-01'],
		['2026-12-17', 36, '2029-12-17'],
		['2028-02-29', 12, '2029-03-01'],
		['2026-01-31', 1, '2026-03-03']
	])('%s + %i months is %s', (from, months, to) => {
		expect(addMonths(from, months)).toBe(to);
	});

	it('the purchase date is the day the card is issued, in the shop’s time', () => {
		// 23:59 in Budapest, whatever zone the machine running the test is in.
		const late = new Date('2026-12-31T22:59:00Z');
		const c = card({ condition: 'used', usedMonths: 6 }, late);
		expect(c.purchaseDate).toBe('2026-12-31');
		expect(c.warrantyExpiry).toBe('2027-07-01');
	});
});

describe('card numbers', () => {
	it('use the year, five digits, and never repeat one in the list', () => {
		const random = vi.fn().mockReturnValueOnce(0).mockReturnValueOnce(0).mockReturnValueOnce(0.99999);
		expect(newCardNumber(['JOT-2027-10000'], 2027, random)).toBe('JOT-2027-99999');
		expect(random).toHaveBeenCalledTimes(3);
		const n = card().cardNumber;
		expect(n).toMatch(/^JOT-2026-[1-9]\d{4}$/);
		expect(n).toHaveLength(14);
	});
});

describe('the e-mail address', () => {
	it.each([
		['vevo@example.com', true],
		['a@EXAMPLE.org', true],
		['kiss@pelda.hu', true],
		['x@email.hu', true],
		['x@ceg.hu', true],
		['x@teszt.hu', true],
		['peldaanna@gmail.com', true],
		['anna.kiss@gmail.com', false],
		['info@vesko.hu', false]
	])('%s is a placeholder: %s', (address, placeholder) => {
		expect(isPlaceholderEmail(address)).toBe(placeholder);
	});

	it('the dialog starts with the card’s own address only', () => {
		expect(initialEmail({ customerEmail: ' anna@gmail.com ' })).toBe('anna@gmail.com');
		expect(initialEmail({ customerEmail: 'anna@example.net' })).toBe('');
		expect(initialEmail({ customerEmail: '' })).toBe('');
	});
});

describe('the card document', () => {
	it('prints typed values holding markup as text on both pages and in the action bar', () => {
		const c = printedCard(card({ productName: 'Töltő <b>&</b> "kábel"', customerName: '<img src=x onerror=alert(1)>', brand: '<i>Mak</i>' }));
		const doc = parse(cardHtml(c));
		expect(doc.querySelector('img[onerror], b b, td i')).toBeNull();
		expect(doc.querySelector('.actions')!.textContent).toContain('Töltő <b>&</b> "kábel"');
		expect(doc.querySelectorAll('.sheet')[0].textContent).toContain('Töltő <b>&</b> "kábel"');
		expect(doc.body.textContent).toContain('<i>Mak</i> (Okostelefon)');
	});

	it('names the maker typed in the form, the identifiers and the used term', () => {
		const both = flat(cardHtml(printedCard(card({ brand: 'Samsung', deviceType: 'Tablet', imei: '3569', serialNumber: 'SN1' }))));
		expect(both).toMatch(/Gyártó \/ Márka:\s*Samsung \(Tablet\)/);
		expect(both).toContain('IMEI: 3569 • S/N: SN1');
		expect(both).not.toContain('Apple');
		const neither = flat(cardHtml(printedCard(card({ brand: '', deviceType: '' }))));
		expect(neither).toMatch(/Azonosítók \(IMEI \/ SN\):\s*—/);
		expect(neither).toMatch(/Gyártó \/ Márka:\s*Prémium \(Tartós fogyasztási cikk\)/);
		const used = card({ condition: 'used', usedMonths: 12 });
		expect(flat(cardHtml(printedCard(used)))).toContain('1 év kereskedelmi jótállás');
		expect(durationBadge(used)).toBe('Használt: 1 év');
		expect(durationBadge({ condition: 'used', warrantyMonths: 3 })).toBe('Használt: 3 hó');
		expect(flat(cardHtml(printedCard(card({ price: 300000 }))))).toContain('3 év (36 hónap) kötelező jótállás');
	});

	it('prints the invoice number in brackets only when there is one, and no bare labels for the service', () => {
		const withInvoice = flat(cardHtml(printedCard(card({ invoiceNumber: ' POS-2026/12-7 ' }))));
		expect(withInvoice).toMatch(/Vásárlás kelte \(számla\):\s*\d{4}-\d{2}-\d{2} \(POS-2026\/12-7\)/);
		const without = flat(cardHtml(printedCard(card({ invoiceNumber: '  ' }))));
		expect(without).toMatch(/Vásárlás kelte \(számla\):\s*\d{4}-\d{2}-\d{2}\s*Vállalkozás/);
		expect(without).not.toContain('()');
		expect(without).toMatch(/Kijelölt szervizszolgálat:\s*Mobiltelefon Szerviz\s*Vállalkozás bélyegzőlenyomata/);
		expect(without).not.toMatch(/Tel:|Email:|• •/);
	});

	it.each([
		['Samsung', 'Samsung'],
		['  ', 'Prémium'],
		['', 'Prémium']
	])('names the maker %j the same on the card and in its e-mail', (brand, maker) => {
		const issued = card({ brand });
		expect(flat(cardHtml(printedCard(issued)))).toMatch(new RegExp(`Gyártó / Márka:\\s*${maker} \\(`));
		expect(emailBody(issued, 'a@b.hu').device_brand).toBe(maker);
		expect(emailBody(printedCard(issued), 'a@b.hu').device_brand).toBe(maker);
	});

	it('has two page sheets, the QR code as an image and an SVG logo only as an image', () => {
		const doc = parse(cardHtml(printedCard(card()), { logoSvg: '<svg><script>alert(1)</script></svg>' }));
		expect(doc.querySelectorAll('.sheet')).toHaveLength(2);
		expect(doc.querySelector('.banner img')!.getAttribute('src')).toMatch(/^data:image\/gif;base64,/);
		expect(doc.querySelector('svg')).toBeNull();
		expect(doc.querySelector('img.logo')!.getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
	});
});

describe('sending the card', () => {
	const fetchMock = fetchStub();
	const issued: WarrantyCard = card({ customerEmail: 'anna@gmail.com', price: 0, brand: '' });

	it('posts the body in order to the configured address with the bearer', async () => {
		settingsBridge({ api_url: 'http://bo.test/', backend_token: 'tok' });
		fetchMock.mockResolvedValue(new Response('{}', { status: 200 }));
		await expect(sendWarrantyEmail(issued, '')).resolves.toBe(
			'Jótállási jegy PDF sikeresen kiküldve a(z) anna@gmail.com címre!'
		);
		const [url, init] = fetchMock.mock.calls[0];
		expect(url).toBe('http://bo.test/api/warranty/send-email');
		expect(init.headers.Authorization).toBe('Bearer tok');
		const body = JSON.parse(init.body);
		expect(Object.keys(body)).toEqual(Object.keys(emailBody(issued, 'x')));
		expect(body).toMatchObject({ email: 'anna@gmail.com', purchase_price: '–', device_brand: 'Prémium', customer_address: '–' });
	});

	it('sends no bearer when no address is configured', async () => {
		settingsBridge({ backend_token: 'tok' });
		localStorage.setItem('token', 'stored');
		fetchMock.mockResolvedValue(new Response('{"message":"ok"}', { status: 200 }));
		await expect(sendWarrantyEmail(issued, 'b@c.hu')).resolves.toBe('ok');
		expect(fetchMock.mock.calls[0][1].headers.Authorization).toBeUndefined();
	});

	it.each([
		[new Response('{"error":"SMTP down"}', { status: 500 }), 'SMTP down'],
		[new Response('{"message":"Rossz cím","error":"x"}', { status: 422 }), 'Rossz cím'],
		[new Response('<html>oops</html>', { status: 500 }), 'Hiba a szerver válaszában (500)']
	])('a refusal fails with its text (%#)', async (response, text) => {
		settingsBridge({ api_url: 'http://bo.test' });
		fetchMock.mockResolvedValue(response);
		await expect(sendWarrantyEmail(issued, 'b@c.hu')).rejects.toThrow(text);
	});

	it('a network failure and a missing address have their own texts', async () => {
		settingsBridge({ api_url: 'http://bo.test' });
		fetchMock.mockRejectedValue(new TypeError('Load failed'));
		await expect(sendWarrantyEmail(issued, 'b@c.hu')).rejects.toThrow('Nem sikerült kapcsolódni a szerverhez: Load failed');
		await expect(sendWarrantyEmail({ ...issued, customerEmail: ' ' }, ' ')).rejects.toThrow(
			'Nincs megadva e-mail cím a kiküldéshez.'
		);
	});
});
