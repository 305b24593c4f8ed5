import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { installBridge, removeBridge } from './bridge';
import TicketingPage from '../routes/ticketing/+page.svelte';
import GateTab from '$lib/ticketing/GateTab.svelte';
import WristbandTab from '$lib/ticketing/WristbandTab.svelte';
import {
	NOT_FOUND_TEXT,
	downloadTicketPdf,
	fetchTicketPdf,
	fetchTicketTypes,
	readTicketingAnswer,
	sendTicketEmail,
	wristbandFallback
} from '$lib/services/ticketing';
import {
	categoryDisplay,
	formatFt,
	occupancyLevel,
	parseCapacity,
	scannerLine,
	sellCart,
	wristbandErrorText
} from '$lib/ticketing/desk';
import { auth } from '$lib/stores/auth';

const BASE = 'https://bo.example';

type Answer = { status?: number; body?: unknown; raw?: BodyInit };
type Route = (body: unknown, url: string) => Answer | Promise<Answer>;

/** The service as a table of "METHOD /path" answers; every request is kept. */
function service(routes: Record<string, Route>) {
	const calls: { method: string; path: string; body: unknown; headers: Record<string, string> }[] = [];
	const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
		const url = String(input);
		const method = init.method ?? 'GET';
		const path = url.slice(`${BASE}/api/ticketing`.length);
		const body = init.body ? JSON.parse(String(init.body)) : undefined;
		calls.push({ method, path, body, headers: init.headers as Record<string, string> });
		const route = routes[`${method} ${path}`];
		if (!route) return new Response(JSON.stringify({ error: 'not found' }), { status: 404 });
		const answer = await route(body, url);
		return new Response(answer.raw ?? JSON.stringify(answer.body ?? {}), { status: answer.status ?? 200 });
	});
	vi.stubGlobal('fetch', fetchMock);
	return calls;
}

function bridge(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
	return installBridge((name, args) => {
		if (name === 'get_setting') return ({ api_url: BASE, backend_token: 'cashier' } as Record<string, string>)[String(args.key)] ?? null;
		if (extra[name]) return extra[name](args);
		throw `unexpected command ${name}`;
	});
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
async function settle() {
	for (let i = 0; i < 6; i++) await flush();
}

beforeEach(() => {
	localStorage.clear();
	auth.reset();
	bridge();
});
afterEach(() => {
	cleanup();
	removeBridge();
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('the ticketing client', () => {
	const failed = (status: number, body: unknown) =>
		new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

	it.each([
		['description first', { description: 'Leírás', message: 'Üzenet', error: 'Hiba' }, 'Tartalék', 'Leírás'],
		['then message', { message: 'Üzenet', error: 'Hiba' }, 'Tartalék', 'Üzenet'],
		['then error', { error: 'Hiba' }, 'Tartalék', 'Hiba'],
		['none: the fallback', {}, 'Tartalék', 'Tartalék'],
		['not JSON: the fallback', '<html>502</html>', 'Tartalék', 'Tartalék'],
		['an empty description falls through', { description: '', message: 'Üzenet' }, 'Tartalék', 'Üzenet'],
		['"Resource was not found": the fallback', { description: 'Resource was not found' }, 'Tartalék', 'Tartalék'],
		['"not_found": the fallback', { error: 'not_found' }, 'Tartalék', 'Tartalék'],
		['any letter case', { message: 'Ticket: RESOURCE WAS NOT FOUND.' }, 'Tartalék', 'Tartalék'],
		['not found without a fallback', { error: 'not_found' }, undefined, NOT_FOUND_TEXT],
		['nothing at all without a fallback', {}, undefined, NOT_FOUND_TEXT]
	])('%s', async (_case, body, fallback, expected) => {
		await expect(readTicketingAnswer(failed(500, body), fallback)).rejects.toThrow(expected);
	});

	it('gives the parsed answer of a 2xx', async () => {
		expect(await readTicketingAnswer(new Response('{"a":1}', { status: 201 }), 'x')).toEqual({ a: 1 });
	});

	it('calls the service under the back office with the bearer and the fallback of each call', async () => {
		const calls = service({ 'GET /types': () => ({ status: 404, body: { error: 'not_found' } }) });
		await expect(fetchTicketTypes()).rejects.toThrow('Jegytípusok betöltése sikertelen');
		expect(calls[0].headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer cashier' });
	});

	it('percent-encodes an id in the path and leaves an empty e-mail out of the body', async () => {
		const calls = service({ 'POST /tickets/a%2Fb%3F/send-email': () => ({ body: { message: 'ok' } }) });
		await sendTicketEmail('a/b?');
		expect(calls[0]).toMatchObject({ path: '/tickets/a%2Fb%3F/send-email', body: {} });
	});

	it.each([
		[{ description: 'A jegy nem található.' }, 'A jegy nem található.'],
		[{ error: 'not_found' }, 'not_found'],
		['nincs', 'PDF jegy letöltése sikertelen']
	])('a failed PDF reports %j as %s, with no not-found replacement', async (body, expected) => {
		service({ 'GET /tickets/7/pdf': () => ({ status: 404, raw: typeof body === 'string' ? body : JSON.stringify(body) }) });
		await expect(fetchTicketPdf(7)).rejects.toThrow(expected);
	});

	it('hands the PDF bytes to the desktop under the ticket barcode, or its id without one', async () => {
		service({ 'GET /tickets/9/pdf': () => ({ raw: new Uint8Array([37, 80, 68, 70]) }) });
		const saved: unknown[] = [];
		bridge({ save_and_open_pdf: (args) => (saved.push(args), '/home/x/Letöltések/' + args.filename) });
		expect(await downloadTicketPdf(9, 'TKT-9')).toBe('/home/x/Letöltések/jegy-TKT-9.pdf');
		expect(await downloadTicketPdf(9, null)).toBe('/home/x/Letöltések/jegy-9.pdf');
		expect(saved[0]).toEqual({ bytes: [37, 80, 68, 70], filename: 'jegy-TKT-9.pdf' });
	});

	it('names the barcode in the wristband fallback, or says it has none', () => {
		expect(wristbandFallback('X1')).toContain("ezzel a vonalkóddal: 'X1'.");
		expect(wristbandFallback('')).toContain('ezzel a vonalkóddal: a megadott azonosítóval.');
	});
});

describe('the address of the ticketing service', () => {
	it.each([
		['pos_api_url first', { pos_api_url: ' https://pos.example/ ', api_url: 'https://other.example' }, 'https://pos.example', true],
		['then api_url', { pos_api_url: '  ', api_url: 'https://bo.example//' }, 'https://bo.example', true],
		['the development address counts as not set', { api_url: 'http://localhost:8000' }, 'https://api.vesko.hu', false],
		['the retired address counts as not set', { pos_api_url: 'https://vesko-pos.herokuapp.com', api_url: '' }, 'https://api.vesko.hu', false],
		['nothing set', {}, 'https://api.vesko.hu', false]
	])('%s', async (_case, settings, base, bearer) => {
		installBridge((name, args) => {
			if (name !== 'get_setting') throw `unexpected command ${name}`;
			return ({ ...settings, backend_token: 'cashier' } as Record<string, string>)[String(args.key)] ?? null;
		});
		const fetchMock = vi.fn(async () => new Response('[]'));
		vi.stubGlobal('fetch', fetchMock);
		await fetchTicketTypes();
		const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
		expect(url).toBe(`${base}/api/ticketing/types`);
		// The till's credential never goes to a built-in fallback address.
		expect(init.headers).toEqual(
			bearer ? { 'Content-Type': 'application/json', Authorization: 'Bearer cashier' } : { 'Content-Type': 'application/json' }
		);
	});
});

describe('desk display rules', () => {
	it.each([
		['single_entry', 'Egyszeri belépő', '🎟️'],
		['multi_entry', 'Többszöri belépő', '🔁'],
		['timed', 'Idősávos jegy', '⏱️'],
		['season', 'Bérlet', '⭐'],
		['vip_lounge', 'vip_lounge', '🎫'],
		['', 'Normál', '🎫'],
		[null, 'Normál', '🎫']
	])('category %s shows %s %s', (category, label, icon) => {
		expect(categoryDisplay(category)).toEqual({ label, icon });
	});

	it.each([
		[79.95, 'normal'],
		[80, 'warning'],
		[94.99, 'warning'],
		[95, 'danger'],
		[120, 'danger']
	])('occupancy %s%% is %s', (percent, level) => {
		expect(occupancyLevel(percent)).toBe(level);
	});

	it('shows whole forints with grouping', () => {
		expect(formatFt(12345.6).replace(/\s/g, ' ')).toBe('12 346 Ft');
		expect(formatFt(0)).toBe('0 Ft');
	});

	it.each([
		['0', 0],
		['1500', 1500],
		[' 250 ', 250],
		['', null],
		['-5', null],
		['12.5', null],
		['abc', null]
	])('capacity %j reads as %s', (typed, expected) => {
		expect(parseCapacity(typed)).toBe(expected);
	});
});

describe('scanner input', () => {
	it.each([
		['TKT-1', { text: 'TKT-1', complete: false }],
		['TKT-1\n', { text: 'TKT-1', complete: true }],
		['TKT-1\r\n', { text: 'TKT-1', complete: true }],
		[' 04A2\r', { text: '04A2', complete: true }],
		['\n', { text: '', complete: true }]
	])('%j', (typed, expected) => {
		expect(scannerLine(typed)).toEqual(expected);
	});

	it('a gate scan ended by CR and LF scans once and never scans the guest straight back out', async () => {
		let release: () => void = () => {};
		const calls = service({
			'POST /scan': (body) =>
				new Promise((resolve) => {
					release = () =>
						resolve({
							body: {
								granted: true,
								message: 'Belépés engedélyezve',
								scan_type: (body as { scan_type: string }).scan_type,
								ticket: { id: 1, barcode: 'TKT-1', status: 'inside', remaining_entries: 0 }
							}
						} as never);
				}) as never
		});
		const onScanned = vi.fn();
		render(GateTab, { onScanned });
		const input = screen.getByTestId('gate-input') as HTMLInputElement;
		// A text field drops line breaks: the reader's CR and LF arrive as two Enters,
		// the second while the first scan is still running.
		await fireEvent.input(input, { target: { value: 'TKT-1' } });
		await fireEvent.submit(input.form!);
		await fireEvent.submit(input.form!);
		await flush();
		expect(calls).toHaveLength(1);
		expect(calls[0].body).toEqual({ barcode: 'TKT-1', nfc_uid: 'TKT-1', scan_type: 'auto', gate_name: 'Főbejárat 1', scanned_by_user: 'Pénztáros' });
		release();
		await waitFor(() => expect(screen.getByTestId('gate-result').dataset.granted).toBe('true'));
		expect(input.value).toBe('');
		expect(document.activeElement).toBe(input);
		expect(onScanned).toHaveBeenCalledTimes(1);
		await fireEvent.submit(input.form!);
		await flush();
		expect(calls).toHaveLength(1);
	});

	it('Enter in the gate field scans; the quick exit uses the code kept with a refusal, not the emptied field', async () => {
		const calls = service({
			'POST /scan': (body) => {
				const b = body as { scan_type: string };
				return b.scan_type === 'exit'
					? { body: { granted: true, message: 'Kilépés rögzítve', ticket: null } }
					: { body: { granted: false, result: 'already_inside', message: 'A vendég már bent tartózkodik.', ticket: null } };
			}
		});
		render(GateTab);
		const input = screen.getByTestId('gate-input') as HTMLInputElement;
		await fireEvent.click(screen.getByTestId('gate-direction-entry'));
		await fireEvent.input(input, { target: { value: '  04A2B3  ' } });
		await fireEvent.submit(input.form!);
		await waitFor(() => screen.getByTestId('gate-quick-exit'));
		expect(input.value).toBe('');
		await fireEvent.click(screen.getByTestId('gate-quick-exit'));
		await waitFor(() => expect(screen.getByTestId('gate-result').dataset.granted).toBe('true'));
		expect(calls.map((c) => (c.body as { scan_type: string; barcode: string }))).toMatchObject([
			{ scan_type: 'entry', barcode: '04A2B3' },
			{ scan_type: 'exit', barcode: '04A2B3' }
		]);
	});

	it('the quick exit sends the ticket wristband when it has one; a failure becomes a refusal card', async () => {
		let first = true;
		const calls = service({
			'POST /scan': () => {
				if (first) {
					first = false;
					return { body: { granted: false, message: 'Már bent tartózkodik', ticket: { id: 1, barcode: 'TKT-1', nfc_uid: 'UID-9' } } };
				}
				return { status: 503, body: { description: 'A kapu szerver nem elérhető' } };
			}
		});
		render(GateTab);
		const input = screen.getByTestId('gate-input') as HTMLInputElement;
		await fireEvent.input(input, { target: { value: 'TKT-1' } });
		await fireEvent.submit(input.form!);
		await waitFor(() => screen.getByTestId('gate-quick-exit'));
		await fireEvent.click(screen.getByTestId('gate-quick-exit'));
		await waitFor(() => expect(screen.getByTestId('gate-message').textContent).toBe('A kapu szerver nem elérhető'));
		expect((calls[1].body as { barcode: string; scan_type: string })).toMatchObject({ barcode: 'UID-9', scan_type: 'exit' });
	});

	it('a reader typing a UID and its line end pairs at once; Enter in the barcode field never submits', async () => {
		const calls = service({
			'POST /tickets/assign-wristband': () => ({ body: { message: 'Párosítva', ticket_type_name: 'Napijegy', nfc_uid: '04AABB', ticket: { id: 1, customer_name: 'Kiss Éva' } } })
		});
		render(WristbandTab);
		const barcode = screen.getByTestId('wristband-barcode') as HTMLInputElement;
		const uid = screen.getByTestId('wristband-uid') as HTMLInputElement;
		await fireEvent.input(barcode, { target: { value: 'TKT-5' } });
		const submitted = vi.fn();
		barcode.form!.addEventListener('submit', submitted);
		const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
		barcode.dispatchEvent(enter);
		expect(enter.defaultPrevented).toBe(true);
		expect(document.activeElement).toBe(uid);
		expect(calls).toHaveLength(0);
		await fireEvent.input(uid, { target: { value: '04AABB' } });
		await fireEvent.keyDown(uid, { key: 'Enter' });
		await waitFor(() => screen.getByTestId('wristband-result'));
		expect(calls[0].body).toEqual({ barcode: 'TKT-5', nfc_uid: '04AABB', gate_name: 'Pénztár / Karszalag Kiadó', assigned_by_user: 'Pénztáros' });
		expect(screen.getByTestId('wristband-result').textContent).toContain('Látogató: Kiss Éva');
		expect([barcode.value, uid.value]).toEqual(['', '']);
	});

	it('a barcode ended by Enter moves to the UID; Enter in the UID with no barcode goes back', async () => {
		render(WristbandTab);
		const barcode = screen.getByTestId('wristband-barcode') as HTMLInputElement;
		const uid = screen.getByTestId('wristband-uid') as HTMLInputElement;
		await fireEvent.input(barcode, { target: { value: 'TKT-8' } });
		await fireEvent.keyDown(barcode, { key: 'Enter' });
		expect(document.activeElement).toBe(uid);
		await fireEvent.input(barcode, { target: { value: '' } });
		await fireEvent.keyDown(uid, { key: 'Enter' });
		expect(document.activeElement).toBe(barcode);
	});

	it.each([
		['not_found', "Nem található érvényes jegy ezzel a vonalkóddal: 'TKT-X'. Ellenőrizze a kódot vagy adja el a jegyet az Eladás fülön!", 'wristband-barcode'],
		['Ez a karszalag (UID: 04) már foglalt', 'Ez a karszalag (UID: 04) már foglalt', 'wristband-uid']
	])('a pairing refused with %j shows its text and focuses the right field', async (message, shown, focused) => {
		service({ 'POST /tickets/assign-wristband': () => ({ status: 409, body: { error: message } }) });
		render(WristbandTab, { initialBarcode: 'TKT-X' });
		await fireEvent.input(screen.getByTestId('wristband-uid'), { target: { value: '04' } });
		await fireEvent.submit((screen.getByTestId('wristband-uid') as HTMLInputElement).form!);
		await waitFor(() => expect(screen.getByTestId('wristband-error-text').textContent).toBe(shown));
		await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId(focused)));
	});

	it('a not-found pairing error in any wording becomes the desk text', () => {
		for (const message of ['', 'Ticket not found', 'A jegy nem található']) {
			expect(wristbandErrorText(message, 'B')).toContain("vonalkóddal: 'B'.");
		}
		expect(wristbandErrorText('Szerver hiba', 'B')).toBe('Szerver hiba');
	});
});

describe('the sale', () => {
	const types = [
		{ id: 1, name: 'Felnőtt napijegy', category: 'single_entry', price: 3900, total_entries: 1, is_active: true },
		{ id: 2, name: 'Wellness', category: 'timed', price: 4500, total_entries: 1, duration_minutes: 180, is_active: true },
		{ id: 3, name: 'Régi', category: 'single_entry', price: 100, is_active: false }
	];
	const ticket = (id: number, typeId: number) => ({ id, barcode: `TKT-${id}`, status: 'valid', remaining_entries: 1, ticket_type_id: typeId });

	it('sells one request per line, the wristband only with the first, and stops at a failure', async () => {
		const requests: unknown[] = [];
		const outcome = await sellCart(
			[
				{ type: types[0], quantity: 2 },
				{ type: types[1], quantity: 1 },
				{ type: types[2], quantity: 1 }
			],
			{ name: '  ', email: 'a@b.hu', nfcUid: ' 04AA ', sendEmail: true, immediateCheckin: false },
			async (request) => {
				requests.push(request);
				if (request.ticket_type_id === 2) throw new Error('Elfogyott');
				return { tickets: [ticket(1, 1), ticket(2, 1)], total_amount: 7800 };
			}
		);
		expect(requests).toEqual([
			{ ticket_type_id: 1, quantity: 2, customer_email: 'a@b.hu', nfc_uid: '04AA', send_email: true, immediate_checkin: false },
			{ ticket_type_id: 2, quantity: 1, customer_email: 'a@b.hu', send_email: true, immediate_checkin: false }
		]);
		expect(outcome).toEqual({ tickets: [ticket(1, 1), ticket(2, 1)], total: 7800, soldTypeIds: ['1'], error: 'Elfogyott', nfcUsed: true });
	});

	async function openSale(sell: Route) {
		const calls = service({
			'GET /types': () => ({ body: types }),
			'GET /stats': () => ({ body: { venue_name: 'Strand', max_capacity: 0, operating_mode: 'continuous', inside_now: 3, occupancy_percent: 0, revenue_today: 0 } }),
			'POST /tickets/sell': sell
		});
		render(TicketingPage);
		await waitFor(() => expect(screen.getAllByTestId('ticket-type')).toHaveLength(2));
		return calls;
	}

	const typeCard = (id: number) => screen.getAllByTestId('ticket-type').find((el) => el.dataset.typeId === String(id))!;
	const plus = (id: number) => fireEvent.click(typeCard(id).querySelector('[data-testid="qty-plus"]')!);

	it('a sale failing part-way lists the tickets sold and takes their line out of the cart', async () => {
		let failSecond = true;
		const calls = await openSale((body) => {
			const b = body as { ticket_type_id: number; quantity: number };
			if (b.ticket_type_id === 2 && failSecond) return { status: 409, body: { description: 'A helyszín megtelt' } };
			return { body: { tickets: [ticket(b.ticket_type_id * 10, b.ticket_type_id)], total_amount: b.ticket_type_id === 1 ? 3900 : 4500 } };
		});
		await plus(1);
		await plus(2);
		await fireEvent.input(screen.getByTestId('sale-uid'), { target: { value: '04AA' } });
		await fireEvent.click(screen.getByTestId('sell-submit'));
		await waitFor(() => expect(screen.getByTestId('ticketing-error').textContent).toBe('A helyszín megtelt'));
		expect(screen.getAllByTestId('issued-barcode').map((el) => el.textContent)).toEqual(['TKT-10']);
		expect(screen.getAllByTestId('cart-line').map((el) => el.textContent)).toEqual([expect.stringContaining('Wellness × 1')]);
		// The wristband went with the sold line; it is not offered again.
		expect((screen.getByTestId('sale-uid') as HTMLInputElement).value).toBe('');

		failSecond = false;
		await fireEvent.click(screen.getByTestId('sell-submit'));
		await waitFor(() => expect(screen.getAllByTestId('issued-barcode').map((el) => el.textContent)).toEqual(['TKT-20']));
		const sales = calls.filter((c) => c.path === '/tickets/sell').map((c) => c.body as { ticket_type_id: number; nfc_uid?: string });
		expect(sales.map((s) => [s.ticket_type_id, s.nfc_uid])).toEqual([[1, '04AA'], [2, undefined], [2, undefined]]);
		expect(screen.queryAllByTestId('cart-line')).toHaveLength(0);
	});

	it('corrects an & in the buyer e-mail and refuses an address without a dot while e-mail sending is on', async () => {
		const calls = await openSale(() => ({ body: { tickets: [ticket(1, 1)], total_amount: 3900 } }));
		await plus(1);
		const email = screen.getByTestId('buyer-email') as HTMLInputElement;
		await fireEvent.input(email, { target: { value: 'anna&pelda' } });
		await fireEvent.click(screen.getByTestId('sell-submit'));
		expect(screen.getByTestId('ticketing-error').textContent).toBe("Érvénytelen e-mail cím: 'anna@pelda'. Kérjük ellenőrizze a formátumot!");
		expect(email.value).toBe('anna@pelda');
		expect(calls.filter((c) => c.path === '/tickets/sell')).toHaveLength(0);
		await fireEvent.click(screen.getByTestId('send-email'));
		await fireEvent.click(screen.getByTestId('sell-submit'));
		await waitFor(() => screen.getByTestId('issued'));
		expect(calls.find((c) => c.path === '/tickets/sell')!.body).toMatchObject({ customer_email: 'anna@pelda', send_email: false });
	});

	it('the venue dialog keeps a stored capacity of 0 and refuses an empty one', async () => {
		const calls = await openSale(() => ({ body: {} }));
		await waitFor(() => expect(screen.getByTestId('stat-inside').textContent).toBe('3'));
		await fireEvent.click(screen.getByTestId('venue-open'));
		const capacity = screen.getByTestId('venue-capacity') as HTMLInputElement;
		expect(capacity.value).toBe('0');
		await fireEvent.input(capacity, { target: { value: '' } });
		await fireEvent.click(screen.getByTestId('venue-save'));
		expect(screen.getByTestId('dialog-error').textContent).toContain('Érvénytelen létszámkorlát');
		expect(calls.filter((c) => c.path === '/venue-config')).toHaveLength(0);
	});

	it('the venue dialog saves nothing while the stored values could not be read', async () => {
		const calls = service({
			'GET /types': () => ({ body: types }),
			'GET /stats': () => ({ status: 503, body: { message: 'Karbantartás' } })
		});
		render(TicketingPage);
		await waitFor(() => expect(screen.getByTestId('ticketing-error').textContent).toBe('Karbantartás'));
		expect(screen.getByTestId('stat-revenue').textContent).toBe('–');
		await fireEvent.click(screen.getByTestId('venue-open'));
		await waitFor(() => expect(screen.getByTestId('dialog-error').textContent).toBe('Karbantartás'));
		const save = screen.getByTestId('venue-save') as HTMLButtonElement;
		expect(save.disabled).toBe(true);
		await fireEvent.click(save);
		await settle();
		expect(calls.filter((c) => c.path === '/venue-config')).toHaveLength(0);
	});
});

describe('the desk between guests', () => {
	const types = [{ id: 1, name: 'Felnőtt napijegy', category: 'single_entry', price: 3900, total_entries: 1, is_active: true }];
	const stats = { venue_name: 'Strand', max_capacity: 0, operating_mode: 'continuous', inside_now: 3, occupancy_percent: 0, revenue_today: 0 };

	async function soldTicket(extra: Record<string, Route> = {}) {
		const calls = service({
			'GET /types': () => ({ body: types }),
			'GET /stats': () => ({ body: stats }),
			'POST /tickets/sell': () => ({ body: { tickets: [{ id: 7, barcode: 'TKT-7', status: 'valid', remaining_entries: 1, ticket_type_id: 1 }], total_amount: 3900 } }),
			'POST /tickets/assign-wristband': () => ({ body: { message: 'Párosítva', nfc_uid: '04AA', ticket: { id: 7 } } }),
			...extra
		});
		const user = userEvent.setup();
		render(TicketingPage);
		await waitFor(() => expect(screen.getAllByTestId('ticket-type')).toHaveLength(1));
		await user.click(screen.getByTestId('ticket-type').querySelector('[data-testid="qty-plus"]')!);
		await user.click(screen.getByTestId('sell-submit'));
		await waitFor(() => screen.getByTestId('issued-wristband'));
		return { calls, user };
	}

	it.each([
		['after it was paired', true],
		['when the tab was left without pairing', false]
	])('the ticket handed to the wristband tab is forgotten %s', async (_when, pairFirst) => {
		const { calls, user } = await soldTicket();
		await user.click(screen.getByTestId('issued-wristband'));
		expect((screen.getByTestId('wristband-barcode') as HTMLInputElement).value).toBe('TKT-7');
		if (pairFirst) {
			// The tab puts the cursor in the UID field a moment after it opens; the reader is tapped then.
			await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('wristband-uid')));
			await user.type(screen.getByTestId('wristband-uid'), '04AA{Enter}');
			await waitFor(() => screen.getByTestId('wristband-result'));
		}
		await user.click(screen.getByTestId('tab-scan'));
		await user.click(screen.getByTestId('tab-wristband'));
		// The next guest's wristband, read with its Enter, goes nowhere without a ticket.
		const barcode = screen.getByTestId('wristband-barcode') as HTMLInputElement;
		expect(barcode.value).toBe('');
		await waitFor(() => expect(document.activeElement).toBe(barcode));
		await user.type(screen.getByTestId('wristband-uid'), '04BB{Enter}');
		expect(calls.filter((c) => c.path === '/tickets/assign-wristband').map((c) => (c.body as { nfc_uid: string }).nfc_uid)).toEqual(
			pairFirst ? ['04AA'] : []
		);
	});

	it('a ticket PDF still on its way is not fetched again after a visit to another tab', async () => {
		const { calls, user } = await soldTicket({ 'GET /tickets/7/pdf': () => new Promise(() => {}) as never });
		await user.click(screen.getByTestId('issued-pdf'));
		await waitFor(() => expect(calls.filter((c) => c.path === '/tickets/7/pdf')).toHaveLength(1));
		await user.click(screen.getByTestId('tab-scan'));
		await user.click(screen.getByTestId('tab-sell'));
		const pdf = screen.getByTestId('issued-pdf') as HTMLButtonElement;
		expect(pdf.textContent).toBe('⏳ Letöltés...');
		await user.click(pdf);
		await settle();
		expect(calls.filter((c) => c.path === '/tickets/7/pdf')).toHaveLength(1);
	});

	it.each([
		['a PDF', 'issued-pdf', 'GET /tickets/7/pdf', { status: 500, body: { message: 'A PDF szolgáltatás nem érhető el' } }, '❌ Hiba a PDF jegy megnyitásakor: A PDF szolgáltatás nem érhető el'],
		['an e-mail', 'issued-email', 'POST /tickets/7/send-email', { body: { message: 'Jegy elküldve' } }, 'Jegy elküldve']
	])('the outcome of %s that arrives while another tab is shown is there on coming back', async (_what, button, route, outcome, shown) => {
		let answer!: () => void;
		const held = new Promise<void>((resolve) => (answer = resolve));
		const { user } = await soldTicket({ [route]: async () => (await held, outcome) });
		vi.stubGlobal('prompt', () => 'vendeg@strand.hu');
		vi.spyOn(console, 'error').mockImplementation(() => {});
		await user.click(screen.getByTestId(button));
		await waitFor(() => expect(screen.getByTestId('ticketing-toast').textContent).toContain('...'));
		await user.click(screen.getByTestId('tab-scan'));
		answer();
		await settle();
		await user.click(screen.getByTestId('tab-sell'));
		expect(screen.getByTestId('ticketing-toast').textContent?.trim()).toBe(shown);
	});

	it('the gate clears the last verdict as soon as the next scan starts', async () => {
		let answer!: (v: { body: unknown }) => void;
		let scans = 0;
		service({
			'POST /scan': () => {
				scans += 1;
				if (scans === 1) return { body: { granted: true, result: 'granted', message: 'Belépés engedélyezve', scan_type: 'entry', ticket: null } };
				return new Promise((resolve) => (answer = resolve)) as never;
			}
		});
		const user = userEvent.setup();
		render(GateTab);
		await user.type(screen.getByTestId('gate-input'), 'TKT-1{Enter}');
		await waitFor(() => expect(screen.getByTestId('gate-message').textContent).toBe('Belépés engedélyezve'));
		await user.type(screen.getByTestId('gate-input'), 'TKT-2{Enter}');
		await waitFor(() => screen.getByTestId('gate-pending'));
		expect(screen.queryByTestId('gate-result')).toBeNull();
		answer({ body: { granted: false, result: 'denied', message: 'Érvénytelen jegy', scan_type: 'entry', ticket: null } });
		await waitFor(() => expect(screen.getByTestId('gate-message').textContent).toBe('Érvénytelen jegy'));
		expect(screen.queryByTestId('gate-pending')).toBeNull();
	});

	it.each([
		['1500', 1500],
		['0', 0]
	])('the venue capacity typed as %s is saved as %s', async (typed, saved) => {
		const { calls, user } = await soldTicket({ 'POST /venue-config': () => ({ body: {} }), 'PUT /venue-config': () => ({ body: {} }) });
		await user.click(screen.getByTestId('venue-open'));
		const capacity = screen.getByTestId('venue-capacity');
		await waitFor(() => expect((capacity as HTMLInputElement).value).toBe('0'));
		// The cursor starts in the head count, not in the name (that would call up the on-screen keyboard).
		expect(document.activeElement).toBe(capacity);
		await user.clear(capacity);
		await user.type(capacity, typed);
		await user.click(screen.getByTestId('venue-save'));
		await waitFor(() => expect(calls.filter((c) => c.path === '/venue-config')).toHaveLength(1));
		expect(calls.find((c) => c.path === '/venue-config')!.body).toMatchObject({ max_capacity: saved });
	});

	it.each([
		['venue', 'venue-open', 'venue-save', 'POST /venue-config', 'venue-dialog'],
		['reset', 'reset-open', 'reset-confirm', 'POST /reset-inside', 'reset-dialog']
	])('the %s dialog cannot be left while its write runs, and closes once it is done', async (name, open, confirm, route, dialog) => {
		let finish!: (v: { body: unknown }) => void;
		const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
		const { calls, user } = await soldTicket({
			[route]: () => new Promise((resolve) => (finish = resolve)) as never
		});
		await user.click(screen.getByTestId(open));
		const save = screen.getByTestId(confirm) as HTMLButtonElement;
		await waitFor(() => expect(save.disabled).toBe(false));
		await user.click(save);
		await waitFor(() => expect(calls.filter((c) => `${c.method} ${c.path}` === route)).toHaveLength(1));
		await user.keyboard('{Escape}');
		await user.click(screen.getByText('Mégse'));
		await user.click(screen.getByTestId(`${dialog}-overlay`));
		await user.click(save);
		expect(screen.getByTestId(dialog)).toBeTruthy();
		expect(calls.filter((c) => `${c.method} ${c.path}` === route)).toHaveLength(1);
		finish({ body: { flushed_count: 3, inside_now: 0 } });
		await waitFor(() => expect(screen.queryByTestId(dialog)).toBeNull());
		await waitFor(() => expect(alert).toHaveBeenCalledTimes(name === 'reset' ? 1 : 0));
		alert.mockRestore();
	});

	it.each(['12.5', '-5'])('a venue capacity typed as %s is refused and nothing is saved', async (typed) => {
		const { calls, user } = await soldTicket();
		await user.click(screen.getByTestId('venue-open'));
		const capacity = screen.getByTestId('venue-capacity');
		await waitFor(() => expect((capacity as HTMLInputElement).value).toBe('0'));
		await user.clear(capacity);
		await user.type(capacity, typed);
		await user.click(screen.getByTestId('venue-save'));
		expect(screen.getByTestId('dialog-error').textContent).toContain('Érvénytelen létszámkorlát');
		expect(calls.filter((c) => c.path === '/venue-config')).toHaveLength(0);
	});
});
