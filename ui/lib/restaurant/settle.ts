import { get } from 'svelte/store';
import {
	fetchTables,
	payOrder,
	payOrderItems,
	payOrderPartial,
	type HospitalityTableEntry
} from '$lib/services/hospitality';
import { isAnswerLost } from '$lib/services/houseAccount';
import { errorText, money } from './bill';
import {
	markTaken,
	noteProblem,
	pendingPayments,
	recordPayment,
	settleCharge,
	type BillRequest,
	type PendingPayment
} from './ledger';

// Settling a kept payment finishes what it started on both sides, or leaves
// both as they are: the bill paid at the back office and recorded once here.
// The back office is asked first; the house account is never charged again.

/** What settling did, in the cashier's words. */
export interface SettleOutcome {
	settled: boolean;
	text: string;
}

/** A question only the cashier can answer (what the back office shows); true goes ahead. */
export type Decide = (question: string, confirmLabel: string) => Promise<boolean>;

type BillState =
	| { kind: 'paid' }
	| { kind: 'open' }
	/** Neither as it was nor as this payment would have left it: `open` is what it owes now, null when closed. */
	| { kind: 'changed'; open: number | null };

/** The back office's bill as it stands now, read against what this payment would have done to it. */
export function billState(p: PendingPayment, tables: HospitalityTableEntry[]): BillState {
	const entry = tables.find((t) => t.active_order?.id === p.orderId);
	const req = p.request;
	if (!entry) {
		// Closed. A part payment that would not have closed it cannot have been what closed it.
		if (req?.kind === 'partial' && p.openBefore !== undefined && req.amount < p.openBefore)
			return { kind: 'changed', open: null };
		return { kind: 'paid' };
	}
	const open = Number(entry.active_order?.total_amount);
	const unchanged = p.openBefore !== undefined && open === p.openBefore;
	if (req?.kind === 'items') {
		const chosen = (entry.active_items ?? []).filter((i) => req.items.includes(i.id));
		const paid = chosen.filter((i) => i.status === 'paid').length;
		if (chosen.length === req.items.length && paid === chosen.length) return { kind: 'paid' };
		if (unchanged && paid === 0) return { kind: 'open' };
		return { kind: 'changed', open };
	}
	if (req?.kind === 'partial' && p.openBefore !== undefined && open === p.openBefore - req.amount) return { kind: 'paid' };
	if (unchanged) return { kind: 'open' };
	return { kind: 'changed', open };
}

function send(orderId: number, req: BillRequest): Promise<unknown> {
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

const accountName = (p: PendingPayment) => (p.account ? `a(z) ${p.account}` : 'a vendég');

export function chargeQuestion(p: PendingPayment): string {
	const amount = money(p.amount);
	return (
		`Asztal #${p.table}, ${amount}: ${accountName(p)} belső számla terhelésére nem érkezett válasz, ` +
		'az asztal számlája pedig a háttérirodában még nyitott. ' +
		`Nézze meg a háttérirodában ${accountName(p)} belső számla terheléseit! Ha ott szerepel ez a ${amount} összegű terhelés, ` +
		'a kassza most kifizeti vele az asztal számláját (újabb terhelés nélkül), és rögzíti. ' +
		'Ha nem szerepel, válassza a Mégse gombot, tegye félre ezt a fizetést, és fizettesse újra az asztalt.'
	);
}

export function changedQuestion(p: PendingPayment, open: number | null): string {
	const amount = money(p.amount);
	const now = open === null ? 'azóta lezárták' : `most ${money(open)} a nyitott összeg`;
	const before = p.openBefore === undefined ? '' : ` (a fizetés indításakor ${money(p.openBefore)} volt)`;
	return (
		`Asztal #${p.table}: a háttérirodában az asztal számláján ${now}${before}, ezért a kassza nem tudja eldönteni, ` +
		`hogy ez a ${amount} összegű fizetés megtörtént-e. Nézze meg a háttérirodában az asztal fizetéseit! ` +
		'Ha ott szerepel ez a fizetés, a kassza rögzíti (a háttérirodát nem kéri újra). ' +
		'Ha nem szerepel, válassza a Mégse gombot, és tegye félre ezt a fizetést.'
	);
}

/**
 * Settles one kept payment. A payment the back office took is recorded. One
 * whose answer never came is looked up at the back office first: a bill paid
 * there is recorded here; a bill still open as it was is paid with the same
 * request (a house account's charge only when its answer came, or the cashier
 * saw it at the back office) and then recorded; anything else is the
 * cashier's to decide. Whatever cannot be known records and charges nothing.
 */
export async function settlePayment(pid: string, decide: Decide): Promise<SettleOutcome> {
	const p = find(pid);
	if (!p) return { settled: true, text: '' };
	if (p.status === 'taken') return record(p, '');

	let tables: HospitalityTableEntry[];
	try {
		tables = await fetchTables();
	} catch (e) {
		const reason = errorText(e);
		await noteProblem(pid, reason);
		return {
			settled: false,
			text:
				`A háttériroda most nem válaszol (${reason}), ezért nem tudni, ki van-e fizetve az Asztal #${p.table} számlája. ` +
				'A kassza semmit nem rögzített és semmit nem terhelt. Próbálja újra, amikor a háttériroda elérhető.'
		};
	}

	const state = billState(p, tables);
	if (state.kind === 'paid') return record(p, `A háttérirodában az Asztal #${p.table} számláján ez a fizetés szerepel. `);
	if (state.kind === 'changed') {
		if (!(await decide(changedQuestion(p, state.open), 'Szerepel, rögzítés')))
			return { settled: false, text: 'A kassza nem rögzített semmit. Ha a fizetés nem szerepel a háttérirodában, tegye félre.' };
		return record(p, `Asztal #${p.table} ${money(p.amount)} fizetése a háttérirodában szerepel. `);
	}

	// Still open as it was: the payment did not reach the bill.
	if (!p.request)
		return {
			settled: false,
			text:
				`A háttérirodában az Asztal #${p.table} számlája még nyitott: ez a fizetés nem jutott el oda, és a kassza nem tudja újra elküldeni. ` +
				(p.method === 'internal_account'
					? `Nézze meg ${accountName(p)} belső számla terheléseit a háttérirodában, `
					: 'Nézze meg a háttérirodában, ') +
				'tegye félre ezt a fizetést, és fizettesse újra az asztalt.'
		};
	if (p.method === 'internal_account' && !p.charged) {
		if (!(await decide(chargeQuestion(p), 'Terhelés megtörtént, számla kifizetése')))
			return {
				settled: false,
				text: `A kassza nem fizette ki az asztal számláját és nem terhelt. Ha ${accountName(p)} belső számlát nem terhelték meg, tegye félre ezt a fizetést.`
			};
	}
	try {
		await send(p.orderId, p.request);
	} catch (e) {
		const reason = errorText(e);
		await noteProblem(pid, reason);
		return {
			settled: false,
			text: isAnswerLost(e)
				? `Az asztal számlájának kifizetésére sem érkezett válasz a háttérirodától (${reason}). Próbálja újra: a kassza előbb megint megnézi, mi történt.`
				: `A háttériroda nem fogadta el az asztal számlájának kifizetését: ${reason}. A kassza nem rögzített semmit.`
		};
	}
	await markTaken(pid, p.since);
	if (p.method === 'internal_account' && p.account) settleCharge({ orderId: p.orderId, account: p.account, amount: p.amount });
	return record(p, `Az Asztal #${p.table} számláját a kassza kifizette a háttérirodában. `);
}
