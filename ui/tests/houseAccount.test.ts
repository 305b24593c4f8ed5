import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeBridge, settingsBridge } from './bridge';
import {
	ANSWER_TIMED_OUT,
	chargeAccount,
	isAnswerLost,
	verifyAccount
} from '$lib/services/houseAccount';

let fetchMock: ReturnType<typeof vi.fn>;

function answer(status: number, body: unknown) {
	const text = typeof body === 'string' ? body : JSON.stringify(body);
	fetchMock.mockResolvedValue(new Response(text, { status }));
}

beforeEach(() => {
	localStorage.clear();
	fetchMock = vi.fn();
	vi.stubGlobal('fetch', fetchMock);
	settingsBridge({ api_url: 'http://bo.test/', backend_token: 'tok' });
});
afterEach(() => {
	vi.unstubAllGlobals();
	removeBridge();
});

const sent = () => {
	const [url, init] = fetchMock.mock.calls[0];
	return { url, method: init.method, headers: init.headers, body: init.body as string };
};

describe('house-account client', () => {
	it('verify sends the trimmed identifier, and the pin only when given', async () => {
		answer(200, { valid: true, requires_pin: true, account_number: 'HA-1' });
		await expect(verifyAccount('  HA-1 ')).resolves.toMatchObject({ valid: true, account_number: 'HA-1' });
		expect(sent()).toEqual({
			url: 'http://bo.test/api/internal-accounts/verify',
			method: 'POST',
			headers: { 'Content-Type': 'application/json', Authorization: 'Bearer tok' },
			body: '{"account_identifier":"HA-1"}'
		});
		fetchMock.mockClear();
		answer(200, { valid: true });
		await verifyAccount('HA-1', ' 1234 ');
		expect(sent().body).toBe('{"account_identifier":"HA-1","pin":"1234"}');
	});

	it('charge sends its keys in order with the defaults', async () => {
		answer(200, { ok: true });
		await chargeAccount(' HA-1 ', 4990, null);
		expect(sent().url).toBe('http://bo.test/api/internal-accounts/charge');
		expect(sent().body).toBe(
			'{"account_identifier":"HA-1","amount":4990,"channel":"pos","note":"POS kassza vásárlás"}'
		);
		fetchMock.mockClear();
		answer(200, { ok: true });
		await chargeAccount('HA-1', 100, '0007', { orderId: 'R-12', channel: 'restaurant', note: 'Asztal 4' });
		expect(sent().body).toBe(
			'{"account_identifier":"HA-1","pin":"0007","amount":100,"order_id":"R-12","channel":"restaurant","note":"Asztal 4"}'
		);
	});

	it.each([
		['the message', 402, { message: 'Nincs fedezet', error: 'x' }, 'Nincs fedezet', 'Nincs fedezet'],
		['else the error', 403, { error: 'Zárolt számla' }, 'Zárolt számla', 'Zárolt számla'],
		['else the own text', 500, { detail: 'x' }, 'A belső számla ellenőrzése sikertelen', 'A belső számla terhelése sikertelen'],
		['a body that is no JSON', 502, '<html>Bad gateway</html>', 'HTTP hiba 502', 'HTTP hiba 502']
	])('a refused answer reports %s', async (_case, status, body, verifyText, chargeText) => {
		answer(status, body);
		await expect(verifyAccount('HA-1')).rejects.toThrow(verifyText);
		answer(status, body);
		await expect(chargeAccount('HA-1', 10)).rejects.toThrow(chargeText);
	});

	it('a network failure passes through', async () => {
		fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
		await expect(verifyAccount('HA-1')).rejects.toThrow('Failed to fetch');
	});

	it('a network failure is an answer lost, never a refusal', async () => {
		fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
		const error = await chargeAccount('HA-1', 10).catch((e) => e);
		expect(isAnswerLost(error)).toBe(true);
	});

	it('a refusal is not an answer lost', async () => {
		answer(402, { message: 'Nincs fedezet' });
		const error = await chargeAccount('HA-1', 10).catch((e) => e);
		expect(isAnswerLost(error)).toBe(false);
	});

	it.each([
		['verify', () => verifyAccount('HA-1', '1234')],
		['charge', () => chargeAccount('HA-1', 4990, '1234')]
	])('a stalled %s ends at the whole-request limit as an answer lost', async (_name, call) => {
		vi.useFakeTimers();
		try {
			// A back office that takes the request and never answers; only the abort ends it.
			fetchMock.mockImplementation(
				(_url: string, init: RequestInit) =>
					new Promise((_resolve, reject) => {
						init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
					})
			);
			const outcome = call().then(
				() => 'answered',
				(e) => e
			);
			// The limit is the shop's promise to the cashier: 30 seconds, whatever the module calls it.
			await vi.advanceTimersByTimeAsync(29_999);
			expect(fetchMock).toHaveBeenCalledTimes(1);
			await vi.advanceTimersByTimeAsync(1);
			const error = await outcome;
			expect(isAnswerLost(error)).toBe(true);
			expect((error as Error).message).toBe(ANSWER_TIMED_OUT);
		} finally {
			vi.useRealTimers();
		}
	});
});
