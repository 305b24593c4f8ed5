import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchStub, settingsBridge } from './bridge';
import {
	carrierTag,
	orderTotal,
	parcelsInMaking,
	postParcelDirect,
	quickStep,
	runLabelFlow,
	showsFoxpostCell,
	type WebOrder
} from '$lib/online/webOrders';

const order = (over: Partial<WebOrder> = {}): WebOrder => ({
	pid: 'p/1',
	order_number: 'WEB-1',
	customer_phone: '+36 30 111 2222',
	shipping_provider: 'foxpost',
	...over
});

describe('web order rows', () => {
	it('names the carriers and the quick steps of a store pickup', () => {
		expect(
			['foxpost', 'gls_locker', 'gls_courier', 'gls', '', undefined, 'dpd'].map((p) => carrierTag(p))
		).toEqual(['🦊 Foxpost', '📦 GLS Pont', '🚚 GLS Házhoz', '🚚 GLS Házhoz', '—', '—', 'dpd']);
		expect(quickStep('confirmed')).toMatchObject({ text: '📦 Összekészítve', next: 'processing' });
		expect(quickStep('shipped')).toMatchObject({ text: '✓ Átadva a vevőnek', next: 'delivered' });
		expect(quickStep('delivered')).toEqual({ kind: 'badge', text: 'Átvéve ✓' });
		expect(quickStep('cancelled')).toEqual({ kind: 'none' });
		expect(showsFoxpostCell(order({ shipping_provider: undefined, foxpost_barcode: 'CL1' }))).toBe(true);
		expect(showsFoxpostCell(order({ shipping_provider: 'gls' }))).toBe(false);
		expect(orderTotal(order({ total: '12990.00' }))).toBe(12990);
	});
});

describe('the parcel label flow', () => {
	// An unanswered request leaves its order marked, in memory and in the
	// browser-mode settings: each test starts with none.
	beforeEach(() => {
		parcelsInMaking.set({});
		localStorage.clear();
	});

	const deps = () => ({
		createParcel: vi.fn(async () => ({ barcode: 'CLFOX1', order: {} })),
		postDirect: vi.fn(async () => ({ barcode: 'CLFOX2' })),
		downloadLabel: vi.fn(async () => [37, 80, 68, 70]),
		savePdf: vi.fn(async () => '/home/x/Downloads/foxpost-WEB-1.pdf'),
		ask: vi.fn(() => null as string | null),
		onParcel: vi.fn()
	});

	it('creates the parcel, reports it, then saves the label under the order number', async () => {
		const d = deps();
		await runLabelFlow(order(), d);
		expect(d.createParcel).toHaveBeenCalledWith('p/1');
		expect(d.onParcel).toHaveBeenCalledWith('CLFOX1', { barcode: 'CLFOX1', order: {} });
		expect(d.savePdf).toHaveBeenCalledWith([37, 80, 68, 70], 'foxpost-WEB-1.pdf');
	});

	it('with a parcel only downloads; a failed download after creating still reports the parcel', async () => {
		const d = deps();
		await runLabelFlow(order({ foxpost_barcode: 'CL9' }), d);
		expect(d.createParcel).not.toHaveBeenCalled();
		expect(d.downloadLabel).toHaveBeenCalledWith('p/1');

		const e = deps();
		e.downloadLabel.mockRejectedValue('label not ready');
		await expect(runLabelFlow(order(), e)).rejects.toThrow('label not ready');
		expect(e.onParcel).toHaveBeenCalledWith('CLFOX1', expect.anything());
	});

	it('asks for a phone number when the refusal is about the phone, and posts it trimmed', async () => {
		const d = deps();
		d.createParcel.mockRejectedValue('Missing recipient name/phone');
		d.ask.mockReturnValue('  +36 20 999 0000 ');
		await runLabelFlow(order({ customer_phone: '' }), d);
		expect(d.ask).toHaveBeenCalledWith(
			'A rendeléshez (WEB-1) Foxpost csomagfeladáshoz telefonszám szükséges (+36...):\nKérjük, adja meg:',
			''
		);
		expect(d.postDirect).toHaveBeenCalledWith('p/1', '+36 20 999 0000');
		expect(d.onParcel).toHaveBeenCalledWith('CLFOX2', { barcode: 'CLFOX2' });
	});

	it('a cancelled prompt or a refusal not about the phone ends with the first error', async () => {
		const d = deps();
		d.createParcel.mockRejectedValue('Missing recipient name/phone');
		await expect(runLabelFlow(order(), d)).rejects.toThrow('Missing recipient name/phone');
		expect(d.postDirect).not.toHaveBeenCalled();

		const e = deps();
		e.createParcel.mockRejectedValue('Foxpost down');
		// Another order: the first one's unanswered request keeps it marked.
		await expect(runLabelFlow(order({ pid: 'p/2' }), e)).rejects.toThrow('Foxpost down');
		expect(e.ask).not.toHaveBeenCalled();
		expect(e.downloadLabel).not.toHaveBeenCalled();
	});
});

describe('the direct parcel post', () => {
	const fetchMock = fetchStub();

	it('posts the phone to the configured address with the bearer, pid encoded', async () => {
		settingsBridge({ api_url: 'http://bo.test', backend_token: 'tok' });
		fetchMock.mockResolvedValue(new Response('{"barcode":"CL"}', { status: 201 }));
		await expect(postParcelDirect('a b', '+36')).resolves.toEqual({ barcode: 'CL' });
		const [url, init] = fetchMock.mock.calls[0];
		expect(url).toBe('http://bo.test/api/orders/a%20b/foxpost/parcel');
		expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok' });
		expect(init.body).toBe('{"recipient_phone":"+36"}');
	});

	it.each([
		['{"message":"Hibás szám"}', 'Foxpost hiba: Hibás szám'],
		['{"description":"D","error":"E"}', 'Foxpost hiba: D'],
		['{"error":"E"}', 'Foxpost hiba: E'],
		['<html>502</html>', 'Foxpost hiba: <html>502</html>']
	])('a refusal %s fails with %s', async (body, text) => {
		settingsBridge({ api_url: 'http://bo.test', backend_token: 'tok' });
		fetchMock.mockResolvedValue(new Response(body, { status: 422 }));
		await expect(postParcelDirect('p', '1')).rejects.toThrow(text);
	});
});
