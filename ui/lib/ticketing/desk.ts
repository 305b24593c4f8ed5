/** What the ticketing desk computes by itself: display rules, the sale loop, scanner input. */
import { readWhole, type FieldValue } from '$lib/ui/numberField';
import {
	sellTickets,
	type SellRequest,
	type SellResult,
	type Ticket,
	type TicketType
} from '$lib/services/ticketing';

const CATEGORIES: Record<string, { label: string; icon: string }> = {
	single_entry: { label: 'Egyszeri belépő', icon: '🎟️' },
	multi_entry: { label: 'Többszöri belépő', icon: '🔁' },
	timed: { label: 'Idősávos jegy', icon: '⏱️' },
	season: { label: 'Bérlet', icon: '⭐' }
};

export function categoryDisplay(category?: string | null): { label: string; icon: string } {
	const known = category ? CATEGORIES[category] : undefined;
	return known ?? { label: category || 'Normál', icon: '🎫' };
}

const grouping = new Intl.NumberFormat('hu-HU', { maximumFractionDigits: 0 });

/** Whole forints with hu-HU grouping: the desk's own money display. */
export function formatFt(amount: number | null | undefined): string {
	const whole = Math.round(Number(amount) || 0);
	return `${grouping.format(whole === 0 ? 0 : whole)} Ft`;
}

/** Hours and minutes of a service time in Budapest, or '' for none or nonsense. */
export function timeHM(value?: string | null): string {
	if (!value) return '';
	const date = new Date(value);
	if (Number.isNaN(date.getTime())) return '';
	return date.toLocaleTimeString('hu-HU', {
		hour: '2-digit',
		minute: '2-digit',
		timeZone: 'Europe/Budapest'
	});
}

export type OccupancyLevel = 'normal' | 'warning' | 'danger';

/** The level reads the unrounded figure: 79.95 % shows as 80.0 yet is not a warning. */
export function occupancyLevel(percent: number): OccupancyLevel {
	if (percent >= 95) return 'danger';
	if (percent >= 80) return 'warning';
	return 'normal';
}

export const barWidth = (percent: number) => Math.min(100, Math.max(0, percent));

export const isFull = (maxCapacity?: number | null, insideNow?: number | null) =>
	(maxCapacity ?? 0) > 0 && (insideNow ?? 0) >= (maxCapacity ?? 0);

/** "jane&example.com" → "jane@example.com": a Hungarian keyboard puts & where @ is expected. */
export function ampersandToAt(email: string): string {
	return !email.includes('@') && email.includes('&') ? email.replace('&', '@') : email;
}

export const looksLikeEmail = (email: string) => email.includes('@') && email.includes('.');

export interface CartLine {
	type: TicketType;
	quantity: number;
}

export function cartOf(types: TicketType[], quantities: Record<string, number>): CartLine[] {
	return types
		.map((type) => ({ type, quantity: quantities[String(type.id)] ?? 0 }))
		.filter((line) => line.quantity > 0);
}

export interface SaleBuyer {
	name: string;
	email: string;
	nfcUid: string;
	sendEmail: boolean;
	immediateCheckin: boolean;
}

export interface SaleOutcome {
	tickets: Ticket[];
	total: number;
	/** Ids of the types whose line was sold: their quantities go back to 0. */
	soldTypeIds: string[];
	/** Set when a line failed; the lines after it were not tried. */
	error: string | null;
	/** The wristband went out with the first line; a retry must not pair it again. */
	nfcUsed: boolean;
}

/**
 * One sale request per cart line, in order, stopping at the first failure. The
 * lines sold before a failure are reported with their tickets, so the screen
 * lists them and takes them out of the cart: selling again never sells them twice.
 */
export async function sellCart(
	lines: CartLine[],
	buyer: SaleBuyer,
	sell: (request: SellRequest) => Promise<SellResult> = sellTickets
): Promise<SaleOutcome> {
	const outcome: SaleOutcome = {
		tickets: [],
		total: 0,
		soldTypeIds: [],
		error: null,
		nfcUsed: false
	};
	const name = buyer.name.trim();
	const uid = buyer.nfcUid.trim();
	for (const [index, line] of lines.entries()) {
		const request: SellRequest = {
			ticket_type_id: line.type.id,
			quantity: line.quantity,
			send_email: buyer.sendEmail,
			immediate_checkin: buyer.immediateCheckin
		};
		if (name) request.customer_name = name;
		if (buyer.email) request.customer_email = buyer.email;
		if (index === 0 && uid) request.nfc_uid = uid;
		try {
			const answer = await sell(request);
			outcome.tickets.push(...(answer.tickets ?? []));
			outcome.total += Number(answer.total_amount) || 0;
			outcome.soldTypeIds.push(String(line.type.id));
			if (request.nfc_uid) outcome.nfcUsed = true;
		} catch (error) {
			outcome.error = errorMessage(error);
			break;
		}
	}
	return outcome;
}

export function errorMessage(error: unknown): string {
	if (error instanceof Error) return error.message;
	return typeof error === 'string' ? error : String(error);
}

/**
 * Scanners and NFC readers type like a keyboard and end with Enter or a line
 * break. A text field usually turns the break into Enter (which the forms
 * handle); a value that still carries one is cleaned and taken as complete.
 */
export function scannerLine(value: string): { text: string; complete: boolean } {
	const complete = /[\r\n]/.test(value);
	return { text: complete ? value.replace(/[\r\n]+/g, '').trim() : value, complete };
}

/** The service's wording for an unknown ticket, in any form it comes in. */
export function isWristbandNotFound(message: string): boolean {
	const lower = message.toLowerCase();
	return (
		message === '' ||
		message === 'Resource was not found' ||
		message === 'not_found' ||
		lower.includes('resource was not found') ||
		lower.includes('not found') ||
		lower.includes('nem található')
	);
}

export const mentionsWristband = (message: string) => /karszalag|mifare|uid/i.test(message);

export function wristbandErrorText(message: string, barcode: string): string {
	const trimmed = message.trim();
	if (isWristbandNotFound(trimmed)) {
		return `Nem található érvényes jegy ezzel a vonalkóddal: '${barcode}'. Ellenőrizze a kódot vagy adja el a jegyet az Eladás fülön!`;
	}
	return trimmed || 'Karszalag hozzárendelése sikertelen.';
}

export const remainingText = (ticket: Ticket, unitSuffix: string) =>
	(ticket.remaining_entries ?? 0) === 0 && ticket.status === 'valid'
		? '♾️ Korlátlan'
		: `${ticket.remaining_entries ?? 0}${unitSuffix}`;

export const CAPACITY_INVALID_TEXT =
	'Érvénytelen létszámkorlát: adjon meg 0 vagy nagyobb egész számot (0 = nincs korlát)!';

/** The capacity typed in the venue dialog; null when empty or not a whole number of at least 0. */
export function parseCapacity(value: FieldValue): number | null {
	const reading = readWhole(value, { min: 0 });
	return reading.ok ? reading.value : null;
}
