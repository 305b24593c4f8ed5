/**
 * The payment step of a sale, apart from its screen: the cash entry rules, the
 * pay button's rules and the pay steps themselves, with every outside call
 * handed in so the order of the steps can be tested on its own.
 */
import { get, writable } from 'svelte/store';
import type { CartItem } from '$lib/stores/cart';
import { isAnswerLost, type HouseAccountVerification } from '$lib/services/houseAccount';
import type { EarnOutcome } from '$lib/stores/loyalty';
import { getSetting, isDesktopShell, saveSetting, type CashRegisterShift, type CreateOrderRequest, type Order } from '$lib/api';
import { fieldText, readMoney, type FieldValue, type WholeReading } from '$lib/ui/numberField';
import { formatHUF } from '$lib/services/format';

export type PaymentMethod = 'cash' | 'card' | 'internal_account' | 'szep_card';

export const PAYMENT_METHODS: ReadonlyArray<{
	value: PaymentMethod;
	button: string;
	label: string;
}> = [
	{ value: 'cash', button: 'Készpénz', label: 'Készpénz' },
	{ value: 'card', button: 'Bankkártya', label: 'Bankkártya' },
	{ value: 'internal_account', button: 'Belső Számla', label: 'Belső Folyószámla' },
	{ value: 'szep_card', button: 'SZÉP Kártya', label: 'SZÉP Kártya' }
];

export function methodLabel(method: string): string {
	return PAYMENT_METHODS.find((m) => m.value === method)?.label ?? method;
}

export const BANKNOTES: ReadonlyArray<{ value: number; label: string; image: string }> = [
	{ value: 20000, label: '20 000 Ft', image: '/20000.jpg' },
	{ value: 10000, label: '10 000 Ft', image: '/10000.jpg' },
	{ value: 5000, label: '5 000 Ft', image: '/5000.jpg' },
	{ value: 2000, label: '2 000 Ft', image: '/2000.jpg' },
	{ value: 1000, label: '1 000 Ft', image: '/1000.jpg' },
	{ value: 500, label: '500 Ft', image: '/500.jpg' }
];

export const SZEP_ISSUERS: ReadonlyArray<{ value: 'OTP' | 'MBH' | 'KH'; label: string }> = [
	{ value: 'OTP', label: 'OTP SZÉP Kártya' },
	{ value: 'MBH', label: 'MBH SZÉP Kártya' },
	{ value: 'KH', label: 'K&H SZÉP Kártya' }
];

export const CLOSED_TILL_ALERT =
	'A vásárlás nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő készpénz (váltópénz) megadásával.';

// ---- cash entry ----------------------------------------------------------------

/**
 * The received amount as the field holds it (a number, null when emptied, or
 * the keypad's text): whole forints, an empty field counting as 0.
 */
export function readReceived(value: FieldValue): WholeReading {
	return readMoney(value, { emptyAs: 0 });
}

/** The received amount: 0 for an empty field or one that holds no usable number. */
export function parseReceived(value: FieldValue): number {
	const reading = readReceived(value);
	return reading.ok ? reading.value : 0;
}

const isBlankOrZero = (text: string) => text === '' || text === '0';

// The keypad and the banknotes work on the field's content as text, whatever
// the field itself holds at the moment (a typed number, null, or their text).
export function pressDigit(value: FieldValue, digit: string): string {
	const text = fieldText(value);
	if (isBlankOrZero(text)) return digit;
	return text.length < 9 ? text + digit : text;
}

export function pressDoubleZero(value: FieldValue): string {
	const text = fieldText(value);
	if (isBlankOrZero(text) || text.length >= 8) return text;
	return text + '00';
}

export function pressBackspace(value: FieldValue): string {
	const text = fieldText(value);
	return text.length > 1 ? text.slice(0, -1) : '0';
}

export type BanknoteMode = 'add' | 'set';

export function pressBanknote(value: FieldValue, note: number, mode: BanknoteMode): string {
	if (mode === 'set') return String(note);
	const received = parseReceived(value);
	return String(received === 0 ? note : received + note);
}

// ---- the figures and the pay button -------------------------------------------

export function payableFor(method: string, total: number, roundedTotal: number): number {
	return method === 'cash' ? roundedTotal : total;
}

export function changeFor(received: number, payable: number): number {
	return Math.max(0, received - payable);
}

/** Why the house account cannot pay this amount, or null when it can. */
export function houseAccountProblem(
	account: HouseAccountVerification | null,
	payable: number
): 'unverified' | 'pin' | 'credit' | null {
	if (!account || !account.valid) return 'unverified';
	if (account.requires_pin && account.pin_valid !== true) return 'pin';
	if (!(Number(account.available_credit) >= payable)) return 'credit';
	return null;
}

export function isPayDisabled(p: {
	processing: boolean;
	method: string;
	received: number;
	payable: number;
	account: HouseAccountVerification | null;
}): boolean {
	if (p.processing) return true;
	if (p.method === 'cash') return p.received < p.payable;
	if (p.method === 'internal_account') return houseAccountProblem(p.account, p.payable) !== null;
	return false;
}

// ---- a payment running, and a house-account charge kept until its order ----

/**
 * True while a payment runs. Nothing else may start a payment, and the screen
 * may not be left, until it is over.
 */
export const paymentRunning = writable(false);

/**
 * A house-account charge whose order is not yet in the till's database:
 * - sending: the request is on its way (a restart finds it as unknown);
 * - taken: the back office took the money;
 * - unknown: the answer was lost; the money may have been taken.
 * Until the order is recorded from the copy kept here, or the cashier
 * dismisses it after settling it with the back office, the till takes no
 * other payment. It is kept in the page's storage so a restart finds it.
 */
export interface PendingCharge {
	status: 'sending' | 'taken' | 'unknown';
	accountNumber: string;
	accountName: string;
	amount: number;
	since: string;
	/** The sale as it was paid; its order is recorded from this, never from the cart. */
	input: PayInput;
	/** The last failure: of the charge (unknown) or of recording the order (taken). */
	error: string;
}

const PENDING_KEY = 'pos_checkout_pending_charge';

function parsePending(raw: string | null | undefined): PendingCharge | null {
	try {
		if (!raw) return null;
		const stored = JSON.parse(raw) as PendingCharge;
		if (!stored || typeof stored !== 'object' || !stored.input) return null;
		// The window closed while the request was out: nobody knows its answer.
		return stored.status === 'sending' ? { ...stored, status: 'unknown' } : stored;
	} catch {
		return null;
	}
}

function readPending(): PendingCharge | null {
	try {
		return parsePending(typeof window !== 'undefined' ? window.localStorage.getItem(PENDING_KEY) : null);
	} catch {
		return null;
	}
}

export const pendingCharge = writable<PendingCharge | null>(readPending());

/**
 * Keeps the charge in the page's storage and in the till's database. The
 * page's storage reaches the disk only some time after it is written, so a
 * program killed right after a charge could lose it there; the database's
 * copy is committed before this resolves, and it is the one a restart trusts.
 * With `mustCommit` a database that refuses the write fails the call: no
 * charge may leave that a restart would not know of.
 */
async function keepPending(charge: PendingCharge | null, mustCommit = false): Promise<void> {
	// The PIN did its work with the charge; it is never kept.
	const kept = charge ? { ...charge, input: { ...charge.input, accountPin: null } } : null;
	pendingCharge.set(kept);
	try {
		if (kept) window.localStorage.setItem(PENDING_KEY, JSON.stringify(kept));
		else window.localStorage.removeItem(PENDING_KEY);
	} catch {
		// Storage blocked: the database's copy and the memory copy still guard it.
	}
	// Outside the desktop window there is no database to keep it in.
	if (!isDesktopShell()) return;
	try {
		await saveSetting(PENDING_KEY, kept ? JSON.stringify(kept) : '');
	} catch (error) {
		console.warn('The house-account charge could not be kept in the database:', error);
		if (mustCommit) throw error;
	}
}

/**
 * The charge was never sent: its record could not be kept in the till's
 * database. The database's own words went to the log above.
 */
export const CHARGE_NOT_KEPT =
	'A kassza nem tudta elmenteni a belső számlás fizetés adatait, ezért a terhelést nem indította el: a belső számlát nem terheltük meg. ' +
	'Ellenőrizze, hogy van-e szabad hely a kassza adatmappájában, és hogy más program nem használja-e az adatbázist, majd próbálja újra.';

/** Reads the stored charge again (a new window of the till starts from here). */
export function reloadPendingCharge(): void {
	pendingCharge.set(readPending());
}

/**
 * At start: the database's copy of a kept charge decides (the page's storage
 * may lag behind it either way); only when the database cannot be read, or
 * has never held one, does the page's copy stand.
 */
export async function loadPendingCharge(): Promise<void> {
	if (!isDesktopShell()) return;
	let raw: string | null;
	try {
		raw = await getSetting(PENDING_KEY);
	} catch (error) {
		console.warn('The kept house-account charge could not be read from the database:', error);
		return;
	}
	// Never written there (a till from before the database kept it): the page's copy stands.
	if (raw === null || raw === undefined || get(paymentRunning)) return;
	const kept = parsePending(raw);
	pendingCharge.set(kept);
	try {
		if (kept) window.localStorage.setItem(PENDING_KEY, JSON.stringify(kept));
		else window.localStorage.removeItem(PENDING_KEY);
	} catch {
		// Storage blocked: the memory copy stands.
	}
}

/** The cashier settled the charge with the back office; the till forgets it. */
export function dismissPendingCharge(): Promise<void> {
	return keepPending(null);
}

/** The charge in plain words, for the cashier. */
export function pendingChargeText(charge: PendingCharge): string {
	const who = `${charge.accountName || 'Belső számla'} (${charge.accountNumber})`;
	const amount = formatHUF(charge.amount);
	if (charge.status === 'taken') {
		return `A(z) ${who} belső számláról ${amount} terhelése megtörtént, de a rendelés még nincs rögzítve. A kassza ezt a számlát nem terheli meg újra: rögzítse a rendelést a mentett kosárral.`;
	}
	return `A(z) ${who} belső számla ${amount} terhelésére nem érkezett válasz, lehet, hogy megtörtént. Ellenőrizze a háttérirodában, mielőtt újra terhelne! Ha a terhelés megtörtént, rögzítse a rendelést; ha nem, vesse el.`;
}

export const PENDING_BLOCKS_PAYMENT =
	'Egy belső számlás terhelés rendelése még nincs rögzítve: előbb rögzítse vagy vesse el.';

// ---- paying --------------------------------------------------------------------

export interface PayInput {
	method: PaymentMethod;
	lines: CartItem[];
	customerId: number | null;
	/** The loyalty customer's pid, when the loyalty panel holds the cart's customer. */
	customerPid?: string | null;
	customerName: string;
	subtotal: number;
	discountedSubtotal: number;
	taxAmount: number;
	total: number;
	payable: number;
	change: number;
	roundingDiff: number;
	tierLabel: string;
	tierDiscountPercent: number;
	tierDiscountAmount: number;
	pointsToRedeem: number;
	maxRedeemable: number;
	pointsDiscount: number;
	account: HouseAccountVerification | null;
	accountPin: string | null;
	szepIssuer: string;
	szepAuthorisation: string;
}

/** What the completion screen and the invoice read: the sale as it was paid. */
export interface CompletedSale {
	order: Order;
	lines: CartItem[];
	method: PaymentMethod;
	customerName: string;
	payable: number;
	change: number;
	roundingDiff: number;
	tierLabel: string;
	tierDiscountPercent: number;
	tierDiscountAmount: number;
	/** Points spent from the account; 0 while a redemption failed. */
	pointsRedeemed: number;
	/** Points whose redemption failed: their discount is in the total, the points are not spent. */
	pointsUnredeemed: number;
	customerPid: string | null;
	pointsDiscount: number;
	/** What the customer pays after every discount, before cash rounding: the VAT base. */
	total: number;
	taxAmount: number;
	earnedText: string;
	redeemedText: string;
	/** A loyalty step that failed after the order was recorded. */
	loyaltyError: string;
	account: { account_name: string; account_number: string } | null;
	szep: { issuer: string; authorisation: string } | null;
}

export interface PayDeps {
	getActiveShift(): Promise<CashRegisterShift | null>;
	chargeAccount(
		accountNumber: string,
		amount: number,
		pin: string | null,
		options: { channel: string; note: string }
	): Promise<unknown>;
	createOrder(order: CreateOrderRequest): Promise<Order>;
	earnPoints(orderId: number, total: number): Promise<EarnOutcome>;
	/** The pid of the customer the loyalty store holds now, or null. */
	loyaltyCustomerPid(): string | null;
	redeemPoints(points: number): Promise<unknown>;
	/** Empties the cart and the loyalty selection once the sale is recorded. */
	clearCart(): void;
	clearLoyalty(): void;
	alert(message: string): Promise<unknown>;
	goto(path: string): void;
	chime(method: string): void;
	syncInBackground(): void;
}

export type PayOutcome =
	| { kind: 'stopped' }
	| { kind: 'failed'; message: string }
	| { kind: 'completed'; sale: CompletedSale };

export const PAY_FAILED = 'A rendelés feldolgozása sikertelen. Kérjük, próbálja újra.';

export function errorText(error: unknown, fallback: string): string {
	if (typeof error === 'string' && error !== '') return error;
	if (error instanceof Error && error.message) return error.message;
	if (error && typeof error === 'object') {
		const message = (error as { message?: unknown }).message;
		if (typeof message === 'string' && message !== '') return message;
	}
	return fallback;
}

export function orderRequest(input: PayInput): CreateOrderRequest {
	return {
		customer_id: input.customerId ?? null,
		subtotal: input.discountedSubtotal,
		tax_amount: input.taxAmount,
		total: input.payable,
		payment_method: input.method,
		items: input.lines.map((line) => ({
			product_id: line.product_id,
			variant_id: line.variant_id,
			product_name: line.product_name,
			quantity: line.quantity,
			unit_price: line.unit_price,
			total_price: line.total_price
		}))
	};
}

/** A copy that owes nothing to the screen's state: the sale as it was paid. */
function frozen(input: PayInput): PayInput {
	return {
		...input,
		lines: input.lines.map((line) => ({ ...line })),
		account: input.account ? { ...input.account } : null
	};
}

async function running<T>(work: () => Promise<T>, idle: T): Promise<T> {
	if (get(paymentRunning)) return idle;
	paymentRunning.set(true);
	try {
		return await work();
	} finally {
		paymentRunning.set(false);
	}
}

/**
 * The pay steps, in order. The sale is paid from its own copy of the cart,
 * taken when the payment starts. Once `create_order` has answered, the sale
 * is recorded: the cart is emptied at once and the outcome is always the
 * completion screen, whatever the loyalty steps after it do.
 */
export function paySale(input: PayInput, deps: PayDeps): Promise<PayOutcome> {
	return running(() => payOnce(frozen(input), deps), { kind: 'stopped' });
}

async function payOnce(input: PayInput, deps: PayDeps): Promise<PayOutcome> {
	if (input.lines.length === 0) return { kind: 'stopped' };
	if (get(pendingCharge)) {
		await deps.alert(PENDING_BLOCKS_PAYMENT);
		return { kind: 'stopped' };
	}

	try {
		const active = await deps.getActiveShift();
		if (!active || active.status !== 'open') {
			await deps.alert(CLOSED_TILL_ALERT);
			deps.goto('/register');
			return { kind: 'stopped' };
		}
	} catch {
		// The order command itself refuses a sale without an open shift.
	}

	if (input.method === 'internal_account') {
		const problem = houseAccountProblem(input.account, input.payable);
		if (problem === 'unverified') {
			await deps.alert(
				'A belső számlát előbb érvényesíteni kell az ügyfél QR kódjával vagy számlaszámával!'
			);
			return { kind: 'stopped' };
		}
		if (problem === 'pin') {
			await deps.alert(
				'A belső számla terheléséhez a helyes biztonsági PIN kód megadása kötelező!'
			);
			return { kind: 'stopped' };
		}
		if (problem === 'credit') {
			await deps.alert(
				`Nincs elegendő fedezet a belső számlán! Elérhető keret: ${input.account?.available_credit}, Fizetendő: ${input.payable}`
			);
			return { kind: 'stopped' };
		}
	}

	if (input.method === 'internal_account' && input.account) {
		const charge: PendingCharge = {
			status: 'sending',
			accountNumber: input.account.account_number,
			accountName: input.account.account_name ?? '',
			amount: input.payable,
			since: new Date().toISOString(),
			input,
			error: ''
		};
		// Kept before the request leaves: a window that dies while it is out
		// must come back knowing a charge may have been taken.
		try {
			await keepPending(charge, true);
		} catch {
			await keepPending(null);
			await deps.alert(CHARGE_NOT_KEPT);
			return { kind: 'failed', message: CHARGE_NOT_KEPT };
		}
		try {
			const pin = input.accountPin?.trim() || null;
			await deps.chargeAccount(charge.accountNumber, input.payable, pin, {
				channel: 'pos',
				note: `POS vásárlás - ${input.lines.length} tétel`
			});
		} catch (error) {
			const message = errorText(error, PAY_FAILED);
			if (isAnswerLost(error)) {
				const lost: PendingCharge = { ...charge, status: 'unknown', error: message };
				await keepPending(lost);
				await deps.alert(`${message}\n\n${pendingChargeText(lost)}`);
				return { kind: 'failed', message };
			}
			// The back office answered no: nothing was taken.
			await keepPending(null);
			await deps.alert(message);
			return { kind: 'failed', message };
		}
		await keepPending({ ...charge, status: 'taken' });
	}

	return recordSale(input, deps, get(pendingCharge));
}

/**
 * Records the order of a house-account charge kept from an earlier attempt
 * (or from before a restart), from its own saved copy of the sale.
 */
export function recordPendingSale(deps: PayDeps): Promise<PayOutcome> {
	return running(async () => {
		const charge = get(pendingCharge);
		if (!charge) return { kind: 'stopped' } as PayOutcome;
		return recordSale(charge.input, deps, charge);
	}, { kind: 'stopped' });
}

async function recordSale(
	input: PayInput,
	deps: PayDeps,
	charge: PendingCharge | null
): Promise<PayOutcome> {
	let order: Order;
	try {
		order = await deps.createOrder(orderRequest(input));
	} catch (error) {
		let message = errorText(error, PAY_FAILED);
		if (charge) {
			await keepPending({ ...charge, error: message });
			message += `\n\nA belső számla ${formatHUF(charge.amount)} terhelése már megtörtént: a kassza nem terheli meg újra. Rögzítse a rendelést újra a mentett kosárral.`;
		}
		await deps.alert(message);
		if (!charge && typeof error === 'string' && error.includes('kassza zárva')) deps.goto('/register');
		return { kind: 'failed', message };
	}

	// Recorded: nothing on this screen may record or charge the same cart again.
	if (charge) await keepPending(null);
	const lines = input.lines.map((line) => ({ ...line }));
	deps.clearCart();

	const withCustomer = input.customerId !== null && input.customerId !== undefined;
	const points = withCustomer
		? Math.max(0, Math.min(Math.floor(input.pointsToRedeem), input.maxRedeemable))
		: 0;
	// The loyalty store books for whoever it holds now: only the sale's own customer.
	const loyaltyHolds =
		withCustomer && !!input.customerPid && deps.loyaltyCustomerPid() === input.customerPid;

	let earnedText = '';
	let redeemedText = '';
	let redeemed = 0;
	const problems: string[] = [];
	if (withCustomer) {
		if (!loyaltyHolds) {
			problems.push('A pontjóváírás nem történt meg: a vevő hűségfiókja nincs betöltve.');
		} else {
			const earned = await deps.earnPoints(Number(order.id), input.payable);
			if (!earned.ok) problems.push(`A pontjóváírás nem sikerült: ${earned.error}`);
			else if (earned.points > 0) earnedText = `+${earned.points} pont jóváírva`;
		}
		if (points > 0) {
			try {
				if (!loyaltyHolds) throw new Error('a vevő hűségfiókja nincs betöltve');
				await deps.redeemPoints(points);
				redeemed = points;
				redeemedText = `-${points} pont beváltva`;
			} catch (error) {
				problems.push(`A pontbeváltás nem sikerült: ${errorText(error, 'ismeretlen hiba')}`);
			}
		}
	}
	deps.clearLoyalty();

	deps.chime(input.method);
	deps.syncInBackground();

	return {
		kind: 'completed',
		sale: {
			order,
			lines,
			method: input.method,
			customerName: input.customerName,
			payable: input.payable,
			change: input.change,
			roundingDiff: input.method === 'cash' ? input.roundingDiff : 0,
			tierLabel: input.tierLabel,
			tierDiscountPercent: input.tierDiscountPercent,
			tierDiscountAmount: input.tierDiscountAmount,
			pointsRedeemed: redeemed,
			pointsUnredeemed: points - redeemed,
			customerPid: input.customerPid ?? null,
			// The discount is inside the recorded total, redeemed or not.
			pointsDiscount: input.pointsDiscount,
			total: input.total,
			taxAmount: input.taxAmount,
			earnedText,
			redeemedText,
			loyaltyError: problems.join('\n'),
			account:
				input.method === 'internal_account' && input.account
					? {
							account_name: input.account.account_name,
							account_number: input.account.account_number
						}
					: null,
			szep:
				input.method === 'szep_card'
					? { issuer: input.szepIssuer, authorisation: input.szepAuthorisation.trim() }
					: null
		}
	};
}

/**
 * Retries a redemption that failed after the order was recorded: the discount
 * is already in the total, so the points are owed to the sale.
 */
export async function retryRedemption(
	sale: CompletedSale,
	redeem: (customerPid: string, points: number) => Promise<unknown>
): Promise<CompletedSale> {
	if (!sale.customerPid || sale.pointsUnredeemed <= 0) return sale;
	const points = sale.pointsUnredeemed;
	await redeem(sale.customerPid, points);
	const rest = sale.loyaltyError
		.split('\n')
		.filter((line) => !line.startsWith('A pontbeváltás nem sikerült'))
		.join('\n');
	return {
		...sale,
		pointsRedeemed: sale.pointsRedeemed + points,
		pointsUnredeemed: 0,
		redeemedText: `-${sale.pointsRedeemed + points} pont beváltva`,
		loyaltyError: rest
	};
}
