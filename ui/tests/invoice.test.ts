import { describe, expect, it, vi } from 'vitest';
import type { CompletedSale } from '$lib/sales/checkout';
import {
	emptyInvoiceForm,
	invoiceDocument,
	switchBuyer,
	invoiceFormError,
	invoiceParams,
	invoicePdfName,
	issueInvoice,
	mayIssueDirectly,
	type IssueDeps
} from '$lib/sales/invoice';

const order = {
	id: 3,
	pid: 'ord-3',
	order_number: 'POS-20261217-0003',
	status: 'completed',
	subtotal: 85000,
	tax_amount: 18071,
	total: 85000,
	payment_method: 'card',
	created_at: '2026-12-17T09:30:00+00:00'
};

function sale(over: Partial<CompletedSale> = {}): CompletedSale {
	return {
		order,
		lines: [
			{ product_id: 1, variant_id: 11, product_name: 'Telefon X', quantity: 1, unit_price: 100000, total_price: 100000 }
		],
		method: 'card',
		customerName: 'Arany Ágnes',
		payable: 85000,
		change: 0,
		roundingDiff: 0,
		tierLabel: 'Arany',
		tierDiscountPercent: 10,
		tierDiscountAmount: 10000,
		pointsRedeemed: 5000,
		pointsUnredeemed: 0,
		customerPid: 'c-7',
		pointsDiscount: 5000,
		total: 85000,
		taxAmount: 18071,
		earnedText: '',
		redeemedText: '',
		loyaltyError: '',
		account: null,
		szep: null,
		...over
	};
}

describe('invoice form', () => {
	it.each([
		[{ clientName: '  ' }, 'A vevő / cég neve kötelező!'],
		[{ clientName: 'X Kft.', isCompany: true }, 'Céges számlához az adószám megadása kötelező!'],
		[
			{ clientName: 'X Kft.', isCompany: true, taxNumber: '12345678-2-42', address: '' },
			'Céges számlához a teljes cím (irányítószám, város, utca) megadása kötelező!'
		],
		[{ clientName: 'Kiss Anna' }, null],
		[{ clientName: 'X Kft.', isCompany: true, taxNumber: '1', address: 'Fő u. 1.' }, null]
	])('%j → %j', (changes, expected) => {
		expect(invoiceFormError({ ...emptyInvoiceForm(), ...changes })).toBe(expected);
	});

	it('a private buyer gets the defaults for an emptied postal code and city, no tax number', () => {
		const p = invoiceParams({ ...emptyInvoiceForm(' Kiss Anna '), postalCode: '', city: ' ', taxNumber: '1' }, order);
		expect(p).toEqual({
			order_pid: 'ord-3',
			client_name: 'Kiss Anna',
			payment_method: 'card',
			client_postal_code: '1117',
			client_city: 'Budapest'
		});
	});

	it('a company sends what was typed, tax number included', () => {
		const p = invoiceParams(
			{
				isCompany: true,
				clientName: 'Minta Kft.',
				taxNumber: ' 12345678-2-42 ',
				postalCode: '6720',
				city: 'Szeged',
				address: 'Kárász u. 5.',
				email: 'szamla@minta.hu'
			},
			order
		);
		expect(p).toMatchObject({
			client_tax_number: '12345678-2-42',
			client_postal_code: '6720',
			client_city: 'Szeged',
			client_address: 'Kárász u. 5.',
			client_email: 'szamla@minta.hu'
		});
	});

	it('an invoice number with separators gives a plain file name', () => {
		expect(invoicePdfName('VSK/2026:12\\7')).toBe('szamla-VSK_2026_12_7.pdf');
	});
});

describe('issuing', () => {
	function issueDeps(over: Partial<IssueDeps> = {}) {
		const fetchMock = vi.fn(async (url: string) =>
			url.endsWith('/invoice')
				? new Response(JSON.stringify({ id: 'i', number: 'VSK-9', url: 'u', status: 'issued' }), { status: 201 })
				: new Response('{}', { status: 200 })
		);
		return {
			inShell: () => true,
			issuePosInvoice: vi.fn().mockResolvedValue({ number: 'VSK-1' }),
			connection: vi.fn().mockResolvedValue({ url: 'http://bo.test', headers: { 'Content-Type': 'application/json' } }),
			fetch: fetchMock as unknown as typeof fetch,
			updateOrderInvoiceNumber: vi.fn().mockResolvedValue(null),
			...over,
			fetchMock
		};
	}

	it.each([
		['Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító', true],
		['A bejelentkezés lejárt', true],
		['Számla kiállítása sikertelen: {"error":"x"}', false],
		['Számlázási hálózati hiba: Timeout was reached', false],
		['Érvénytelen számla válasz: missing field `number`', false],
		[new Error('A kassza eszköz-azonosítójának megújítása sikertelen'), true],
		[undefined, false]
	])('direct issue after %j: %s', (error, allowed) => {
		expect(mayIssueDirectly(error)).toBe(allowed);
	});

	it('uses the command when it answers', async () => {
		const d = issueDeps();
		expect(await issueInvoice(emptyInvoiceForm('Kiss Anna'), sale(), d)).toEqual({ number: 'VSK-1' });
		expect(d.fetchMock).not.toHaveBeenCalled();
	});

	it('an error answer is shown, never sent again by the page', async () => {
		const d = issueDeps({ issuePosInvoice: vi.fn().mockRejectedValue('Számla kiállítása sikertelen: hiba') });
		await expect(issueInvoice(emptyInvoiceForm('Kiss Anna'), sale(), d)).rejects.toBe(
			'Számla kiállítása sikertelen: hiba'
		);
		expect(d.fetchMock).not.toHaveBeenCalled();
	});

	it('without a credential the page posts the order, then the invoice, even when the first post fails', async () => {
		const fetchMock = vi
			.fn()
			.mockRejectedValueOnce(new TypeError('Load failed'))
			.mockResolvedValueOnce(new Response(JSON.stringify({ id: 'i', number: 'VSK-9', url: 'u', status: 'issued' }), { status: 201 }));
		const d = issueDeps({
			issuePosInvoice: vi.fn().mockRejectedValue('Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító'),
			fetch: fetchMock as unknown as typeof fetch
		});
		const invoice = await issueInvoice(emptyInvoiceForm('Kiss Anna'), sale(), d);
		expect(invoice.number).toBe('VSK-9');
		expect(fetchMock.mock.calls.map((c) => c[0])).toEqual([
			'http://bo.test/api/sync/order/create/ord-3',
			'http://bo.test/api/orders/ord-3/invoice'
		]);
		const body = JSON.parse(fetchMock.mock.calls[1][1].body);
		expect(body.client_name).toBe('Kiss Anna');
		expect(body.order_data.items[0].product_name).toBe('Telefon X');
		expect(body).not.toHaveProperty('client_tax_number');
		expect(d.updateOrderInvoiceNumber).toHaveBeenCalledWith('ord-3', 'VSK-9');
	});

	it('outside the shell the page issues directly, and a refusal says its status and text', async () => {
		const fetchMock = vi
			.fn()
			.mockResolvedValueOnce(new Response('{}', { status: 200 }))
			.mockResolvedValueOnce(new Response('order_data: bad', { status: 422 }));
		const d = issueDeps({ inShell: () => false, fetch: fetchMock as unknown as typeof fetch });
		await expect(issueInvoice(emptyInvoiceForm('Kiss Anna'), sale(), d)).rejects.toThrow(
			'Számla kiállítás hiba (422): order_data: bad'
		);
		expect(d.issuePosInvoice).not.toHaveBeenCalled();
	});
});

describe('the A4 invoice', () => {
	const text = (html: string) => {
		const doc = new DOMParser().parseFromString(html, 'text/html');
		return (doc.body.textContent ?? '').replace(/[\u00a0\u202f]/g, ' ');
	};

	it('shows the discounts as their own rows, so the lines, discounts and total add up', () => {
		const html = invoiceDocument({ invoiceNumber: 'VSK-1', sale: sale(), form: emptyInvoiceForm('Arany Ágnes'), aam: false });
		const t = text(html);
		// The list price is the lines' shelf price; the lines carry what was paid for them.
		expect(t).toContain('Listaár összesen:100 000 Ft');
		expect(t).toContain('Arany kedvezmény (10%):-10 000 Ft');
		expect(t).toContain('Pontkedvezmény (5000 pont):-5 000 Ft');
		expect(t).toContain('Fizetendő végösszeg:85 000 Ft');
		expect(t).toContain('Nettó összeg:66 929 Ft');
		expect(t).toContain('ÁFA összeg (27%):18 071 Ft');
		expect(t).toContain('A számla 27% általános forgalmi adót tartalmaz.');
		expect(t).toContain('Fizetési módBankkártya');
	});

	it('escapes every value the buyer typed or a record holds', () => {
		const evil = '<img src=x onerror=alert(1)>';
		const html = invoiceDocument({
			invoiceNumber: 'VSK-"1"',
			sale: sale({
				lines: [{ product_id: 1, variant_id: null, product_name: `Tok ${evil}`, quantity: 1, unit_price: 10, total_price: 10 }]
			}),
			form: { ...emptyInvoiceForm(`Kiss <b>Anna</b>`), email: "a'b@x.hu" },
			aam: false
		});
		expect(html).not.toContain('<img');
		expect(html).not.toContain('<b>Anna');
		expect(html).toContain('Kiss &lt;b&gt;Anna&lt;/b&gt;');
		expect(html).toContain('a&#039;b@x.hu');
		expect(html).toContain('Számla - VSK-&quot;1&quot;');
	});

	it('in AAM mode the VAT is 0 and the net is the gross; no rounding row for a difference of 0', () => {
		const t = text(
			invoiceDocument({
				invoiceNumber: 'VSK-2',
				sale: sale({ tierDiscountAmount: 0, pointsDiscount: 0, total: 100000, taxAmount: 0, order: { ...order, payment_method: 'cash', total: 100000 } }),
				form: emptyInvoiceForm('Vevő'),
				aam: true
			})
		);
		expect(t).toContain('Nettó összeg:100 000 Ft');
		expect(t).toContain('ÁFA összeg (AAM (0%)):0 Ft');
		expect(t).toContain('Alanyi adómentes (AAM) számla');
		expect(t).not.toContain('Kerekítés');
		expect(t).not.toContain('Listaár összesen');
	});

	it('a cash rounding shows with its sign; other methods show their value as it is', () => {
		const cash = text(
			invoiceDocument({
				invoiceNumber: 'VSK-3',
				sale: sale({ roundingDiff: 2, order: { ...order, payment_method: 'cash' } }),
				form: emptyInvoiceForm('Vevő'),
				aam: false
			})
		);
		expect(cash).toContain('Kerekítés (5 Ft-os szabály):+2 Ft');
		const account = text(
			invoiceDocument({
				invoiceNumber: 'VSK-4',
				sale: sale({ order: { ...order, payment_method: 'internal_account' } }),
				form: { ...emptyInvoiceForm(''), postalCode: '', city: '' },
				aam: false
			})
		);
		expect(account).toContain('KIEGYENLÍTVE (internal_account)');
		expect(account).toContain('Vásárló');
		expect(account).toContain('Budapest, Magyarország');
	});

	const cells = (html: string) => {
		const doc = new DOMParser().parseFromString(html, 'text/html');
		return [...doc.querySelectorAll('table.items tbody tr')].map((tr) =>
			[...tr.querySelectorAll('td')].map((td) => (td.textContent ?? '').replace(/[\u00a0\u202f]/g, ' '))
		);
	};

	it('one VAT figure: the lines, the totals and the recorded order agree (4 990 Ft, silver, 1 000 points)', () => {
		// What the checkout computed and recorded for this sale: 3 740 Ft paid, VAT 795 Ft.
		const paid = sale({
			lines: [
				{ product_id: 1, variant_id: null, product_name: 'Tok', quantity: 1, unit_price: 4990, total_price: 4990 }
			],
			tierLabel: 'Ezüst',
			tierDiscountPercent: 5,
			tierDiscountAmount: 250,
			pointsRedeemed: 1000,
			pointsDiscount: 1000,
			total: 3740,
			taxAmount: 795,
			order: { ...order, total: 3740, subtotal: 4740, tax_amount: 795 }
		});
		const html = invoiceDocument({ invoiceNumber: 'VSK-5', sale: paid, form: emptyInvoiceForm('Vevő'), aam: false });
		expect(cells(html)).toEqual([['1.', 'Tok', '1 db', '2 945 Ft', '2 945 Ft', '27%', '795 Ft', '3 740 Ft']]);
		expect(text(html)).toContain('ÁFA összeg (27%):795 Ft');
		expect(text(html)).toContain('Nettó összeg:2 945 Ft');
	});

	it('splits the VAT over the lines in proportion, in whole forints that add up', () => {
		const paid = sale({
			lines: [
				{ product_id: 1, variant_id: null, product_name: 'A', quantity: 1, unit_price: 1000, total_price: 1000 },
				{ product_id: 2, variant_id: null, product_name: 'B', quantity: 2, unit_price: 1000, total_price: 2000 },
				{ product_id: 3, variant_id: null, product_name: 'C', quantity: 1, unit_price: 1000, total_price: 1000 }
			],
			tierDiscountAmount: 0,
			pointsRedeemed: 333,
			pointsDiscount: 333,
			total: 3667,
			taxAmount: 780,
			roundingDiff: -2,
			order: { ...order, payment_method: 'cash', total: 3665, tax_amount: 780 }
		});
		const rows = cells(invoiceDocument({ invoiceNumber: 'V', sale: paid, form: emptyInvoiceForm('V'), aam: false }));
		const ft = (s: string) => Number(s.replace(/\D/g, ''));
		const gross = rows.map((r) => ft(r[7]));
		const vat = rows.map((r) => ft(r[6]));
		const net = rows.map((r) => ft(r[4]));
		expect(gross.reduce((a, b) => a + b)).toBe(3667);
		expect(vat.reduce((a, b) => a + b)).toBe(780);
		expect(gross).toEqual([917, 1833, 917]);
		rows.forEach((_, i) => expect(net[i] + vat[i]).toBe(gross[i]));
		const t = text(invoiceDocument({ invoiceNumber: 'V', sale: paid, form: emptyInvoiceForm('V'), aam: false }));
		expect(t).toContain('Nettó összeg:2 887 Ft');
		expect(t).toContain('Kerekítés (5 Ft-os szabály):-2 Ft');
		expect(t).toContain('Fizetendő végösszeg:3 665 Ft');
	});

	it('names points only when they were redeemed', () => {
		const failed = sale({ pointsRedeemed: 0, pointsUnredeemed: 5000 });
		const t = text(invoiceDocument({ invoiceNumber: 'V', sale: failed, form: emptyInvoiceForm('V'), aam: false }));
		expect(t).not.toContain('Pontkedvezmény');
		expect(t).not.toMatch(/\d pont/);
		expect(t).toContain('Kedvezmény:-5 000 Ft');
	});
});

describe('buyer kind', () => {
	it('a company gets no pre-filled postal code or city; a private buyer gets them back', () => {
		const company = switchBuyer(emptyInvoiceForm('X'), true);
		expect(company).toMatchObject({ isCompany: true, postalCode: '', city: '' });
		expect(invoiceFormError({ ...company, taxNumber: '12345678-2-42', address: 'Fő u. 1.' })).toBe(
			'Céges számlához a teljes cím (irányítószám, város, utca) megadása kötelező!'
		);
		const typed = switchBuyer({ ...company, postalCode: '6720', city: 'Szeged' }, false);
		expect(typed).toMatchObject({ isCompany: false, postalCode: '6720', city: 'Szeged' });
		expect(switchBuyer(company, false)).toMatchObject({ postalCode: '1117', city: 'Budapest' });
	});
});
