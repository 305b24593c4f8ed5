import { writable } from 'svelte/store';
import { recordHospitalityPayment, type RecordHospitalityPaymentPayload } from '$lib/api';
import { errorText } from './bill';

// Two things a table's payment must not lose between the house account, the
// back office and the till's own database: a charge already taken from a house
// account, and a payment the back office took but the till could not record.
// Both are kept in browser storage too, so a restart of the window keeps them.

const CHARGES_KEY = 'pos_hospitality_charges';
const UNRECORDED_KEY = 'pos_hospitality_unrecorded';

function read<T>(key: string, fallback: T): T {
	try {
		const raw = typeof window !== 'undefined' ? window.localStorage.getItem(key) : null;
		return raw ? (JSON.parse(raw) as T) : fallback;
	} catch {
		return fallback;
	}
}

function write(key: string, value: unknown): void {
	try {
		window.localStorage.setItem(key, JSON.stringify(value));
	} catch {
		// Storage blocked: the memory copy still guards this session.
	}
}

// ---- house-account charges ----------------------------------------------------

/** One charge of one house account for one table order. */
export interface ChargeRef {
	orderId: number;
	account: string;
	amount: number;
}

const accountKey = (account: string) => account.trim().toUpperCase();

export const chargeKey = (c: ChargeRef) => `${c.orderId}:${accountKey(c.account)}:${c.amount}`;

let charges: Record<string, string> | null = null;
const chargeTable = () => (charges ??= read<Record<string, string>>(CHARGES_KEY, {}));

// Charges whose request has left and not yet answered. Marked before the
// request goes, so a second dialog or a second press cannot charge alongside.
const inFlight = new Set<string>();

export const CHARGE_RUNNING = 'Ennek a folyószámlának a terhelése már folyamatban van ennél az asztalnál. Várd meg a végét!';

/**
 * Charges the house account unless this very charge (order, account, amount)
 * already went through: telling the back office may have failed after the
 * charge, and the cashier's retry must not take the money twice. Another
 * account is another charge.
 */
export async function chargeOnce(ref: ChargeRef, charge: () => Promise<unknown>): Promise<boolean> {
	const key = chargeKey(ref);
	if (chargeTable()[key]) return false;
	if (inFlight.has(key)) throw new Error(CHARGE_RUNNING);
	inFlight.add(key);
	try {
		await charge();
		chargeTable()[key] = new Date().toISOString();
		write(CHARGES_KEY, chargeTable());
		return true;
	} finally {
		inFlight.delete(key);
	}
}

export function isCharged(ref: ChargeRef): boolean {
	return !!chargeTable()[chargeKey(ref)];
}

/** The back office took the payment this very charge stood for: it is settled. */
export function settleCharge(ref: ChargeRef): void {
	const table = chargeTable();
	const key = chargeKey(ref);
	if (!(key in table)) return;
	delete table[key];
	write(CHARGES_KEY, table);
}

// ---- payments not yet in the till's database ----------------------------------

export interface UnrecordedPayment {
	payload: RecordHospitalityPaymentPayload;
	error: string;
	since: string;
}

export const unrecordedPayments = writable<UnrecordedPayment[]>(read(UNRECORDED_KEY, []));

function setUnrecorded(list: UnrecordedPayment[]): void {
	unrecordedPayments.set(list);
	write(UNRECORDED_KEY, list);
}

let current: UnrecordedPayment[] = [];
unrecordedPayments.subscribe((v) => (current = v));


/**
 * Records a payment the back office has taken; a failure keeps it for a retry
 * and is thrown so the cashier sees it.
 */
export async function recordLocally(payload: RecordHospitalityPaymentPayload): Promise<void> {
	try {
		await recordHospitalityPayment(payload);
	} catch (e) {
		console.error('Hiba a vendéglátás tranzakció helyi rögzítésekor:', e);
		setUnrecorded([...current, { payload, error: errorText(e), since: new Date().toISOString() }]);
		throw e;
	}
}

let retrying: Promise<number> | null = null;

/** Tries every kept payment again, oldest first; answers how many are still missing. */
export function retryUnrecorded(): Promise<number> {
	retrying ??= (async () => {
		try {
			const tried = current;
			const left: UnrecordedPayment[] = [];
			for (const entry of tried) {
				try {
					await recordHospitalityPayment(entry.payload);
				} catch (e) {
					left.push({ ...entry, error: errorText(e) });
				}
			}
			// Payments kept while this ran wait for the next round.
			const added = current.filter((e) => !tried.includes(e));
			setUnrecorded([...left, ...added]);
			return left.length + added.length;
		} finally {
			retrying = null;
		}
	})();
	return retrying;
}

/** For tests: forget everything kept. */
export function resetLedger(): void {
	charges = {};
	inFlight.clear();
	write(CHARGES_KEY, {});
	setUnrecorded([]);
}
