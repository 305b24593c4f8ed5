import {
	createReturn,
	fetchWebReturns,
	getOrderItems,
	getOrders,
	getReturns,
	processRefund,
	processWebReturn,
	searchOrders,
	type BackOfficeJson,
	type Order,
	type ReturnRecord,
	type ReturnableItem
} from '$lib/api';
import { goto } from '$app/navigation';
import { errorText } from '$lib/frame/staff';
import { alertDialog } from '$lib/services/dialog';
import { shift } from '$lib/stores/shift';
import {
	amountOf,
	clampPieces,
	emptySelection,
	filterSales,
	fullSelection,
	modeOf,
	paidForSale,
	piecesChosen,
	recordReturns,
	refundShares,
	refundedOfOrder,
	returnable,
	runMessage,
	type PaymentFilter,
	type Period,
	type Pieces,
	type RefundMethod
} from './refundForm';

const SEARCH_DELAY_MS = 250;

/** Cash goes back out of the drawer, so a shift must count it; a card refund needs none. */
export const CASH_REFUND_TILL_CLOSED =
	'A készpénzes visszatérítés nem rögzíthető: a napi kassza zárva van! Kérjük, nyissa meg a kasszát a Kezdő készpénz (váltópénz) megadásával.';

export type MessageTone = 'success' | 'warning' | 'danger';

/**
 * The refunds screen's state: the two lists, the sale finder and the return
 * being put together. It lives as long as the screen, so switching tabs keeps
 * an open form and a return that is being recorded (its lock included).
 */
export class RefundDesk {
	tab = $state<'local' | 'web'>('local');

	localReturns = $state<ReturnRecord[]>([]);
	localLoading = $state(false);

	webReturns = $state<BackOfficeJson[]>([]);
	webLoading = $state(false);
	webError = $state('');
	webActing = $state<string | null>(null);

	formOpen = $state(false);
	searchText = $state('');
	searchResults = $state<Order[]>([]);
	searching = $state(false);
	recentSales = $state<Order[]>([]);
	recentLoading = $state(false);
	period = $state<Period>('all');
	paymentFilter = $state<PaymentFilter>('all');

	selectedSale = $state<Order | null>(null);
	lines = $state<ReturnableItem[]>([]);
	linesLoading = $state(false);
	linesError = $state('');
	pieces = $state<Pieces>({});
	notes = $state<Record<number, string>>({});
	mode = $state<'full' | 'partial'>('full');
	refundMethod = $state<RefundMethod>('cash');
	reason = $state('');
	/** Money is moving: a return or a pending refund is being recorded. */
	processing = $state(false);

	message = $state('');
	messageTone = $state<MessageTone>('success');

	private searchTimer: ReturnType<typeof setTimeout> | undefined;
	private messageTimer: ReturnType<typeof setTimeout> | undefined;
	// A search answer that arrives after a newer search or a choice is dropped.
	private searchSeq = 0;
	// Lines that arrive after another sale was chosen (or none) are dropped.
	private selectSeq = 0;

	readonly searchActive = $derived(this.searchText.trim() !== '');
	readonly listed = $derived(
		filterSales(this.searchActive ? this.searchResults : this.recentSales, this.period, this.paymentFilter)
	);
	readonly listLoading = $derived(this.searchActive ? this.searching : this.recentLoading);

	readonly chosenCount = $derived(piecesChosen(this.lines, this.pieces));
	readonly shares = $derived(
		this.selectedSale
			? refundShares(
					this.lines,
					this.pieces,
					paidForSale(amountOf(this.selectedSale.total), this.selectedSale.payment_method),
					refundedOfOrder(this.localReturns, this.selectedSale.id),
					this.refundMethod
				)
			: { perLine: {} as Record<number, number>, total: 0, exact: 0 }
	);
	readonly canConfirm = $derived(
		!!this.selectedSale && !this.processing && this.chosenCount > 0 && this.reason.trim() !== ''
	);

	start() {
		// The panel tells a closed till before a cash refund is put together.
		void shift.check();
		void this.loadLocalReturns();
		void this.loadWebReturns();
		void this.loadRecentSales();
	}

	stop() {
		clearTimeout(this.searchTimer);
		clearTimeout(this.messageTimer);
	}

	showMessage(text: string, ms: number, tone?: MessageTone) {
		clearTimeout(this.messageTimer);
		this.message = text;
		this.messageTone = tone ?? (text.includes('Hiba') ? 'danger' : 'success');
		this.messageTimer = setTimeout(() => (this.message = ''), ms);
	}

	async loadLocalReturns() {
		this.localLoading = true;
		try {
			const answer = await getReturns();
			this.localReturns = Array.isArray(answer) ? answer : [];
		} catch (error) {
			console.error('Failed to load returns:', error);
		} finally {
			this.localLoading = false;
		}
	}

	async loadRecentSales() {
		this.recentLoading = true;
		try {
			const answer = await getOrders(50);
			this.recentSales = Array.isArray(answer) ? answer : [];
		} catch (error) {
			console.error('Failed to load recent sales:', error);
		} finally {
			this.recentLoading = false;
		}
	}

	async loadWebReturns() {
		this.webLoading = true;
		this.webError = '';
		try {
			const answer = await fetchWebReturns();
			if (!Array.isArray(answer)) throw answer;
			this.webReturns = answer;
		} catch (error) {
			console.error('Failed to load web returns:', error);
			this.webReturns = [];
			this.webError = errorText(error).includes('bejelentkezve')
				? 'A web visszaküldésekhez jelentkezzen be a Web rendelések oldalon.'
				: 'Nem sikerült betölteni a web visszaküldéseket.';
		} finally {
			this.webLoading = false;
		}
	}

	// ---- the sale finder ----

	onSearchInput() {
		clearTimeout(this.searchTimer);
		const query = this.searchText.trim();
		if (!query) {
			this.searchSeq++;
			this.searchResults = [];
			this.searching = false;
			return;
		}
		this.searchTimer = setTimeout(() => void this.runSearch(query), SEARCH_DELAY_MS);
	}

	private async runSearch(query: string) {
		const seq = ++this.searchSeq;
		this.searching = true;
		try {
			const answer = await searchOrders(query);
			if (seq === this.searchSeq) this.searchResults = Array.isArray(answer) ? answer : [];
		} catch (error) {
			console.error('Order search failed:', error);
		} finally {
			if (seq === this.searchSeq) this.searching = false;
		}
	}

	clearSearch() {
		this.searchText = '';
		this.onSearchInput();
	}

	// ---- the chosen sale ----

	private async loadLines(sale: Order): Promise<ReturnableItem[] | null> {
		this.linesLoading = true;
		this.linesError = '';
		try {
			const answer = await getOrderItems(sale.pid);
			return Array.isArray(answer) ? answer : [];
		} catch (error) {
			console.error('Failed to load the sale lines:', error);
			this.linesError = errorText(error) || 'Nem sikerült betölteni a bizonylat tételeit.';
			return null;
		} finally {
			this.linesLoading = false;
		}
	}

	async chooseSale(sale: Order) {
		const token = ++this.selectSeq;
		clearTimeout(this.searchTimer);
		this.searchSeq++;
		this.searching = false;
		this.selectedSale = sale;
		this.searchText = String(sale.order_number ?? '');
		this.searchResults = [];
		this.pieces = {};
		this.notes = {};
		this.reason = '';
		this.lines = [];
		const loaded = await this.loadLines(sale);
		if (token !== this.selectSeq) return;
		this.lines = loaded ?? [];
		this.pieces = fullSelection(this.lines);
		this.mode = 'full';
	}

	dropSelection() {
		this.selectSeq++;
		this.selectedSale = null;
		this.lines = [];
		this.pieces = {};
		this.notes = {};
		this.searchText = '';
		this.searchResults = [];
		this.reason = '';
		this.linesError = '';
		this.mode = 'full';
	}

	/** Back to the finder; not while the chosen sale's return is being recorded. */
	otherSale() {
		if (!this.processing) this.dropSelection();
	}

	toggleForm() {
		// Leaving while money moves would leave the return half done.
		if (this.processing) return;
		if (this.formOpen) {
			this.formOpen = false;
			this.dropSelection();
		} else {
			this.formOpen = true;
		}
	}

	setPieces(line: ReturnableItem, value: unknown) {
		const next = { ...this.pieces, [line.order_item_id]: clampPieces(value, returnable(line)) };
		this.pieces = next;
		this.mode = modeOf(this.lines, next);
	}

	selectAll() {
		this.pieces = fullSelection(this.lines);
		this.mode = 'full';
	}

	clearAll() {
		this.pieces = emptySelection(this.lines);
		this.mode = 'partial';
	}

	async confirmReturn() {
		const sale = this.selectedSale;
		if (!sale || this.processing || this.reason.trim() === '' || this.chosenCount === 0) return;
		const token = this.selectSeq;
		this.processing = true;
		try {
			if (this.refundMethod === 'cash' && !(await this.tillOpen())) {
				await this.tillClosed(CASH_REFUND_TILL_CLOSED);
				return;
			}
			const run = await recordReturns(this.lines, this.pieces, this.reason, this.notes, {
				createReturn: (orderItemId, quantity, lineReason) =>
					createReturn(sale.pid, orderItemId, quantity, lineReason, this.refundMethod),
				processRefund
			});
			if (run.error) {
				console.error('Failed to create a return:', run.error);
				// The till was closed since the check: nothing of this line was paid.
				const refused = errorText(run.error);
				if (refused.includes('kassza zárva')) void this.tillClosed(refused);
				this.showMessage(runMessage(run), 4000, 'danger');
				// Lines recorded before the failure leave the form, so a second
				// confirm cannot return the same pieces again.
				const recorded = new Set([...run.refunded, ...run.pending]);
				const reloaded = await this.loadLines(sale);
				if (token === this.selectSeq) {
					const previous = this.pieces;
					if (reloaded) this.lines = reloaded;
					const next: Pieces = {};
					for (const line of this.lines) {
						const id = line.order_item_id as number;
						next[id] = recorded.has(id) ? 0 : clampPieces(previous[id] ?? 0, returnable(line));
					}
					this.pieces = next;
					this.mode = modeOf(this.lines, next);
				}
			} else {
				this.showMessage(runMessage(run), 3000, run.pending.length ? 'warning' : 'success');
				this.formOpen = false;
				this.dropSelection();
			}
			if (run.refunded.length || run.pending.length) void this.loadLocalReturns();
		} finally {
			this.processing = false;
		}
	}

	private async tillOpen(): Promise<boolean> {
		const active = await shift.check();
		return active?.status === 'open';
	}

	/** As the sale's closed-till alert: the cashier reads why, then opens the till. */
	private async tillClosed(text: string) {
		await alertDialog(text);
		await goto('/register');
	}

	async completePending(ret: ReturnRecord) {
		if (this.processing) return;
		this.processing = true;
		try {
			await processRefund(ret.pid);
			this.showMessage('Visszatérítés feldolgozva!', 3000);
			void this.loadLocalReturns();
		} catch (error) {
			console.error('Failed to process a refund:', error);
			this.showMessage('Hiba a visszatérítés feldolgozásakor', 4000);
		} finally {
			this.processing = false;
		}
	}

	async actOnWebReturn(pid: string, action: 'approve' | 'reject' | 'complete') {
		this.webActing = pid;
		try {
			await processWebReturn(pid, action);
			this.showMessage('Web visszaküldés frissítve!', 3000);
			void this.loadWebReturns();
		} catch (error) {
			console.error('Failed to process a web return:', error);
			this.showMessage('Hiba a web visszaküldés feldolgozásakor', 4000);
		} finally {
			this.webActing = null;
		}
	}
}
