/**
 * The selling tab's cart, buyer and last sale. It lives with the desk, not with
 * the tab, so that the gate or the wristband tab in between never loses the
 * tickets just issued nor a cart being filled.
 */
import type { Ticket, TicketType } from '$lib/services/ticketing';
import { ampersandToAt, cartOf, looksLikeEmail, sellCart, type CartLine } from './desk';

export class TicketSale {
	quantities = $state<Record<string, number>>({});
	buyerName = $state('');
	buyerEmail = $state('');
	wristbandUid = $state('');
	sendEmail = $state(true);
	immediateCheckin = $state(false);
	selling = $state(false);
	issued = $state<Ticket[]>([]);
	issuedTotal = $state(0);
	/** The ticket whose PDF is being fetched: one at a time, even across a visit to another tab. */
	pdfTicketId = $state<string | null>(null);
	/**
	 * The desk's notice about a ticket's PDF or e-mail. An answer may come while
	 * another tab is shown; it waits here for the cashier's return.
	 */
	toast = $state('');
	#toastTimer: ReturnType<typeof setTimeout> | undefined;

	/** Work in progress and failures stay until the next notice; a success clears itself after `ms`. */
	showToast(text: string, ms?: number) {
		clearTimeout(this.#toastTimer);
		this.toast = text;
		if (ms) this.#toastTimer = setTimeout(() => (this.toast = ''), ms);
	}

	/** The desk is left: no timer outlives it. */
	stop() {
		clearTimeout(this.#toastTimer);
	}

	qty(type: TicketType): number {
		return this.quantities[String(type.id)] ?? 0;
	}

	step(type: TicketType, by: number) {
		this.quantities = { ...this.quantities, [String(type.id)]: Math.max(0, this.qty(type) + by) };
	}

	cart(types: TicketType[]): CartLine[] {
		return cartOf(types, this.quantities);
	}

	/**
	 * Sells the cart. Gives the problem to show ('' for none), or null when
	 * nothing was started (an empty cart, or a sale already running); `sold`
	 * says whether any line went out, so the figures are read again.
	 */
	async sell(cart: CartLine[]): Promise<{ error: string; sold: boolean } | null> {
		if (cart.length === 0 || this.selling) return null;
		let email = this.buyerEmail.trim();
		if (email) {
			email = ampersandToAt(email);
			if (email !== this.buyerEmail.trim()) this.buyerEmail = email;
			if (this.sendEmail && !looksLikeEmail(email)) {
				return { error: `Érvénytelen e-mail cím: '${email}'. Kérjük ellenőrizze a formátumot!`, sold: false };
			}
		}
		this.selling = true;
		const outcome = await sellCart(cart, {
			name: this.buyerName,
			email,
			nfcUid: this.wristbandUid,
			sendEmail: this.sendEmail,
			immediateCheckin: this.immediateCheckin
		});
		if (outcome.tickets.length > 0 || outcome.error === null) {
			this.issued = outcome.tickets;
			this.issuedTotal = outcome.total;
		}
		// Sold lines leave the cart even when a later line failed, so that selling
		// again sells only what is still owed.
		const left = { ...this.quantities };
		for (const id of outcome.soldTypeIds) left[id] = 0;
		this.quantities = left;
		if (outcome.error === null) {
			this.buyerName = '';
			this.buyerEmail = '';
			this.wristbandUid = '';
		} else if (outcome.nfcUsed) {
			this.wristbandUid = '';
		}
		this.selling = false;
		return { error: outcome.error ?? '', sold: outcome.soldTypeIds.length > 0 };
	}

	/** The address a ticket was just e-mailed to, shown on its row from now on. */
	emailed(ticket: Ticket, address: string) {
		this.issued = this.issued.map((t) => (t.id === ticket.id ? { ...t, customer_email: address } : t));
	}
}
