import type { DailySalesReport, Order } from '$lib/api';

/** Orders are stored with UTC times, so the report's day is a UTC day. */
export function todayUtc(now = new Date()): string {
	return now.toISOString().slice(0, 10);
}

/** The row key the backend gives the orders that carry no payment method. */
export const UNKNOWN_METHOD = 'unknown';

export function paymentMethodRow(key: string): { icon: string; label: string } {
	if (key === 'cash') return { icon: '💵', label: 'Készpénz' };
	if (key === 'card') return { icon: '💳', label: 'Bankkártya' };
	if (key === UNKNOWN_METHOD) return { icon: '', label: 'Fizetési mód nélkül' };
	return { icon: '', label: key };
}

export function averageOrder(report: DailySalesReport | null): number {
	const count = Number(report?.count) || 0;
	return count > 0 ? (Number(report?.total) || 0) / count : 0;
}

export function paymentEntries(report: DailySalesReport | null): [string, number][] {
	const by = report?.by_payment_method;
	if (!by || typeof by !== 'object' || Array.isArray(by)) return [];
	return Object.entries(by).map(([key, value]) => [key, Number(value) || 0]);
}

export interface DayView {
	report: DailySalesReport;
	orders: Order[];
}

/**
 * The day's figures and its orders among the 20 newest. Either call failing
 * fails the whole load: a day of zeros would look like a day without sales.
 */
export async function loadDay(
	date: string,
	deps: {
		getDailySales(date: string): Promise<DailySalesReport>;
		getOrders(limit: number, offset: number): Promise<Order[]>;
	}
): Promise<DayView> {
	const [report, orders] = await Promise.all([deps.getDailySales(date), deps.getOrders(20, 0)]);
	if (!report || typeof report !== 'object' || Array.isArray(report))
		throw new Error('A napi összesítő nem érkezett meg.');
	const list = Array.isArray(orders) ? orders : [];
	return {
		report,
		orders: list.filter((o) => typeof o.created_at === 'string' && o.created_at.startsWith(date))
	};
}
