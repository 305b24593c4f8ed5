/** The intake journal's rules that do not need the page. */
import type { Product } from '$lib/api';
import { localProductIdForPid } from './stock';
import { timeOfDay } from '$lib/services/time';

export interface JournalEntry {
	key: number;
	pid: string | null;
	/** A local product id, only when the product was found in the local catalog. */
	productId: number | null;
	/** The inventory row's pid, so that a variant's own stock is changed. */
	rowPid: string | null;
	name: string;
	sku: string;
	price: number;
	stock: number;
	imageUrl: string | null;
	source: string;
	time: string;
	isExistingIncrement?: boolean;
	isNewlyCreated?: boolean;
}

/**
 * The local product whose stock an intake change adjusts: the local id the
 * entry came with, else the local product with the back office's pid. None
 * means the local adjustment is skipped (the next catalog pull brings it).
 */
export function intakeLocalProductId(
	entry: { productId: number | null; pid: string | null },
	products: Product[]
): number | null {
	if (entry.productId !== null && entry.productId !== undefined) return entry.productId;
	return localProductIdForPid(entry.pid, products);
}

export const bookingTime = (date = new Date()) => timeOfDay(date);

/** The quantity of a booking: a whole number of at least 1. */
export function bookedQuantity(text: string): number {
	const n = Math.trunc(Number(text));
	return Number.isFinite(n) && n >= 1 ? n : 1;
}
