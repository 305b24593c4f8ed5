import { describe, expect, it } from 'vitest';
import type { RecordHospitalityPaymentPayload } from '$lib/api';
import type { PendingPayment } from '$lib/restaurant/ledger';
import { billNow, settleStep, takenBeyond, type SettleStep } from '$lib/restaurant/settle';

// What settling may do with a table payment whose answer never came, decided
// from one read of the back office's tables and the time since the payment's
// last request left.

const record: RecordHospitalityPaymentPayload = {
	order_number: 'ASZTAL-T-7-#31',
	table_number: 'T-7',
	table_name: null,
	subtotal: 790,
	tax_amount: 0,
	total: 790,
	payment_method: 'card',
	order_type: 'dine_in',
	tax_rate: 0,
	notes: '',
	items: []
};

function kept(patch: Partial<PendingPayment>): PendingPayment {
	return {
		pid: '7c1e2d3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f',
		status: 'unknown',
		orderId: 31,
		table: 'T-7',
		method: 'card',
		amount: 790,
		since: '2026-01-05T10:00:00.000Z',
		payload: record,
		error: '',
		request: { kind: 'full', payment_method: 'card', service_charge: 0 },
		openBefore: 790,
		...patch
	};
}

describe('what a read of the back office proves, by kind of payment', () => {
	// A table of 1 580 Ft: espresso 501 and water 502, 790 Ft each. Each kind of
	// payment meets each thing the back office may show; "quiet" is within two
	// minutes of the payment's last request, "later" after them.
	const NOW = Date.parse('2026-01-05T12:00:00.000Z');
	const quietSince = new Date(NOW - 60_000).toISOString();
	const laterSince = new Date(NOW - 3 * 60_000).toISOString();
	const item = (id: number, status = 'ordered') => ({ id, product_id: null, product_name: `#${id}`, quantity: 1, unit_price: 790, total_price: 790, status });

	const kinds: Record<string, Partial<PendingPayment>> = {
		'whole bill by card': { method: 'card', request: { kind: 'full', payment_method: 'card', service_charge: 0 }, amount: 1580 },
		'items by cash': { method: 'cash', request: { kind: 'items', payment_method: 'cash', items: [501] } },
		'a share by card': { method: 'card', request: { kind: 'partial', payment_method: 'card', amount: 790 } },
		'a house-account share, charge not answered': { method: 'internal_account', account: 'HA-1001', charged: false, request: { kind: 'partial', payment_method: 'internal_account', amount: 790 } },
		'a whole bill by house account, charge not answered': { method: 'internal_account', account: 'HA-1001', charged: false, request: { kind: 'full', payment_method: 'internal_account', service_charge: 0 }, amount: 1580 },
		'a house-account share, charge answered': { method: 'internal_account', account: 'HA-1001', charged: true, request: { kind: 'partial', payment_method: 'internal_account', amount: 790 } },
		'an old entry without its request': { method: 'card', request: undefined, openBefore: undefined },
		'both items by cash': { method: 'cash', request: { kind: 'items', payment_method: 'cash', items: [501, 502] }, amount: 1580 },
		// Sent again once already (at the time the row's quiet time counts from).
		'a share by card, sent again once': { method: 'card', resentAt: 'sent', request: { kind: 'partial', payment_method: 'card', amount: 790 } },
		'a whole bill by card, sent again once': { method: 'card', resentAt: 'sent', request: { kind: 'full', payment_method: 'card', service_charge: 0 }, amount: 1580 },
		'a house-account share, charge not answered, sent again once': { method: 'internal_account', account: 'HA-1001', charged: false, resentAt: 'sent', request: { kind: 'partial', payment_method: 'internal_account', amount: 790 } }
	};
	const reads: Record<string, ReturnType<typeof billNow>> = {
		'closed or gone': { kind: 'gone' },
		'open as it was': { kind: 'open', open: 1580, items: [item(501), item(502)] },
		'790 Ft less, the espresso paid': { kind: 'open', open: 790, items: [item(501, 'paid'), item(502)] },
		'790 Ft less, the water paid': { kind: 'open', open: 790, items: [item(501), item(502, 'paid')] },
		'more ordered': { kind: 'open', open: 2370, items: [item(501), item(502), item(503)] },
		'the espresso taken off': { kind: 'open', open: 790, items: [item(502)] },
		// The same open amount as before, but not the same bill.
		'the espresso paid and a 790 Ft item ordered since': { kind: 'open', open: 1580, items: [item(501, 'paid'), item(502), item(503)] }
	};
	// Per kind, the step for each read in the order above: [quiet, later].
	const ask: [SettleStep, SettleStep] = ['ask-record', 'ask-record'];
	const waitThen = (later: SettleStep): [SettleStep, SettleStep] => ['wait', later];
	const expected: Record<string, [SettleStep, SettleStep][]> = {
		// A whole bill is read by its open amount alone: a bill of the same amount is paid as it stands.
		'whole bill by card': [ask, waitThen('resend'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('resend')],
		'items by cash': [ask, waitThen('resend'), ask, waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), ask],
		'a share by card': [ask, waitThen('resend'), ask, ask, ask, ask, waitThen('resend')],
		'a house-account share, charge not answered': [ask, waitThen('ask-charge'), ask, ask, ask, ask, waitThen('ask-charge')],
		'a whole bill by house account, charge not answered': [ask, waitThen('ask-charge'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('ask-charge')],
		'a house-account share, charge answered': [ask, waitThen('resend'), ask, ask, ask, ask, waitThen('resend')],
		'an old entry without its request': [ask, ask, ask, ask, ask, ask, ask],
		// Chosen items are paid all together or not at all: one of two paid is not this payment.
		'both items by cash': [ask, waitThen('resend'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there')],
		'a share by card, sent again once': [ask, waitThen('resent-lost'), ask, ask, ask, ask, waitThen('resent-lost')],
		'a whole bill by card, sent again once': [ask, waitThen('resent-lost'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('not-there'), waitThen('resent-lost')],
		'a house-account share, charge not answered, sent again once': [ask, waitThen('resent-lost'), ask, ask, ask, ask, waitThen('resent-lost')]
	};
	const rows = Object.entries(kinds).flatMap(([kind, patch]) =>
		Object.entries(reads).map(([read, bill], i) => ({ kind, read, patch, bill, steps: expected[kind][i] }))
	);

	it.each(rows)('$kind, the back office showing $read', ({ patch, bill, steps }) => {
		const at = (since: string) => {
			const p = kept({ status: 'unknown', amount: 790, openBefore: 1580, ...patch, since });
			return p.resentAt ? { ...p, sentAt: since, resentAt: since } : p;
		};
		expect([settleStep(at(quietSince), bill, NOW), settleStep(at(laterSince), bill, NOW)]).toEqual(steps);
	});

	it('the quiet time counts from the last request sent, and from the entry when that is not known', () => {
		const open = reads['open as it was'];
		const p = kept({ method: 'card', openBefore: 1580, since: laterSince });
		expect(settleStep({ ...p, sentAt: new Date(NOW - 119_000).toISOString() }, open, NOW)).toBe('wait');
		expect(settleStep({ ...p, sentAt: new Date(NOW - 120_000).toISOString() }, open, NOW)).toBe('resend');
		expect(settleStep({ ...p, since: new Date(NOW - 119_000).toISOString() }, open, NOW)).toBe('wait');
	});
});

describe('how much more the bill lost than the payment accounts for', () => {
	// A share of 1 500 Ft of a bill that owed 4 500 Ft when it started.
	const share = kept({ amount: 1500, openBefore: 4500, request: { kind: 'partial', payment_method: 'cash', amount: 1500 } });
	const open = (amount: number) => ({ kind: 'open' as const, open: amount, items: [] });
	it.each<[string, PendingPayment, ReturnType<typeof billNow>, number, number]>([
		['the share taken once', share, open(3000), 0, 0],
		['the share taken twice', share, open(1500), 0, 1500],
		['taken three times, the bill closed by the last', share, open(0), 0, 3000],
		["twice, the till's own later share of it recorded", share, open(1500), 1500, 0],
		['a cash drawer\'s rounding of the amount (2 Ft)', kept({ amount: 1500, openBefore: 4500, request: { kind: 'partial', payment_method: 'cash', amount: 1502 } }), open(2996), 0, 0],
		['the bill closed or gone: nothing to see', share, { kind: 'gone' }, 0, 0],
		['the owed amount at the start not known', { ...share, openBefore: undefined }, open(1500), 0, 0],
		['a whole bill closes it: never counted', kept({ amount: 4500, openBefore: 4500, request: { kind: 'full', payment_method: 'card', service_charge: 0 } }), open(0), 0, 0],
		['chosen items worth 1 500 Ft, the bill 3 000 Ft less', kept({ amount: 1500, openBefore: 4500, request: { kind: 'items', payment_method: 'cash', items: [501] } }), open(1500), 0, 1500]
	])('%s', (_what, p, bill, ownSince, beyond) => {
		expect(takenBeyond(p, bill, ownSince)).toBe(beyond);
	});
});
