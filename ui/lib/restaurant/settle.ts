import { get } from 'svelte/store';
import { getActiveShift, getTablePayments } from '$lib/api';
import {
	payOrder,
	payOrderItems,
	payOrderPartial,
	readTables,
	UnreadableAnswerError,
	type HospitalityOrderItem,
	type HospitalityTableEntry,
	type PaymentProgress
} from '$lib/services/hospitality';
import { isAnswerLost, verifyAccount } from '$lib/services/houseAccount';
import { shownDateTime } from '$lib/services/time';
import { errorText, money } from './bill';
import {
	beginSettling,
	endSettling,
	isQuiet,
	lateChargeText,
	markResent,
	markTaken,
	noteProblem,
	pendingPayments,
	quietUntilText,
	recordPayment,
	settleCharge,
	type BillRequest,
	type PendingPayment
} from './ledger';

// Settling a kept payment finishes what it started on both sides, or leaves
// both as they are: the bill paid at the back office and recorded once here.
// The back office is read first, and what it shows only rarely proves what
// happened: another till, a waiter taking items off or freeing the table can
// leave the same trace as this payment. So the till records by itself only
// what it knows (the back office answered), sends again only what surely did
// not land and can no longer land, and asks the cashier about the rest, with
// the bill as it stands and what to look for at the back office.

/** What settling did, in the cashier's words. */
export interface SettleOutcome {
	settled: boolean;
	text: string;
	/** No till shift is open: the cashier is led to open one. */
	openTill?: boolean;
	/** The back office may hold this payment twice: told to the cashier beside the outcome. */
	double?: string;
	/** The cashier read `double` already, in the question that recorded the payment. */
	doubleAsked?: boolean;
}

/** A question only the cashier can answer (what the back office shows); true goes ahead. */
export type Decide = (question: string, confirmLabel: string) => Promise<boolean>;

/** The bill of the payment's order as the back office shows it now. */
export type BillNow =
	| { kind: 'gone' }
	| { kind: 'open'; open: number; items: HospitalityOrderItem[] };

export function billNow(p: PendingPayment, tables: HospitalityTableEntry[]): BillNow {
	const entry = tables.find((t) => t.active_order?.id === p.orderId);
	if (!entry) return { kind: 'gone' };
	return { kind: 'open', open: Number(entry.active_order?.total_amount ?? 0) || 0, items: entry.active_items ?? [] };
}

/**
 * What settling may do with a payment whose answer never came:
 * - wait: the payment is not on the bill, and its last request may still land;
 * - resend: the bill is open exactly as before the payment, and the request can no longer land;
 * - ask-charge: the same, but whether the house account was charged is not known: the cashier looks first;
 * - cannot-resend: the same, but what was asked is not kept;
 * - resent-lost: the same, but it was sent again once already: it is never sent a third time, the cashier decides;
 * - not-there: the bill is open, this payment is not on it, and it changed otherwise: the cashier decides;
 * - ask-record: what the bill shows could be this payment, or another payment or change: the cashier decides.
 */
export type SettleStep = 'wait' | 'resend' | 'ask-charge' | 'cannot-resend' | 'resent-lost' | 'not-there' | 'ask-record';

export function settleStep(p: PendingPayment, bill: BillNow, now: number): SettleStep {
	// Closed or gone: this payment, another till's, items taken off or the table freed all end so.
	if (bill.kind === 'gone') return 'ask-record';
	const req = p.request;
	const chosen = req?.kind === 'items' ? bill.items.filter((i) => req.items.includes(i.id)) : [];
	const allChosen = req?.kind === 'items' && chosen.length === req.items.length;
	const chosenUnpaid = allChosen && chosen.every((i) => i.status !== 'paid' && i.status !== 'cancelled');
	const asItWas = p.openBefore !== undefined && bill.open === p.openBefore && (req?.kind !== 'items' || chosenUnpaid);
	if (!asItWas) {
		// A whole-bill payment closes the bill, and chosen items are paid all together or not at all,
		// so an open bill can show that these are not on it. An amount leaves no trace of its own.
		const mayBeOnIt = req?.kind === 'full' ? false : req?.kind === 'items' ? allChosen && chosen.every((i) => i.status === 'paid') : true;
		if (mayBeOnIt) return 'ask-record';
	}
	if (isQuiet(p, now)) return 'wait';
	if (!asItWas) return 'not-there';
	if (!req) return 'cannot-resend';
	// A back office that took neither copy yet may still take both: none goes a third time.
	if (p.resentAt) return 'resent-lost';
	if (p.method === 'internal_account' && !p.charged) return 'ask-charge';
	return 'resend';
}

/** Below this, two amounts of a bill differ by a cash drawer's rounding, not by a payment. */
const ROUNDING_FT = 5;

/**
 * How much more the bill lost since the payment started than this payment and
 * the till's own other payments of that order since then (`ownSince`) account
 * for: the back office may hold this payment twice (or another till paid, or
 * items were taken off). 0 when nothing more, or when the bill cannot show it:
 * closed or gone, a whole-bill payment, the owed amount at the start not known.
 */
export function takenBeyond(p: PendingPayment, bill: BillNow, ownSince = 0): number {
	const req = p.request;
	if (bill.kind !== 'open' || p.openBefore === undefined || !req || req.kind === 'full') return 0;
	const share = req.kind === 'partial' ? req.amount : p.amount;
	const beyond = p.openBefore - bill.open - share - ownSince;
	return beyond > ROUNDING_FT ? beyond : 0;
}

/**
 * What the till itself recorded of the payment's order since the bill it was
 * started from was read (this payment left out). A record the till cannot read
 * counts as none: the cashier is then told of a double that may be only the
 * till's own payment, in words that say it may be.
 */
async function ownPaymentsSince(p: PendingPayment): Promise<number> {
	const from = Date.parse(p.billReadAt ?? p.since);
	try {
		const records = await getTablePayments(p.orderId);
		return records
			.filter((r) => r.pid !== p.pid && Date.parse(r.paid_at) >= from)
			.reduce((sum, r) => sum + (Number(r.total) || 0), 0);
	} catch (e) {
		console.error('A kassza saját fizetései nem olvashatók:', e);
		return 0;
	}
}

function send(orderId: number, req: BillRequest): Promise<PaymentProgress | unknown> {
	if (req.kind === 'full')
		return payOrder(orderId, { payment_method: req.payment_method, service_charge: req.service_charge, notes: req.notes });
	if (req.kind === 'items')
		return payOrderItems(orderId, { items: req.items.map((item_id) => ({ item_id })), payment_method: req.payment_method });
	return payOrderPartial(orderId, { amount: req.amount, payment_method: req.payment_method });
}

const find = (pid: string) => get(pendingPayments).find((p) => p.pid === pid);

/** Records it here; the bill is paid at the back office by now. `done` says how that is known. */
async function record(p: PendingPayment, done: string): Promise<SettleOutcome> {
	try {
		await recordPayment(p.pid, p.since);
	} catch (e) {
		return { settled: false, text: `${done}${errorText(e)}` };
	}
	return { settled: true, text: `${done}A kassza rögzítette.` };
}

const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

const accountName = (p: PendingPayment) => (p.account ? `a(z) ${p.account}` : 'a vendég');

const METHOD_NAMES: Record<string, string> = {
	card: 'bankkártyás',
	cash: 'készpénzes',
	szep: 'SZÉP-kártyás',
	szep_card: 'SZÉP-kártyás',
	internal_account: 'belső számlás'
};

const until = quietUntilText;

/** The bill now, against what it owed when the payment started. */
export function billNowText(p: PendingPayment, bill: BillNow): string {
	if (bill.kind === 'gone') return 'A háttérirodában az asztal számlája már nincs nyitva (kifizették vagy lezárták)';
	const before = p.openBefore === undefined ? '' : ` (a fizetés indításakor ${money(p.openBefore)} volt)`;
	let items = '';
	const req = p.request;
	if (req?.kind === 'items') {
		const chosen = bill.items.filter((i) => req.items.includes(i.id));
		const paid = chosen.filter((i) => i.status === 'paid').length;
		const gone = req.items.length - chosen.length;
		const parts = [
			paid > 0 ? `${paid} kifizetve` : '',
			chosen.length - paid > 0 ? `${chosen.length - paid} nincs kifizetve` : '',
			gone > 0 ? `${gone} lekerült a számláról` : ''
		].filter(Boolean);
		items = `; az ezzel a fizetéssel fizetett ${req.items.length} tételből ${parts.join(', ')}`;
	}
	return `A háttérirodában az asztal számláján most ${money(bill.open)} a nyitott összeg${before}${items}`;
}

/** What the cashier looks for at the back office. */
function lookFor(p: PendingPayment): string {
	const method = METHOD_NAMES[p.method] ?? '';
	const payment = `Nézze meg a háttérirodában a #${p.orderId} rendelés (Asztal #${p.table}) fizetéseit: van-e köztük ${money(p.amount)} összegű ${method ? method + ' ' : ''}fizetés ${shownDateTime(p.since)} körül`;
	if (p.method !== 'internal_account' || p.charged) return payment + '.';
	return `${payment}, és ${accountName(p)} belső számla terheléseit: szerepel-e ott ${money(p.amount)} összegű terhelés.`;
}

const heading = (p: PendingPayment) =>
	`Asztal #${p.table}, ${money(p.amount)} (${METHOD_NAMES[p.method] ?? p.method} fizetés, indítva: ${shownDateTime(p.since)}).`;

/** Every request of the payment with its time: the first, and the one settling sent again. */
function requestsText(p: PendingPayment): string {
	if (!p.resentAt) return '';
	return (
		`A kassza ezt a fizetést ${shownDateTime(p.since)}-kor kérte a háttérirodától, és ${shownDateTime(p.resentAt)}-kor egyszer újra elküldte: ` +
		'a háttériroda mindkét kérést megkaphatta, vagy később is megkaphatja. A kassza többször nem küldi el. '
	);
}

/**
 * The cashier is told in plain words that the back office may hold this
 * payment twice: what the bill lost, what this payment was, and where it is put right.
 */
export function doubleText(p: PendingPayment, bill: BillNow, beyond: number, withRequests = true): string {
	const open = bill.kind === 'open' ? bill.open : 0;
	const sent = withRequests && p.resentAt
		? `A kassza ezt a fizetést kétszer küldte el (${shownDateTime(p.since)}-kor és ${shownDateTime(p.resentAt)}-kor). `
		: '';
	return (
		`Figyelem: lehet, hogy a háttériroda kétszer vette fel az Asztal #${p.table} ${money(p.amount)} összegű fizetését! ` +
		`A #${p.orderId} rendelés nyitott összege a fizetés indítása (${shownDateTime(p.since)}) óta ${money(p.openBefore ?? 0)}-ról ${money(open)}-ra csökkent, ` +
		`${money(beyond)}-tal többel, mint amennyit ez a fizetés és a kassza saját fizetései kiadnak. ${sent}` +
		'Ezt más kassza fizetése vagy egy törölt tétel is okozhatta. ' +
		`Nézze meg a háttérirodában a #${p.orderId} rendelés fizetéseit: ha ez a ${money(p.amount)} összegű fizetés kétszer szerepel, a többletet a háttérirodában kell rendezni. ` +
		'A kassza a saját nyilvántartásában egyszer rögzíti ezt a fizetést.'
	);
}

export function recordQuestion(p: PendingPayment, bill: BillNow, double = ''): string {
	const account = p.method === 'internal_account' && !p.charged;
	return (
		(double ? `${double} ` : '') +
		`${heading(p)} ${billNowText(p, bill)}. Ezt más fizetés vagy módosítás is okozhatta, ezért a kassza magától nem rögzíti. ` +
		`${requestsText(p)}${lookFor(p)} ` +
		(account
			? 'Ha a fizetés és a terhelés is szerepel, a kassza rögzíti (a háttérirodát nem kéri újra, a belső számlát nem terheli).'
			: 'Ha szerepel, a kassza rögzíti (a háttérirodát nem kéri újra).')
	);
}

/** The house account's available credit now, against what the cashier's check showed before the charge. */
export function creditText(p: PendingPayment, creditNow: number | null): string {
	const account = capital(accountName(p));
	if (creditNow === null) return `${account} belső számla keretét a kassza most nem tudta lekérdezni. `;
	const before = p.creditBefore === undefined ? '' : ` (a fizetés indításakor ${money(p.creditBefore)} volt)`;
	return `${account} belső számla elérhető kerete most ${money(creditNow)}${before}. `;
}

export function chargeQuestion(p: PendingPayment, bill: BillNow, credit = ''): string {
	const amount = money(p.amount);
	return (
		`${heading(p)} ${capital(accountName(p))} belső számla terhelésére nem érkezett válasz. ${billNowText(p, bill)}: ez a fizetés nincs rajta. ` +
		`Nézze meg a háttérirodában ${accountName(p)} belső számla terheléseit! ${credit}Ha ott szerepel ez a ${amount} összegű terhelés, ` +
		'a kassza most kifizeti vele az asztal számláját (újabb terhelés nélkül), és rögzíti. ' +
		`Ha nem szerepel, válassza a Mégse gombot, tegye félre ezt a fizetést, és fizettesse újra az asztalt. ${lateChargeText(p)}`
	);
}

/** The account's available credit as the back office shows it now; null when it cannot be read. */
async function creditNow(p: PendingPayment): Promise<number | null> {
	if (!p.account) return null;
	try {
		const credit = (await verifyAccount(p.account))?.available_credit;
		return typeof credit === 'number' && Number.isFinite(credit) ? credit : null;
	} catch {
		return null;
	}
}

/** The bill once more after a resend was answered; when the read fails, what the answer itself said of it. */
async function billAfter(p: PendingPayment, answer: unknown): Promise<BillNow> {
	const progress = answer && typeof answer === 'object' ? (answer as Partial<PaymentProgress>) : {};
	const told: BillNow | null =
		progress.order_closed === true
			? { kind: 'open', open: 0, items: [] }
			: typeof progress.remaining_amount === 'number'
				? { kind: 'open', open: progress.remaining_amount, items: [] }
				: null;
	try {
		const read = billNow(p, await readTables());
		if (read.kind === 'open' || !told) return read;
	} catch (e) {
		console.error('Az asztal számlája a fizetés után nem olvasható:', e);
	}
	return told ?? { kind: 'gone' };
}


const waitText = (p: PendingPayment, bill: BillNow) =>
	`${billNowText(p, bill)}: ez a fizetés nincs rajta. A háttériroda ${until(p)}-ig még megkaphatja a kassza korábbi kérését, ` +
	(p.resentAt
		? `ezért addig a kassza csak megnézi a számlát. A kassza ezt a fizetést egyszer már újra elküldte, és többször nem küldi el: ` +
			`${until(p)} után a rendezés megint csak megnézi a számlát, és a háttériroda adatai alapján Ön dönt.`
		: `ezért addig a kassza csak megnézi a számlát, és nem küld újra semmit. ${until(p)} után nyomja meg újra a rendezést.`);

/**
 * Settles one kept payment. One the back office took is recorded. One whose
 * answer never came is read at the back office first (see settleStep); an
 * answer that is not a list of tables counts as no answer. Whatever cannot be
 * known records, sends and charges nothing. Needs an open till shift, as a sale does.
 */
export async function settlePayment(pid: string, decide: Decide): Promise<SettleOutcome> {
	const p = find(pid);
	if (!p) return { settled: true, text: '' };
	if (!beginSettling(pid)) return { settled: false, text: 'Ennek a fizetésnek a rendezése már folyamatban van: várja meg a végét.' };
	try {
		return await settleClaimed(p, decide);
	} finally {
		endSettling(pid);
	}
}

async function settleClaimed(p: PendingPayment, decide: Decide): Promise<SettleOutcome> {
	const pid = p.pid;
	const nothing = 'A kassza nem küldött és nem rögzített semmit.';
	try {
		const shift = await getActiveShift();
		if (!shift || shift.status !== 'open')
			return {
				settled: false,
				openTill: true,
				text:
					`Asztal #${p.table} ${money(p.amount)} fizetése csak nyitott kasszában rendezhető, ahogy egy eladás is: a kassza most zárva van. ` +
					`Nyissa meg a kasszát, majd rendezze újra a fizetést. ${nothing}`
			};
	} catch (e) {
		return { settled: false, text: `A kassza nem tudta megnézni, hogy nyitva van-e: ${errorText(e)}. ${nothing}` };
	}
	if (p.status === 'taken') return record(p, '');

	let tables: HospitalityTableEntry[];
	try {
		tables = await readTables();
	} catch (e) {
		const reason = errorText(e);
		await noteProblem(pid, reason);
		const answer = e instanceof UnreadableAnswerError ? 'nem adott olvasható választ' : 'nem válaszol';
		return {
			settled: false,
			text:
				`A háttériroda most ${answer} (${reason}), ezért nem tudni, ki van-e fizetve az Asztal #${p.table} számlája. ` +
				'A kassza semmit nem rögzített és semmit nem terhelt. Próbálja újra, amikor a háttériroda elérhető.'
		};
	}

	const now = Date.now();
	const bill = billNow(p, tables);
	const step = settleStep(p, bill, now);
	const quiet = isQuiet(p, now);
	if (step === 'wait') return { settled: false, text: waitText(p, bill) };
	const account = p.method === 'internal_account' && !p.charged;
	if (step === 'ask-record') {
		const beyond = takenBeyond(p, bill, await ownPaymentsSince(p));
		// The question names the requests and their times itself.
		const double = beyond > 0 ? doubleText(p, bill, beyond, false) : '';
		if (!(await decide(recordQuestion(p, bill, double), 'Szerepel, rögzítés')))
			return {
				settled: false,
				text: quiet
					? `A kassza nem rögzített semmit. A háttériroda ${until(p)}-ig még megkaphatja a kassza korábbi kérését: ${until(p)} után rendezze újra.`
					: 'A kassza nem rögzített semmit. Ha a fizetés nem szerepel a háttérirodában, tegye félre, és fizettesse újra az asztalt.' +
						(account ? ` ${lateChargeText(p)}` : '')
			};
		const done = await record(p, `Asztal #${p.table} ${money(p.amount)} fizetése a háttérirodában szerepel. `);
		return double ? { ...done, double, doubleAsked: true } : done;
	}
	if (step === 'not-there') {
		return {
			settled: false,
			text:
				`${billNowText(p, bill)}: ez a fizetés nincs rajta, és a háttériroda már nem kaphatja meg a kassza korábbi kérését. ` +
				'Mivel a számla azóta változott, a kassza nem küldi újra. ' +
				(account
					? `Nézze meg ${accountName(p)} belső számla terheléseit a háttérirodában (ha ott szerepel ${money(p.amount)} terhelés, azt ott rendezze), ` +
						`tegye félre ezt a fizetést, és fizettesse újra az asztalt. ${lateChargeText(p)}`
					: 'Tegye félre ezt a fizetést, és fizettesse újra az asztalt.')
		};
	}
	if (step === 'cannot-resend')
		return {
			settled: false,
			text:
				`A háttérirodában az Asztal #${p.table} számlája még nyitott: ez a fizetés nem jutott el oda, és a kassza nem tudja újra elküldeni. ` +
				(p.method === 'internal_account'
					? `Nézze meg ${accountName(p)} belső számla terheléseit a háttérirodában, `
					: 'Nézze meg a háttérirodában, ') +
				'tegye félre ezt a fizetést, és fizettesse újra az asztalt.' +
				(account ? ` ${lateChargeText(p)}` : '')
		};
	if (step === 'resent-lost') {
		const credit = account ? creditText(p, await creditNow(p)) : '';
		return {
			settled: false,
			text:
				`${heading(p)} ${billNowText(p, bill)}: ez a fizetés most nincs rajta. ${requestsText(p)}` +
				`${lookFor(p)} ${credit}` +
				'Amíg a számla így áll, a kassza nem rögzít semmit. Ha a fizetés nem szerepel, tegye félre, és fizettesse újra az asztalt; ' +
				'ha a háttériroda valamelyik kérését később mégis végrehajtja, a többletet a háttérirodában kell rendezni (a félretett fizetés feljegyzése megőrzi mindkét kérés idejét).' +
				(account ? ` ${lateChargeText(p)}` : '')
		};
	}
	if (step === 'ask-charge') {
		const credit = creditText(p, await creditNow(p));
		if (!(await decide(chargeQuestion(p, bill, credit), 'Terhelés megtörtént, számla kifizetése')))
			return {
				settled: false,
				text:
					`A kassza nem fizette ki az asztal számláját és nem terhelt. Ha ${accountName(p)} belső számlát nem terhelték meg, tegye félre ezt a fizetést. ` +
					lateChargeText(p)
			};
	}

	// Open as it was, and the earlier request can no longer land: sent again once, written down first.
	const req = p.request!;
	try {
		await markResent(pid);
	} catch (e) {
		return { settled: false, text: `${errorText(e)} (A fizetés újraküldése nem indult el.)` };
	}
	const sent = find(pid) ?? p;
	let answer: unknown;
	try {
		answer = await send(p.orderId, req);
	} catch (e) {
		const reason = errorText(e);
		await noteProblem(pid, reason);
		return {
			settled: false,
			text: isAnswerLost(e)
				? `Az asztal számlájának újra elküldött kifizetésére sem érkezett válasz a háttérirodától (${reason}). ` +
					`A háttériroda mindkét kérést megkaphatja (${shownDateTime(p.since)}-kor és ${shownDateTime(sent.resentAt)}-kor küldve), ezért a kassza ezt a fizetést többször nem küldi el. ` +
					`${until(sent)}-ig a rendezés csak megnézi a számlát; utána a háttériroda adatai alapján Ön dönt: rögzíti, vagy félreteszi.`
				: `A háttériroda nem fogadta el az asztal számlájának kifizetését: ${reason}. A kassza nem rögzített semmit, és ezt a fizetést többször nem küldi el: ` +
					'nézze meg a háttérirodában, tegye félre, és fizettesse újra az asztalt.'
		};
	}
	await markTaken(pid, p.since);
	if (p.method === 'internal_account' && p.account) settleCharge({ orderId: p.orderId, account: p.account, amount: p.amount });
	// Both copies may have landed (the first one late): the bill shows it, read once more.
	const after = await billAfter(sent, answer);
	const beyond = takenBeyond(sent, after, await ownPaymentsSince(sent));
	const done = await record(p, `Az Asztal #${p.table} számláját a kassza kifizette a háttérirodában. `);
	return beyond > 0 ? { ...done, double: doubleText(sent, after, beyond) } : done;
}
