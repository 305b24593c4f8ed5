/**
 * The payment step of a sale, apart from its screen: the cash entry rules, the
 * pay button's rules and the pay steps themselves, with every outside call
 * handed in so the order of the steps can be tested on its own.
 */
import { cart, type CartItem } from '$lib/stores/cart';
import type { HouseAccountVerification } from '$lib/services/houseAccount';
import type { CashRegisterShift, CreateOrderRequest, Order } from '$lib/api';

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

/** The received amount: 0 for an empty field or one that holds no number. */
export function parseReceived(text: string): number {
	const trimmed = text.trim();
	if (trimmed === '') return 0;
	const value = Number(trimmed);
	return Number.isFinite(value) ? value : 0;
}

const isBlankOrZero = (text: string) => {
	const t = text.trim();
	return t === '' || t === '0';
};

export function pressDigit(text: string, digit: string): string {
	if (isBlankOrZero(text)) return digit;
	return text.length < 9 ? text + digit : text;
}

export function pressDoubleZero(text: string): string {
	if (isBlankOrZero(text) || text.length >= 8) return text;
	return text + '00';
}

export function pressBackspace(text: string): string {
	return text.length > 1 ? text.slice(0, -1) : '0';
}

export type BanknoteMode = 'add' | 'set';

export function pressBanknote(text: string, value: number, mode: BanknoteMode): string {
	if (mode === 'set') return String(value);
	const received = parseReceived(text);
	return String(received === 0 ? value : received + value);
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

// ---- a house-account charge remembered across a failed recording --------------

export interface RememberedCharge {
	accountNumber: string;
	amount: number;
}

/**
 * A charge the back office took for the cart now at the till. When recording
 * the order fails after it, paying again must not charge the guest twice.
 * It is forgotten once the order is recorded or the cart is emptied.
 */
let rememberedCharge: RememberedCharge | null = null;

export const chargeMemory = {
	current: (): RememberedCharge | null => rememberedCharge,
	remember: (charge: RememberedCharge) => {
		rememberedCharge = { ...charge };
	},
	forget: () => {
		rememberedCharge = null;
	},
	covers: (accountNumber: string, amount: number) =>
		rememberedCharge !== null &&
		rememberedCharge.accountNumber === accountNumber &&
		rememberedCharge.amount === amount
};

// An emptied cart, on any screen, ends the sale the charge belonged to.
cart.subscribe((state) => {
	if (state.items.length === 0) rememberedCharge = null;
});

// ---- paying --------------------------------------------------------------------

export interface PayInput {
	method: PaymentMethod;
	lines: CartItem[];
	customerId: number | null;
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
	pointsRedeemed: number;
	pointsDiscount: number;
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
	earnPoints(orderId: number, total: number): Promise<void>;
	lastPointsEarned(): number;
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

/**
 * The pay steps, in order. Once `create_order` has answered, the sale is
 * recorded: the cart is emptied at once and the outcome is always the
 * completion screen, whatever the loyalty steps after it do.
 */
export async function paySale(input: PayInput, deps: PayDeps): Promise<PayOutcome> {
	if (input.lines.length === 0) return { kind: 'stopped' };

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

	const withCustomer = input.customerId !== null && input.customerId !== undefined;
	const points = withCustomer
		? Math.max(0, Math.min(Math.floor(input.pointsToRedeem), input.maxRedeemable))
		: 0;

	let charged = false;
	let order: Order;
	try {
		if (input.method === 'internal_account' && input.account) {
			const accountNumber = input.account.account_number;
			if (!chargeMemory.covers(accountNumber, input.payable)) {
				const pin = input.accountPin?.trim() || null;
				await deps.chargeAccount(accountNumber, input.payable, pin, {
					channel: 'pos',
					note: `POS vásárlás - ${input.lines.length} tétel`
				});
				chargeMemory.remember({ accountNumber, amount: input.payable });
			}
			charged = true;
		}
		order = await deps.createOrder(orderRequest(input));
	} catch (error) {
		let message = errorText(error, PAY_FAILED);
		if (charged) {
			message +=
				'\n\nA belső számla terhelése már megtörtént: az újabb fizetés nem terheli meg újra.';
		}
		await deps.alert(message);
		if (typeof error === 'string' && error.includes('kassza zárva')) deps.goto('/register');
		return { kind: 'failed', message };
	}

	// Recorded: nothing on this screen may record the same cart again.
	chargeMemory.forget();
	const lines = input.lines.map((line) => ({ ...line }));
	deps.clearCart();

	let earnedText = '';
	let redeemedText = '';
	let loyaltyError = '';
	if (withCustomer) {
		try {
			await deps.earnPoints(Number(order.id), input.payable);
			const earned = deps.lastPointsEarned();
			if (earned > 0) earnedText = `+${earned} pont jóváírva`;
		} catch (error) {
			loyaltyError = `A pontjóváírás nem sikerült: ${errorText(error, 'ismeretlen hiba')}`;
		}
		if (points > 0) {
			try {
				await deps.redeemPoints(points);
				redeemedText = `-${points} pont beváltva`;
			} catch (error) {
				const text = `A pontbeváltás nem sikerült: ${errorText(error, 'ismeretlen hiba')}`;
				loyaltyError = loyaltyError ? `${loyaltyError}\n${text}` : text;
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
			pointsRedeemed: points,
			// The discount is inside the recorded total, redeemed or not.
			pointsDiscount: input.pointsDiscount,
			earnedText,
			redeemedText,
			loyaltyError,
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
