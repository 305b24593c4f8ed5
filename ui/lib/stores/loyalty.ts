import { get, writable } from 'svelte/store';
import { readWhole } from '$lib/ui/numberField';
import {
	earnLoyaltyPoints,
	getCustomerById,
	getLoyaltyAccount,
	getLoyaltyConfig,
	getLoyaltyTransactions,
	lookupCustomer as lookupCustomerCommand,
	redeemLoyaltyPoints,
	registerLoyaltyCustomer,
	syncLoyaltyConfig,
	type Customer,
	type LoyaltyAccount,
	type LoyaltyConfigDto,
	type LoyaltyTransaction,
	type RegisterLoyaltyResult
} from '$lib/api';

export { computeTotals, type CartTotals } from '$lib/sales/totals';

// ---- rules ------------------------------------------------------------------

export const BUILT_IN_LOYALTY_CONFIG: LoyaltyConfigDto = {
	enabled: true,
	currency_per_point: 10,
	min_order_amount: 0,
	point_redemption_value: 1,
	max_redemption_percent: 50,
	min_redemption_points: 100,
	tiers: [
		{ name: 'bronze', display_name: 'Bronz', min_points: 0, discount_percent: 0 },
		{ name: 'silver', display_name: 'Ezüst', min_points: 2000, discount_percent: 5 },
		{ name: 'gold', display_name: 'Arany', min_points: 5000, discount_percent: 10 },
		{ name: 'platinum', display_name: 'Platina', min_points: 10000, discount_percent: 15 }
	]
};

export const fallbackTierDiscounts: Readonly<Record<string, number>> = Object.freeze({
	bronze: 0,
	silver: 5,
	gold: 10,
	platinum: 15
});

/** The fixed percent of a tier key, 0 for a key the map lacks. */
export function fallbackTierDiscount(tier: string): number {
	return Object.hasOwn(fallbackTierDiscounts, tier) ? fallbackTierDiscounts[tier] : 0;
}

const loyaltyConfig = writable<LoyaltyConfigDto>(BUILT_IN_LOYALTY_CONFIG);
// Totals are computed synchronously on every render; they read this mirror.
let configNow: LoyaltyConfigDto = BUILT_IN_LOYALTY_CONFIG;
loyaltyConfig.subscribe((value) => (configNow = value));

/** The loyalty rules in force now (the built-in ones until the backend answers). */
export function currentLoyaltyConfig(): LoyaltyConfigDto {
	return configNow;
}

/** Back to the built-in rules of the start-up; for tests. */
export function resetLoyaltyConfig(): void {
	loyaltyConfig.set(BUILT_IN_LOYALTY_CONFIG);
}

/** Subscribable view of the rules, for screens that show what they derive from them. */
export const loyaltyRules = { subscribe: loyaltyConfig.subscribe };

// Outside the desktop shell the commands answer [] or {}, which must not
// replace the rules with something that makes every total NaN.
const isRuleSet = (value: unknown): value is LoyaltyConfigDto =>
	!!value &&
	typeof value === 'object' &&
	Array.isArray((value as Partial<LoyaltyConfigDto>).tiers);

/** The stored rules first, then the back office's, each replacing the built-in set when it answers. */
export async function loadLoyaltyConfig(): Promise<void> {
	try {
		const stored = await getLoyaltyConfig();
		if (isRuleSet(stored)) loyaltyConfig.set(stored);
	} catch {
		// the rules in force stay
	}
	try {
		const fresh = await syncLoyaltyConfig();
		if (isRuleSet(fresh)) loyaltyConfig.set(fresh);
	} catch {
		// the back office is unreachable: the stored rules stay
	}
}

/** Points the earning rule gives for a paid total under the given rules. */
export function pointsForTotal(total: number, config: LoyaltyConfigDto = configNow): number {
	if (!config.enabled || total < config.min_order_amount) return 0;
	const perPoint = config.currency_per_point;
	if (!(perPoint > 0)) return 0;
	return Math.max(0, Math.floor(total / perPoint));
}

if (typeof window !== 'undefined') void loadLoyaltyConfig();

// ---- the selected customer ----------------------------------------------------

export interface LoyaltyState {
	currentCustomer: Customer | null;
	loyaltyAccount: LoyaltyAccount | null;
	/** Informational only: no screen waits on it and it locks nothing. */
	isLoading: boolean;
	lastPointsEarned: number;
	transactions: LoyaltyTransaction[];
	pointsToRedeem: number;
}

const initial = (): LoyaltyState => ({
	currentCustomer: null,
	loyaltyAccount: null,
	isLoading: false,
	lastPointsEarned: 0,
	transactions: [],
	pointsToRedeem: 0
});

const state = writable<LoyaltyState>(initial());

const patch = (changes: Partial<LoyaltyState>) => state.update((s) => ({ ...s, ...changes }));

const sameCustomer = (a: Customer | null, b: Customer | null) =>
	a !== null && b !== null && a.pid === b.pid;

async function loadAccountAndHistory(
	customerPid: string
): Promise<{ account: LoyaltyAccount | null; transactions: LoyaltyTransaction[] }> {
	const account = await getLoyaltyAccount(customerPid);
	const transactions = account ? await getLoyaltyTransactions(customerPid) : [];
	return { account: account ?? null, transactions: Array.isArray(transactions) ? transactions : [] };
}

async function setCustomer(customer: Customer): Promise<void> {
	// Points chosen for one customer must never be spent from another's account.
	const s = get(state);
	patch({
		isLoading: true,
		pointsToRedeem: sameCustomer(s.currentCustomer, customer) ? s.pointsToRedeem : 0
	});
	try {
		const { account, transactions } = await loadAccountAndHistory(customer.pid);
		patch({ currentCustomer: customer, loyaltyAccount: account, transactions, isLoading: false });
	} catch {
		patch({ currentCustomer: customer, loyaltyAccount: null, transactions: [], isLoading: false });
	}
}

async function lookupCustomer(query: string): Promise<void> {
	patch({ isLoading: true });
	try {
		const customer = await lookupCustomerCommand(query);
		if (customer) {
			const [account, transactions] = await Promise.all([
				getLoyaltyAccount(customer.pid),
				getLoyaltyTransactions(customer.pid)
			]);
			patch({
				currentCustomer: customer,
				loyaltyAccount: account ?? null,
				transactions: Array.isArray(transactions) ? transactions : [],
				pointsToRedeem: 0,
				isLoading: false
			});
		} else {
			patch({
				currentCustomer: null,
				loyaltyAccount: null,
				transactions: [],
				pointsToRedeem: 0,
				isLoading: false
			});
		}
	} catch {
		patch({ isLoading: false });
	}
}

async function loadByCustomerId(id: number): Promise<void> {
	patch({ isLoading: true });
	try {
		const customer = await getCustomerById(id);
		if (!customer) {
			patch({ isLoading: false });
			return;
		}
		const { account, transactions } = await loadAccountAndHistory(customer.pid);
		patch({
			currentCustomer: customer,
			loyaltyAccount: account,
			transactions,
			pointsToRedeem: 0,
			isLoading: false
		});
	} catch {
		patch({ isLoading: false });
	}
}

async function registerCustomer(
	name: string,
	phone: string,
	email: string
): Promise<RegisterLoyaltyResult> {
	patch({ isLoading: true });
	try {
		const result = await registerLoyaltyCustomer(name, phone, email);
		const transactions = await getLoyaltyTransactions(result.customer.pid);
		patch({
			currentCustomer: result.customer,
			loyaltyAccount: result.account,
			transactions: Array.isArray(transactions) ? transactions : [],
			pointsToRedeem: 0,
			isLoading: false
		});
		return result;
	} catch (error) {
		patch({ isLoading: false });
		throw error;
	}
}

async function refreshTransactions(): Promise<void> {
	const customer = get(state).currentCustomer;
	if (!customer) return;
	try {
		const transactions = await getLoyaltyTransactions(customer.pid);
		patch({ transactions: Array.isArray(transactions) ? transactions : [] });
	} catch (error) {
		console.error('Failed to load loyalty transactions:', error);
	}
}

/** What an earning did: the points really booked, or why none could be. */
export type EarnOutcome = { ok: true; points: number } | { ok: false; error: string };

const failureText = (error: unknown) =>
	typeof error === 'string' && error !== ''
		? error
		: error instanceof Error && error.message
			? error.message
			: 'ismeretlen hiba';

/** The points the history books for this order, or null when the history cannot be read. */
async function bookedForOrder(customerPid: string, orderId: number): Promise<number | null> {
	try {
		const history = await getLoyaltyTransactions(customerPid);
		if (!Array.isArray(history)) return null;
		return history
			.filter((t) => t.type === 'earn' && Number(t.order_id) === orderId)
			.reduce((sum, t) => sum + (Number(t.points) || 0), 0);
	} catch {
		return null;
	}
}

/**
 * Never throws, so a failed earning never stops a sale; but the outcome says
 * what happened, so the screen that asked can tell the cashier.
 */
async function earnPoints(orderId: number, total: number): Promise<EarnOutcome> {
	const before = get(state);
	const customer = before.currentCustomer;
	if (!customer) return { ok: true, points: 0 };
	let account: LoyaltyAccount;
	try {
		account = await earnLoyaltyPoints(orderId, customer.pid, total);
	} catch (error) {
		console.error('Failed to earn loyalty points:', error);
		return { ok: false, error: failureText(error) };
	}
	// What the account really gained: a programme switched off in the backend,
	// or rules that differ from ours, must not show points that were never booked.
	const previous = before.loyaltyAccount;
	let gained: number;
	if (previous && account && previous.id === account.id) {
		gained = account.total_points_earned - previous.total_points_earned;
	} else {
		// Without the account as it was, only the history knows what this order booked.
		gained = (await bookedForOrder(customer.pid, orderId)) ?? 0;
	}
	const points = Math.max(0, gained);
	patch({ loyaltyAccount: account, lastPointsEarned: points });
	return { ok: true, points };
}

async function redeemPoints(points: number): Promise<LoyaltyAccount | null> {
	const customer = get(state).currentCustomer;
	if (!customer || !(points > 0)) return null;
	let account: LoyaltyAccount;
	try {
		account = await redeemLoyaltyPoints(customer.pid, points);
	} catch (error) {
		console.error('Failed to redeem loyalty points:', error);
		throw error;
	}
	// The points are spent: the balance comes from this answer even when the
	// history below cannot be read.
	patch({ loyaltyAccount: account });
	try {
		const transactions = await getLoyaltyTransactions(customer.pid);
		patch({ transactions: Array.isArray(transactions) ? transactions : [] });
	} catch (error) {
		console.error('Failed to load loyalty transactions:', error);
	}
	return account;
}

function getDiscountPercent(): number {
	const tier = get(state).loyaltyAccount?.tier || 'bronze';
	return fallbackTierDiscount(tier);
}

function setPointsToRedeem(n: number): void {
	const whole = Math.floor(Number(n));
	patch({ pointsToRedeem: Number.isFinite(whole) ? Math.max(0, whole) : 0 });
}

/**
 * Points typed into a redemption field, read by the till's one number rule
 * up to what the sale can take. What the rule refuses (a fraction, more than
 * may be redeemed) is never rounded or capped behind the cashier's back: no
 * points are redeemed and the message says why (empty when taken), so the
 * field never shows one figure while another is used.
 */
function typePointsToRedeem(text: string, maxRedeemable: number): string {
	const reading = readWhole(text, { min: 0, max: Math.max(0, maxRedeemable), emptyAs: 0, unit: 'pont' });
	if (!reading.ok) {
		setPointsToRedeem(0);
		return reading.message;
	}
	setPointsToRedeem(reading.value);
	return '';
}

export const loyalty = {
	subscribe: state.subscribe,
	setCustomer,
	lookupCustomer,
	loadByCustomerId,
	registerCustomer,
	refreshTransactions,
	earnPoints,
	redeemPoints,
	getDiscountPercent,
	setPointsToRedeem,
	typePointsToRedeem,
	clear: () => state.set(initial()),
	clearLastPointsEarned: () => patch({ lastPointsEarned: 0 }),
	current: () => get(state)
};

// ---- helpers ----------------------------------------------------------------

export interface TierProgress {
	current: string;
	next: string | null;
	pointsToNext: number | null;
	progress: number;
}

export function tierProgress(points: number): TierProgress {
	// Array sort is stable, so tiers of equal threshold keep their configured order.
	const tiers = [...(configNow.tiers ?? [])].sort((a, b) => a.min_points - b.min_points);
	if (tiers.length === 0) return { current: 'bronze', next: null, pointsToNext: null, progress: 100 };
	let currentIndex = 0;
	for (let i = 0; i < tiers.length; i++) {
		if (tiers[i].min_points <= points) currentIndex = i;
	}
	const current = tiers[currentIndex];
	const next = tiers[currentIndex + 1];
	if (!next) return { current: current.name, next: null, pointsToNext: null, progress: 100 };
	const span = next.min_points - current.min_points;
	const progress =
		span > 0 ? Math.min(100, Math.floor(((points - current.min_points) / span) * 100 + 0.5)) : 100;
	return {
		current: current.name,
		next: next.name,
		pointsToNext: next.min_points - points,
		progress
	};
}

const TIER_NAMES: Record<string, string> = {
	bronze: 'Bronz',
	silver: 'Ezüst',
	gold: 'Arany',
	platinum: 'Platina'
};

export function tierName(key: string): string {
	return Object.hasOwn(TIER_NAMES, key) ? TIER_NAMES[key] : key;
}

const TIER_COLORS: Record<string, string> = {
	bronze: '#CD7F32',
	silver: '#C0C0C0',
	gold: '#FFD700',
	platinum: '#E5E4E2'
};

export function tierColor(key: string): string {
	return Object.hasOwn(TIER_COLORS, key) ? TIER_COLORS[key] : '#6B7280';
}

const TRANSACTION_LABELS: Record<string, string> = {
	earn: 'Jóváírás',
	redeem: 'Beváltás',
	refund: 'Visszaküldés',
	refund_reversal: 'Pontlevonás'
};

export function transactionTypeLabel(type: string): string {
	return Object.hasOwn(TRANSACTION_LABELS, type) ? TRANSACTION_LABELS[type] : type;
}
