import { describe, expect, it } from 'vitest';
import { averageOrder, loadDay, paymentEntries, paymentMethodRow, todayUtc } from '$lib/reports/dailyReport';

const day = { total: 7500, count: 3, by_payment_method: { cash: 3500, card: 4000 } };
const orders = [
	{ id: 3, order_number: 'ORD-000003', total: 4000, payment_method: 'card', created_at: '2025-12-06T12:00:00+00:00' },
	{ id: 2, order_number: 'ORD-000002', total: 2500, payment_method: 'cash', created_at: '2025-12-06T09:00:00+00:00' },
	{ id: 1, order_number: 'ORD-000001', total: 999, payment_method: 'cash', created_at: '2025-12-05T23:59:59+00:00' }
];

describe('daily report', () => {
	it('keeps the figures and the newest orders of the chosen day', async () => {
		const calls: unknown[] = [];
		const view = await loadDay('2025-12-06', {
			getDailySales: async (date) => (calls.push(['sales', date]), day),
			getOrders: async (limit, offset) => (calls.push(['orders', limit, offset]), orders)
		});
		expect(calls).toEqual([
			['sales', '2025-12-06'],
			['orders', 20, 0]
		]);
		expect(view.report).toBe(day);
		expect(view.orders.map((o) => o.id)).toEqual([3, 2]);
		expect(averageOrder(view.report)).toBe(2500);
		expect(paymentEntries(view.report)).toEqual([
			['cash', 3500],
			['card', 4000]
		]);
	});

	it('fails as a whole when either call fails, instead of a day of zeros', async () => {
		await expect(
			loadDay('2025-12-06', {
				getDailySales: async () => {
					throw 'database is locked';
				},
				getOrders: async () => orders
			})
		).rejects.toBe('database is locked');
		await expect(
			loadDay('2025-12-06', {
				getDailySales: async () => day,
				getOrders: async () => {
					throw 'no such table: orders';
				}
			})
		).rejects.toBe('no such table: orders');
		// The browser-mode answer of a get_ command is a list, not a report.
		await expect(
			loadDay('2025-12-06', { getDailySales: async () => [] as never, getOrders: async () => [] })
		).rejects.toThrow();
	});

	it('names the payment rows and averages an empty day to 0', () => {
		expect(paymentMethodRow('cash')).toEqual({ icon: '💵', label: 'Készpénz' });
		expect(paymentMethodRow('card')).toEqual({ icon: '💳', label: 'Bankkártya' });
		expect(paymentMethodRow('unknown').label).toBe('Fizetési mód nélkül');
		expect(paymentMethodRow('szep_card')).toEqual({ icon: '', label: 'szep_card' });
		expect(averageOrder({ total: 0, count: 0, by_payment_method: {} })).toBe(0);
		expect(paymentEntries({ total: 0, count: 0, by_payment_method: {} })).toEqual([]);
		expect(todayUtc(new Date('2025-12-06T23:30:00-02:00'))).toBe('2025-12-07');
	});
});
