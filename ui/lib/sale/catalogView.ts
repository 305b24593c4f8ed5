/**
 * What the sale screen derives from the catalog: the category tree's levels and
 * counts, the crumbs, card accents, the pages of the grid and the customer filter.
 * Kept apart from the screen so that the rules are tested on their own.
 */
import type { Category, Customer, Product } from '$lib/api';
import { isActive } from '$lib/stores/products';

export const PAGE_SIZE = 24;

export interface CategoryCounts {
	/** Active products in the category and everything below it. */
	products: Map<number, number>;
	/** Direct subcategories. */
	subcategories: Map<number, number>;
	activeTotal: number;
}

/**
 * One pass over the products and one walk of the tree, so that a catalog of a
 * hundred thousand products is counted in a few milliseconds.
 */
export function categoryCounts(products: Product[], categories: Category[]): CategoryCounts {
	const direct = new Map<number, number>();
	let activeTotal = 0;
	for (const product of products) {
		if (!isActive(product)) continue;
		activeTotal++;
		direct.set(product.category_id, (direct.get(product.category_id) ?? 0) + 1);
	}
	const children = new Map<number, number[]>();
	const subcategories = new Map<number, number>();
	for (const category of categories) {
		if (category.parent_id === null || category.parent_id === undefined) continue;
		const list = children.get(category.parent_id) ?? [];
		list.push(category.id);
		children.set(category.parent_id, list);
		subcategories.set(category.parent_id, (subcategories.get(category.parent_id) ?? 0) + 1);
	}
	const totals = new Map<number, number>();
	for (const category of categories) {
		// The subtree of each category, each id once, so a cycle cannot count twice.
		const seen = new Set<number>([category.id]);
		const queue = [category.id];
		let sum = 0;
		while (queue.length > 0) {
			const id = queue.shift() as number;
			sum += direct.get(id) ?? 0;
			for (const child of children.get(id) ?? []) {
				if (!seen.has(child)) {
					seen.add(child);
					queue.push(child);
				}
			}
		}
		totals.set(category.id, sum);
	}
	return { products: totals, subcategories, activeTotal };
}

/** Categories with no parent, or whose parent is not in the list. */
export function topLevelCategories(categories: Category[]): Category[] {
	const ids = new Set(categories.map((c) => c.id));
	return categories.filter((c) => c.parent_id === null || c.parent_id === undefined || !ids.has(c.parent_id));
}

export function childCategories(categories: Category[], parentId: number): Category[] {
	return categories.filter((c) => c.parent_id === parentId);
}

/** From the top level down to the category; stops at a missing parent or a category met twice. */
export function categoryPath(categories: Category[], categoryId: number | null): Category[] {
	if (categoryId === null) return [];
	const byId = new Map(categories.map((c) => [c.id, c]));
	const path: Category[] = [];
	const seen = new Set<number>();
	let current = byId.get(categoryId);
	while (current && !seen.has(current.id)) {
		seen.add(current.id);
		path.unshift(current);
		current = current.parent_id === null || current.parent_id === undefined ? undefined : byId.get(current.parent_id);
	}
	return path;
}

/** Where "Vissza" leads from a category: its parent, or the start view (null) from the top level. */
export function parentOf(categories: Category[], categoryId: number): number | null {
	const category = categories.find((c) => c.id === categoryId);
	if (!category || category.parent_id === null || category.parent_id === undefined) return null;
	return categories.some((c) => c.id === category.parent_id) ? category.parent_id : null;
}

export type AccentKind =
	| 'all'
	| 'case'
	| 'protection'
	| 'charging'
	| 'audio'
	| 'service'
	| 'sale'
	| 'other';

export interface Accent {
	kind: AccentKind;
	color: string;
	tint: string;
}

const ACCENT_RULES: { kind: AccentKind; words: string[]; color: string; tint: string }[] = [
	{ kind: 'case', words: ['tok', 'case', 'cover'], color: '#9333ea', tint: '#9333ea' },
	{ kind: 'protection', words: ['fólia', 'üveg', 'glass', 'shield'], color: '#059669', tint: '#10b981' },
	{ kind: 'charging', words: ['tölt', 'kábel', 'cable', 'charge'], color: '#d97706', tint: '#f59e0b' },
	{ kind: 'audio', words: ['audio', 'hang', 'fülhallgató', 'headphone'], color: '#db2777', tint: '#ec4899' },
	{ kind: 'service', words: ['szerviz', 'javít', 'repair'], color: '#ea580c', tint: '#ea580c' },
	{ kind: 'sale', words: ['akció', 'sale', 'outlet'], color: '#dc2626', tint: '#ef4444' }
];

export const ALL_PRODUCTS_ACCENT: Accent = { kind: 'all', color: '#2563eb', tint: '#3b82f6' };

export function categoryAccent(category: Pick<Category, 'slug' | 'name'>): Accent {
	const text = (category.slug || category.name || '').toLowerCase();
	for (const rule of ACCENT_RULES) {
		if (rule.words.some((word) => text.includes(word))) {
			return { kind: rule.kind, color: rule.color, tint: rule.tint };
		}
	}
	return { kind: 'other', color: '#4f46e5', tint: '#6366f1' };
}

export const pageCount = (n: number) => Math.max(1, Math.ceil(n / PAGE_SIZE));

export function pageSlice<T>(list: T[], page: number): T[] {
	return list.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
}

/** The first and last position shown on a page, counted from 1. */
export function pageRange(n: number, page: number): { from: number; to: number } {
	return { from: n === 0 ? 0 : (page - 1) * PAGE_SIZE + 1, to: Math.min(page * PAGE_SIZE, n) };
}

export type PageChip = number | 'gap';

export function pageChips(pages: number, page: number): PageChip[] {
	if (pages <= 5) return Array.from({ length: pages }, (_, i) => i + 1);
	const chips: PageChip[] = [1];
	if (page > 2) chips.push('gap');
	for (let p = Math.max(2, page - 1); p <= Math.min(pages - 1, page + 1); p++) chips.push(p);
	if (page < pages - 1) chips.push('gap');
	chips.push(pages);
	return chips;
}

/** A code a shop's scanner reads from an EAN or UPC label. */
export const looksLikeBarcode = (text: string) => /^\d{8,14}$/.test(text);

export function filterCustomers(customers: Customer[], search: string): Customer[] {
	const query = search.trim().toLowerCase();
	if (query === '') return customers;
	const has = (value: string | null | undefined) => (value ?? '').toLowerCase().includes(query);
	return customers.filter(
		(c) => has(c.name) || has(c.phone) || has(c.email) || has(c.loyalty_number)
	);
}

/** The central catalogue's product as its lookup answers it (the members the till shows). */
export interface CatalogHit {
	barcode: string;
	name: string;
	brand?: string | null;
	description?: string | null;
	image_urls?: string[] | null;
	is_ai_translated?: boolean;
	source?: string | null;
	category_hint?: string | null;
}
