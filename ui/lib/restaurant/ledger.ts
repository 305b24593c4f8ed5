import { writable } from 'svelte/store';
import { recordHospitalityPayment, type RecordHospitalityPaymentPayload } from '$lib/api';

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

export const chargeKey = (orderId: number, amount: number) => `${orderId}:${amount}`;

let charges: Record<string, string> | null = null;
const chargeTable = () => (charges ??= read<Record<string, string>>(CHARGES_KEY, {}));

/**
 * Charges the house account unless a charge of this amount for this table
 * order already went through: telling the back office may have failed after
 * the charge, and the cashier's retry must not take the money twice.
 */
export async function chargeOnce(orderId: number, amount: number, charge: () => Promise<unknown>): Promise<boolean> {
	const key = chargeKey(orderId, amount);
	if (chargeTable()[key]) return false;
	await charge();
	chargeTable()[key] = new Date().toISOString();
	write(CHARGES_KEY, chargeTable());
	return true;
}

export function isCharged(orderId: number, amount: number): boolean {
	return !!chargeTable()[chargeKey(orderId, amount)];
}

/** The back office took the payment: the charge it stood for is settled. */
export function settleCharge(orderId: number, amount: number): void {
	const table = chargeTable();
	if (!(chargeKey(orderId, amount) in table)) return;
	delete table[chargeKey(orderId, amount)];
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

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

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
	write(CHARGES_KEY, {});
	setUnrecorded([]);
}
