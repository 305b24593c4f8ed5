import { afterEach, describe, expect, it, vi } from 'vitest';
import { shopDay, shownDate, shownDateTime, timeOfDay } from '$lib/services/time';
import { huDateTime } from '$lib/online/repairs';
import { orderDate } from '$lib/online/webOrders';
import { bookingTime } from '$lib/stock/intake';
import { localToday } from '$lib/online/warranty';

// The machine is set to a zone far from the shop: every time shown must
// still read as Budapest time, 24-hour.
vi.stubEnv('TZ', 'America/New_York');
afterEach(() => vi.useRealTimers());

describe('one time base and one format', () => {
	it('runs in a zone other than the shop’s', () => {
		expect(new Date('2026-12-17T09:45:51Z').getHours()).toBe(4);
	});

	it.each([
		['2026-12-17T09:45:51Z', '10:45:51', '2026-12-17'],
		['2026-12-17T13:05:09Z', '14:05:09', '2026-12-17'],
		// Midnight in Budapest is still the evening before in New York and in UTC.
		['2026-12-16T23:30:00Z', '00:30:00', '2026-12-17'],
		// Summer time: two hours ahead of UTC.
		['2026-07-01T21:59:59Z', '23:59:59', '2026-07-01']
	])('%s is %s on %s in the shop', (instant, time, day) => {
		const when = new Date(instant);
		expect(timeOfDay(when)).toBe(time);
		expect(bookingTime(when)).toBe(time);
		expect(shopDay(when)).toBe(day);
		expect(localToday(when)).toBe(day);
	});

	it('shows stored times, with or without their zone, as Budapest date and time', () => {
		expect(shownDateTime('2026-12-16 23:30:00')).toBe('2026. 12. 17. 00:30:00');
		expect(huDateTime('2026-12-16T13:05:09+00:00')).toBe('2026. 12. 16. 14:05:09');
		expect(orderDate('2026-12-16T23:30:00Z')).toBe('2026. 12. 17.');
		expect(shownDate(new Date('2026-12-16T12:00:00Z'))).toBe('2026. 12. 16.');
		expect(huDateTime('nem idő')).toBe('nem idő');
		expect(huDateTime(undefined)).toBe('');
	});
});
