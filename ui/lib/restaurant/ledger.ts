import { writable } from 'svelte/store';
import { recordHospitalityPayment, saveSetting, type RecordHospitalityPaymentPayload } from '$lib/api';
import { keptList } from '$lib/services/keptList';
import { shownDateTime, timeOfDay } from '$lib/services/time';
import { errorText, money } from './bill';

// Two things a table's payment must not lose between the house account, the
// back office and the till's own database: a charge already taken from a house
// account, and a payment from before its first request until the till's own
// record of it is written (kept in the till's database).

const CHARGES_KEY = 'pos_hospitality_charges';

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

// ---- payments kept in the till's database until they are recorded ------------

/**
 * A table's payment from the moment before its first request leaves until the
 * till's own record of it is stored:
 * - sending: a request is out (a restart finds it as unknown);
 * - taken: the back office took the money; the record is still to be written;
 * - unknown: an answer was lost; the money may have been taken.
 * It lives in the till's database, committed before the request goes, so a
 * program that dies at any moment comes back knowing of it. Its record carries
 * its own pid: written twice, it is stored once.
 */
export interface PendingPayment {
	pid: string;
	status: 'sending' | 'taken' | 'unknown';
	orderId: number;
	table: string;
	method: string;
	amount: number;
	since: string;
	/** When its last request left (a resend, or the bill's payment after the charge); absent: at `since`. */
	sentAt?: string;
	/**
	 * When settling sent its request again. A payment is sent again at most
	 * once: a back office that takes requests late could take every copy.
	 */
	resentAt?: string;
	payload: RecordHospitalityPaymentPayload;
	/** The last failure: of a request (unknown) or of the record (taken). */
	error: string;
	/** What the back office was asked: settling sends it again when the bill is still open there. */
	request?: BillRequest;
	/** What the bill still owed when the payment started: the back office's later state is read against it. */
	openBefore?: number;
	/** When the bill that `openBefore` comes from was read at the back office: the till's own payments since then count against it. */
	billReadAt?: string;
	/** The house account charged for it. */
	account?: string;
	/** The house account's charge was answered: that money is taken, only the bill may be open. */
	charged?: boolean;
	/** The house account's available credit as the back office showed it before the charge (the cashier's check). */
	creditBefore?: number;
}

/** The payment request of a table's bill, as sent to the back office. */
export type BillRequest =
	| { kind: 'full'; payment_method: string; service_charge: number; notes?: string }
	| { kind: 'items'; payment_method: string; items: number[] }
	| { kind: 'partial'; payment_method: string; amount: number };

const PENDING_KEY = 'pos_hospitality_pending';

export const pendingPayments = writable<PendingPayment[]>([]);

let current: PendingPayment[] = [];
pendingPayments.subscribe((v) => (current = v));

// The database's list is read before anything is written to it, and a text
// there that cannot be read is set aside first (see keptList).
const stored = keptList<PendingPayment>({
	key: PENDING_KEY,
	parse: parsePending,
	// A payment started in this window meanwhile is known better here than there.
	merge: (kept) => pendingPayments.set([...kept.filter((k) => !current.some((p) => p.pid === k.pid)), ...current]),
	serialize: () => JSON.stringify(current),
	lost:
		'A kassza nem tudta beolvasni a korábbi függő éttermi fizetéseket: lehet, hogy köztük olyan is van, amelyet a háttériroda már elfogadott. ' +
		'Ellenőrizze a háttérirodában az asztalok legutóbbi fizetéseit, mielőtt újra fizettetne!'
});

function persist(): Promise<void> {
	return stored.save();
}

function persistQuietly(what: string): Promise<void> {
	return persist().catch((e) => console.error(`${what}:`, e));
}

/** The payment could not be written down first, so nothing was sent. */
export const PAYMENT_NOT_KEPT =
	'A kassza nem tudta elmenteni a fizetés adatait, ezért a fizetést nem indította el: pénz nem mozdult. ' +
	'Ellenőrizze, hogy van-e szabad hely a kassza adatmappájában, és hogy más program nem használja-e az adatbázist, majd próbálja újra.';

/**
 * Keeps a payment before its first request leaves. Rejects with
 * PAYMENT_NOT_KEPT when the database did not commit it: then no request may go.
 */
export async function keepPayment(payment: PendingPayment): Promise<void> {
	pendingPayments.set([...current, payment]);
	try {
		await persist();
	} catch (e) {
		console.error('A függő fizetés nem menthető a kassza adatbázisába:', e);
		pendingPayments.set(current.filter((p) => p.pid !== payment.pid));
		await persistQuietly('A függő fizetés nem menthető a kassza adatbázisába');
		throw new Error(PAYMENT_NOT_KEPT);
	}
}

function update(pid: string, patch: Partial<PendingPayment>): Promise<void> {
	pendingPayments.set(current.map((p) => (p.pid === pid ? { ...p, ...patch } : p)));
	// Not written: the database still holds the earlier state, which a restart reads as not known.
	return persistQuietly('A függő fizetés állapota nem menthető');
}

/** The back office took the money at `paidAt`: only the till's own record is missing. */
export function markTaken(pid: string, paidAt: string): Promise<void> {
	const payment = current.find((p) => p.pid === pid);
	if (!payment) return Promise.resolve();
	return update(pid, { status: 'taken', error: '', payload: { ...payment.payload, paid_at: paidAt } });
}

/** No answer came: the money may have been taken. */
export const markUnknown = (pid: string, error: string) => update(pid, { status: 'unknown', error });

/** The house account's charge for it was answered: the money is taken, and the bill's payment leaves now. */
export const markCharged = (pid: string) => update(pid, { charged: true, sentAt: new Date().toISOString() });

// ---- the quiet time after a request --------------------------------------------

/**
 * How long a request whose answer was lost may still reach the back office
 * and be carried out there (a slow link, a back office that holds it). Until
 * then nothing of the payment is sent again: both would be taken.
 */
export const QUIET_MS = 2 * 60 * 1000;

/** Until when (ms) the back office may still take the payment's last request; 0 when that time is not known. */
export function quietUntil(p: PendingPayment): number {
	const sent = Date.parse(p.sentAt ?? p.since);
	return Number.isNaN(sent) ? 0 : sent + QUIET_MS;
}

/** The end of the quiet time as the shop's clock shows it ("HH:MM:SS"). */
export const quietUntilText = (p: PendingPayment) => timeOfDay(new Date(quietUntil(p)));

/** A kept payment whose last request may still land: taken ones have landed. */
export const isQuiet = (p: PendingPayment, now: number = Date.now()) => p.status !== 'taken' && now < quietUntil(p);

/**
 * A resend is written down with its time before it leaves, so the quiet time
 * starts again from it and no second resend can follow it, whatever becomes of
 * it (a program that dies while it is out included). Rejects when the database
 * did not commit it, or when the payment was sent again already: then the
 * request may not go.
 */
export async function markResent(pid: string): Promise<void> {
	const before = current.find((p) => p.pid === pid);
	if (!before) throw new Error(PAYMENT_NOT_KEPT);
	if (before.resentAt) throw new Error(ALREADY_RESENT);
	const at = new Date().toISOString();
	pendingPayments.set(current.map((p) => (p.pid === pid ? { ...p, sentAt: at, resentAt: at } : p)));
	try {
		await persist();
	} catch (e) {
		console.error('Az újraküldés ideje nem menthető a kassza adatbázisába:', e);
		pendingPayments.set(current.map((p) => (p.pid === pid ? before : p)));
		throw new Error(PAYMENT_NOT_KEPT);
	}
}

export const ALREADY_RESENT =
	'A kassza ezt a fizetést egyszer már újra elküldte a háttérirodának, ezért többször nem küldi el.';

// ---- settling in progress --------------------------------------------------------

/**
 * The kept payments being settled now, by pid. It belongs to the payment, not
 * to a screen: a panel shown again meanwhile shows it under way and cannot
 * start a second settling beside it.
 */
export const settling = writable<string[]>([]);
let settlingNow: string[] = [];
settling.subscribe((v) => (settlingNow = v));

/** Claims the payment for one settling; false when one is already under way. */
export function beginSettling(pid: string): boolean {
	if (settlingNow.includes(pid)) return false;
	settling.set([...settlingNow, pid]);
	return true;
}

export const endSettling = (pid: string) => settling.set(settlingNow.filter((s) => s !== pid));

/**
 * What the last settling of each kept payment came to, in the cashier's words
 * (by pid), and the last one that settled a payment. They belong to the
 * payments, not to a screen: a settling that ends after the cashier left the
 * restaurant is read when the screen is shown again.
 */
export interface SettleNews {
	problems: Record<string, string>;
	done: string;
	/** A settled payment the back office may hold twice: told until the next settling. */
	warning: string;
}

export const settleNews = writable<SettleNews>({ problems: {}, done: '', warning: '' });

/** A new settling of `pid` starts: what earlier ones said of it, and the last outcome line, no longer hold. */
export function clearNews(pid: string): void {
	settleNews.update(({ problems: { [pid]: _earlier, ...others } }) => ({ problems: others, done: '', warning: '' }));
}

export function tellProblem(pid: string, text: string): void {
	settleNews.update((n) => ({ ...n, problems: { ...n.problems, [pid]: text } }));
}

export function tellDone(text: string, warning = ''): void {
	settleNews.update((n) => ({ ...n, done: text, warning }));
}

/** Why the last attempt to settle it failed; its status stays what it was. */
export const noteProblem = (pid: string, error: string) => update(pid, { error });

/** Nothing was taken (a refusal), or the cashier settled it with the back office. */
export function forgetPayment(pid: string): Promise<void> {
	pendingPayments.set(current.filter((p) => p.pid !== pid));
	return persistQuietly('A függő fizetés törlése nem menthető');
}

/** The record command refused the kept record itself: sent again it is refused again. */
const RECORD_UNREADABLE =
	'A kassza nem tudja rögzíteni ezt a fizetést, mert a megőrzött adatai hiányosak vagy hibásak, így újrapróbálva sem fog sikerülni. ' +
	'Nézze meg a háttérirodában, mi történt az asztal számlájával, majd tegye félre ezt a tételt.';

/** The record's failure in the cashier's words; the command's own text goes to the console. */
export function recordFailureText(e: unknown): string {
	const text = errorText(e);
	return /^invalid args\b/.test(text) ? RECORD_UNREADABLE : text;
}

/**
 * Writes the till's record of a kept payment and then forgets it. A failure
 * keeps it, with its own status, for a retry and is thrown in the cashier's
 * words. `paidAt` is when the money moved, for a record that has no time of its own.
 */
export async function recordPayment(pid: string, paidAt?: string): Promise<void> {
	const payment = current.find((p) => p.pid === pid);
	if (!payment) return;
	const payload = { ...payment.payload, pid: payment.pid };
	if (paidAt && !payload.paid_at) payload.paid_at = paidAt;
	try {
		await recordHospitalityPayment(payload);
	} catch (e) {
		console.error('Hiba a vendéglátás tranzakció helyi rögzítésekor:', e);
		const reason = recordFailureText(e);
		await noteProblem(pid, reason);
		throw new Error(reason);
	}
	await forgetPayment(pid);
}

const SET_ASIDE_PREFIX = 'pos_hospitality_set_aside:';

/** Where a payment set aside is written down, by its pid. */
export const setAsideKey = (pid: string) => SET_ASIDE_PREFIX + pid;

/**
 * The cashier set a kept payment aside: it is written down in the till's
 * database first (what it was, what the back office may hold, when), then
 * forgotten. A note that cannot be written keeps the payment.
 */
export async function setAsidePayment(pid: string): Promise<void> {
	const payment = current.find((p) => p.pid === pid);
	if (!payment) return;
	// Every request of it with its time, so that one the back office carries out late can be matched and reversed there.
	const requests = [payment.since, ...(payment.resentAt ? [payment.resentAt] : [])];
	const note = { ...payment, requests, setAsideAt: new Date().toISOString(), backOffice: backOfficeMayHold(payment) };
	console.warn('Függő éttermi fizetés félretéve:', note);
	await saveSetting(setAsideKey(pid), JSON.stringify(note));
	await forgetPayment(pid);
}

/** What the back office may hold of this payment, in plain words. */
export function backOfficeMayHold(p: PendingPayment): string {
	const amount = money(p.amount);
	const account = p.method === 'internal_account' ? (p.account ? `a(z) ${p.account} belső számla` : 'a vendég belső számlája') : '';
	if (p.status === 'taken') {
		return (
			`A háttériroda elfogadta: ott az asztal számlája ezzel ki van fizetve` +
			(account ? `, és ${account} ${amount} összeggel meg van terhelve.` : '.')
		);
	}
	if (account && p.charged)
		return `${capital(account)} ${amount} összeggel meg van terhelve; az asztal számlája a háttérirodában lehet, hogy ki van fizetve, lehet, hogy nincs.`;
	return (
		`Nem tudni, mi történt: a háttérirodában az asztal számlája lehet, hogy ki van fizetve` +
		(account ? `, és ${account} lehet, hogy meg van terhelve ${amount} összeggel. ${lateChargeText(p)}` : '.')
	);
}

/**
 * A house-account charge whose answer never came may still be carried out by
 * the back office, long after: what the cashier does if it shows up then.
 */
export function lateChargeText(p: PendingPayment): string {
	const account = p.account ? `a(z) ${p.account} belső számla` : 'a vendég belső számlája';
	return (
		`A háttériroda a kassza ${shownDateTime(p.since)}-kor küldött terhelési kérését később is végrehajthatja: ` +
		`ha ${account} terhelései között később megjelenik ez a ${money(p.amount)} összegű terhelés (#${p.orderId} rendelés, Asztal #${p.table}), ` +
		'azt a háttérirodában kell visszavonni. A félretett fizetés feljegyzése megőrzi a számlát, az összeget és az időpontot.'
	);
}

const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** The question before a kept payment is set aside: the table, the amount and what the back office may hold. */
export function setAsideQuestion(p: PendingPayment): string {
	return (
		`Félreteszi az Asztal #${p.table} ${money(p.amount)} összegű fizetését? ${backOfficeMayHold(p)} ` +
		'Félretéve a kassza nem rögzíti és nem is rendezi: a műszak összesítője nem számolja. ' +
		'Csak akkor tegye félre, ha a háttérirodában megnézte, és ott rendezte.'
	);
}

let retrying: Promise<number> | null = null;

/** Writes every payment the back office took, oldest first; answers how many are still missing. */
export function retryUnrecorded(): Promise<number> {
	retrying ??= (async () => {
		try {
			for (const payment of current.filter((p) => p.status === 'taken')) {
				try {
					await recordPayment(payment.pid);
				} catch {
					// Kept with its error for the next round.
				}
			}
			return current.filter((p) => p.status === 'taken').length;
		} finally {
			retrying = null;
		}
	})();
	return retrying;
}

function parsePending(entry: unknown): PendingPayment | null {
	const p = entry as Partial<PendingPayment> | null;
	if (!p || typeof p !== 'object' || typeof p.pid !== 'string' || p.pid === '' || !p.payload || typeof p.payload !== 'object')
		return null;
	// The program ended while a request was out: nobody knows its answer.
	return (p.status === 'sending' ? { ...p, status: 'unknown' } : p) as PendingPayment;
}

/**
 * At start: the payments kept before the program ended. Those the back office
 * took are written down at once; the back office is never asked again.
 */
export async function loadPendingPayments(): Promise<void> {
	try {
		await stored.load();
	} catch (e) {
		// Read again before the next payment is kept; until then nothing is written over the list.
		console.error('A függő éttermi fizetések nem olvashatók:', e);
		return;
	}
	if (current.some((p) => p.status === 'taken')) await retryUnrecorded();
}

export const UNKNOWN_BLOCKS_PAYMENT =
	'Ennél az asztalnál egy korábbi fizetés kimenetele nem ismert: előbb rendezze vagy tegye félre a fenti figyelmeztetésnél.';

/** Why the bill of a kept payment cannot be paid now, and from when its entry can be settled or set aside. */
export function unknownBlocksPayment(p: PendingPayment, now: number = Date.now()): string {
	if (!isQuiet(p, now)) return UNKNOWN_BLOCKS_PAYMENT;
	const until = quietUntilText(p);
	return (
		`Ennél az asztalnál egy korábbi fizetés (${money(p.amount)}) kimenetele nem ismert, és a háttériroda ${until}-ig még megkaphatja a kassza kérését: ` +
		`addig ne fizettesse újra. ${until} után rendezze vagy tegye félre a fenti figyelmeztetésnél.`
	);
}

/** A payment kept for the cashier, in plain words. */
export function pendingPaymentText(p: PendingPayment): string {
	const amount = money(p.amount);
	if (p.status === 'taken') {
		return `Asztal #${p.table} ${amount} fizetését a háttériroda elfogadta, de a kassza még nem rögzítette. A kassza nem kéri újra a fizetést: rögzítse a kassza nyilvántartásában.`;
	}
	const who = p.account ? `A(z) ${p.account} belső számla` : 'A belső számla';
	const account =
		p.method !== 'internal_account'
			? ''
			: p.charged
				? ` ${who} terhelése megtörtént.`
				: ` ${who} terhelése is lehet, hogy megtörtént.`;
	if (p.resentAt)
		return (
			`Asztal #${p.table} ${amount} fizetésére nem érkezett válasz a háttérirodától, lehet, hogy megtörtént.${account} ` +
			`A kassza ${timeOfDay(new Date(p.resentAt))}-kor egyszer már újra elküldte, és többször nem küldi el. Ne fizettesse újra! ` +
			'A rendezés csak megnézi az asztal számláját a háttérirodában; a többiről Ön dönt, a háttériroda adatai alapján.'
		);
	return (
		`Asztal #${p.table} ${amount} fizetésére nem érkezett válasz a háttérirodától, lehet, hogy megtörtént.${account} ` +
		'Ne fizettesse újra! A rendezés megnézi az asztal számláját a háttérirodában: ha az még úgy nyitott, ahogy a fizetés előtt volt, ' +
		'a kassza egyszer újra elküldi a fizetést és rögzíti; minden másról Ön dönt, a háttériroda adatai alapján.'
	);
}

/** For tests: forget everything kept. */
export function resetLedger(): void {
	charges = {};
	inFlight.clear();
	write(CHARGES_KEY, {});
	pendingPayments.set([]);
	settling.set([]);
	settleNews.set({ problems: {}, done: '', warning: '' });
	stored.reset();
}
