import { describe, expect, it } from 'vitest';
import {
	applyImeiAnswer,
	emptyForm,
	formProblem,
	logoHtml,
	repairPayload,
	statusLabel,
	sheetStatusLabel,
	workSheetHtml
} from '$lib/online/repairs';

const ticket = {
	pid: 'r1',
	ticket_number: 'JAV-2026-0090',
	status: 'received',
	created_at: '2026-12-16T09:00:00Z',
	customer_name: 'Kiss Anna',
	customer_phone: '+36 30 111 2222',
	device_brand: 'Apple',
	device_model: 'iPhone 13',
	device_type: 'smartphone',
	issue_description: 'Betört kijelző'
};

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('the work sheet', () => {
	it('prints values holding markup as text, in the body and the action bar', () => {
		const html = workSheetHtml({ ...ticket, customer_name: '<b onmouseover="x()">Kiss</b> & Co', imei: "35'<i>" });
		const doc = parse(html);
		expect(doc.querySelector('b[onmouseover]')).toBeNull();
		expect(doc.querySelector('td i')).toBeNull();
		expect(doc.body.textContent).toContain('<b onmouseover="x()">Kiss</b> & Co');
		expect(doc.querySelector('.actions')!.textContent).toContain('<b onmouseover="x()">Kiss</b> & Co');
		expect(doc.body.textContent).toContain("35'<i>");
	});

	it.each([
		[{}, 'Vesko Szervizközpont'],
		[{ service_address: '1011 Budapest, Fő u. 1.' }, 'Vesko Szervizközpont • 1011 Budapest, Fő u. 1.'],
		[{ service_phone: '+36 1 234 5678' }, 'Vesko Szervizközpont • Tel: +36 1 234 5678'],
		[
			{ company_name: 'Mobil Kft.', service_address: ' ', service_phone: '+36 1 234 5678', service_email: 'szerviz@bolt.hu' },
			'Mobil Kft. • Tel: +36 1 234 5678 • szerviz@bolt.hu'
		]
	])('writes only the shop details it has under the heading (%#)', (details, line) => {
		const doc = parse(workSheetHtml({ ...ticket, ...details }));
		expect(doc.querySelector('.issuer')!.textContent).toBe(line);
	});

	it('shows an SVG logo as an image from a data URL, never as markup', () => {
		const svg = '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><a href="javascript:x"><text>V"</text></a></svg>';
		const doc = parse(workSheetHtml({ ...ticket, logo_svg: svg }));
		expect(doc.querySelector('svg, script:not(head script)')).toBeNull();
		const img = doc.querySelector('img.logo') as HTMLImageElement;
		expect(img.getAttribute('src')!.startsWith('data:image/svg+xml')).toBe(true);
		expect(decodeURIComponent(img.getAttribute('src')!.split(',')[1])).toBe(svg);
		// A logo address wins; with neither the store name stands in bold.
		expect(logoHtml('https://x.test/l.png', svg, 'Vesko')).toMatch(/^<img class="logo" src="https:\/\/x.test\/l.png"/);
		expect(logoHtml('', '', 'A&B')).toBe('<strong class="logo-text">A&amp;B</strong>');
	});

	it('writes the costs, the status and the optional rows', () => {
		const text = (t: object) => parse(workSheetHtml({ ...ticket, ...t })).body.textContent!.replace(/\s+/g, ' ');
		const estimated = text({ estimated_cost: '15000', deposit_amount: 0 });
		expect(estimated).toContain('Becsült költség: 15 000 Ft');
		expect(estimated).toContain('Végleges összeg: 15 000 Ft');
		expect(estimated).not.toContain('Letét');
		expect(text({ deposit_amount: 5000, final_cost: 20000 })).toContain(
			'Becsült költség: Egyeztetés alatt · Letét/Előleg: 5 000 Ft'
		);
		expect(text({})).toContain('Végleges összeg: Megállapítás alatt');
		expect(text({ status: 'cancelled' })).toContain('Állapot: Törölve');
		expect(text({})).not.toContain('E-mail cím:');
		expect(text({ customer_email: 'a@b.hu' })).toMatch(/E-mail cím:\s*a@b\.hu/);
		expect(text({})).toContain('Bevizsgálás alatt.');
		expect(text({})).toContain('Átvevő (Vesko Szerviz)');
	});
});

describe('the intake form', () => {
	it('labels statuses; cancelled only on the sheet', () => {
		expect(statusLabel('ready_for_pickup')).toBe('Átvehető');
		expect(statusLabel('cancelled')).toBe('cancelled');
		expect(sheetStatusLabel('cancelled')).toBe('Törölve');
	});

	it('stops a whitespace-only name and builds the payload in order, empty optionals left out', () => {
		const f = { ...emptyForm(), customer_name: '  ', customer_phone: '1' };
		expect(formProblem(f)).toBe('Kérjük, adja meg az ügyfél nevét és telefonszámát!');
		const full = {
			...emptyForm(),
			customer_name: ' Kiss ',
			customer_phone: ' 1 ',
			device_brand: 'Apple',
			device_model: ' 13 ',
			imei: ' 35 ',
			issue_description: ' nem tölt '
		};
		expect(formProblem({ ...full, device_model: ' ' })).toBe('Kérjük, adja meg a készülék márkáját és típusát!');
		expect(formProblem({ ...full, issue_description: '' })).toBe('Kérjük, adja meg a hiba leírását!');
		expect(JSON.stringify(repairPayload(full, 'u-1'))).toBe(
			'{"customer_name":"Kiss","customer_phone":"1","device_type":"smartphone","device_brand":"Apple","device_model":"13","imei":"35","issue_description":"nem tölt","client_uuid":"u-1"}'
		);
	});

	it.each([
		[{ is_valid: false, device_make: 'X' }, { brand: '', type: 'smartphone' }, '', 'Érvénytelen IMEI szám.'],
		[{ is_valid: true, status: 'found', brand: 'Apple', device_type: 'SMARTWATCH' }, { brand: 'Apple', type: 'smartwatch' }, 'Eszköz adatai kitöltve.', ''],
		[{ is_valid: true, status: 'not_found', device_type: 'phablet' }, { brand: '', type: 'smartphone' }, 'Az IMEI érvényes. Az adatokat kézzel is kiegészítheti.', '']
	])('an IMEI answer %j', (answer, expected, ok, err) => {
		const out = applyImeiAnswer(emptyForm(), answer);
		expect([out.form.device_brand, out.form.device_type]).toEqual([expected.brand, expected.type]);
		expect([out.success, out.error]).toEqual([ok, err]);
	});
});

describe('the preview of a document', () => {
	it('shows the document in a shadow root without its scripts or action bar', async () => {
		const { documentPreview } = await import('$lib/online/documents');
		const host = document.createElement('div');
		const action = documentPreview(host, workSheetHtml({ ...ticket, customer_name: '<u>Kiss</u>' }));
		const root = host.shadowRoot!;
		expect(root.querySelector('script')).toBeNull();
		expect(root.querySelector('u')).toBeNull();
		expect(root.textContent).toContain('SZERVIZ MUNKALAP');
		expect(root.textContent).toContain('<u>Kiss</u>');
		expect(root.querySelector('style')!.textContent).toContain('.actions { display: none !important; }');
		action.update(workSheetHtml({ ...ticket, ticket_number: 'JAV-2' }));
		expect(root.textContent).toContain('JAV-2');
	});
});
