/**
 * The ticketing desk talks to the back office's ticketing service directly: the
 * sale, PDF and e-mail tickets, the gate, the inspector, wristbands and the venue.
 */
import { saveAndOpenPdf } from '$lib/api';
import { CONNECTION_VARIANTS, getBackOfficeConnection } from '$lib/services/backoffice';
import { downloadBlob } from '$lib/print/download';

export interface TicketType {
	id: number | string;
	name: string;
	code?: string | null;
	category?: string | null;
	price: number;
	total_entries?: number | null;
	duration_minutes?: number | null;
	description?: string | null;
	color?: string | null;
	is_active?: boolean;
}

export interface Ticket {
	id: number | string;
	barcode?: string | null;
	status?: string | null;
	remaining_entries?: number | null;
	valid_until?: string | null;
	nfc_uid?: string | null;
	customer_name?: string | null;
	customer_email?: string | null;
}

export interface SellResult {
	tickets: Ticket[];
	total_amount: number;
}

export interface VenueStats {
	venue_name?: string | null;
	max_capacity?: number | null;
	operating_mode?: string | null;
	inside_now?: number | null;
	occupancy_percent?: number | null;
	entries_today?: number | null;
	exits_today?: number | null;
	tickets_sold_today?: number | null;
	revenue_today?: number | null;
	denied_today?: number | null;
}

export interface ResetResult {
	flushed_count: number;
	inside_now: number;
}

export type ScanDirection = 'auto' | 'entry' | 'exit';

export interface ScanResult {
	granted: boolean;
	result?: string;
	message: string;
	scan_type?: string;
	ticket?: Ticket | null;
	ticket_type_name?: string | null;
}

export interface InspectResult {
	found: boolean;
	valid: boolean;
	message: string;
	ticket?: Ticket | null;
	ticket_type?: { name?: string | null } | null;
	is_inside: boolean;
	remaining_entries: number;
	minutes_inside?: number | null;
	first_entry_at?: string | null;
	scans_count: number;
}

export interface WristbandResult {
	message?: string;
	ticket_type_name?: string | null;
	nfc_uid?: string | null;
	ticket?: Ticket | null;
}

export interface SellRequest {
	ticket_type_id: number | string;
	quantity: number;
	customer_name?: string;
	customer_email?: string;
	nfc_uid?: string;
	send_email: boolean;
	immediate_checkin: boolean;
}

export const NOT_FOUND_TEXT = 'A keresett tétel vagy jegy nem található a rendszerben.';

/** The service answers an unknown path or id with its framework's wording; nobody at the desk reads English. */
export function isNotFoundMessage(message: string): boolean {
	return (
		message === '' ||
		message === 'Resource was not found' ||
		message === 'not_found' ||
		message.toLowerCase().includes('resource was not found')
	);
}

async function errorMember(response: Response): Promise<string> {
	try {
		const body = await response.json();
		for (const member of ['description', 'message', 'error']) {
			const value = body?.[member];
			if (typeof value === 'string' && value !== '') return value;
		}
	} catch {
		// not JSON
	}
	return '';
}

export async function ticketingFetch(path: string, options: RequestInit = {}): Promise<Response> {
	// The back office's address rule: the bearer goes only to a configured address.
	const connection = await getBackOfficeConnection(CONNECTION_VARIANTS.ticketing);
	return fetch(`${connection.url}/api/ticketing${path}`, {
		...options,
		headers: { ...connection.headers, ...((options.headers as Record<string, string>) ?? {}) }
	});
}

export async function readTicketingAnswer<T>(response: Response, fallback?: string): Promise<T> {
	if (response.ok) return (await response.json()) as T;
	let message = (await errorMember(response)) || fallback || '';
	if (isNotFoundMessage(message)) message = fallback || NOT_FOUND_TEXT;
	throw new Error(message);
}

const path = (id: number | string) => encodeURIComponent(String(id));

function post(body: unknown): RequestInit {
	return { method: 'POST', body: JSON.stringify(body) };
}

export async function fetchTicketTypes(): Promise<TicketType[]> {
	return readTicketingAnswer(await ticketingFetch('/types'), 'Jegytípusok betöltése sikertelen');
}

export async function sellTickets(request: SellRequest): Promise<SellResult> {
	return readTicketingAnswer(
		await ticketingFetch('/tickets/sell', post(request)),
		'Jegyértékesítés sikertelen'
	);
}

export async function fetchTicketPdf(id: number | string): Promise<Uint8Array> {
	const response = await ticketingFetch(`/tickets/${path(id)}/pdf`);
	if (!response.ok) {
		throw new Error((await errorMember(response)) || 'PDF jegy letöltése sikertelen');
	}
	return new Uint8Array(await response.arrayBuffer());
}

export async function sendTicketEmail(
	id: number | string,
	email?: string
): Promise<{ message?: string }> {
	return readTicketingAnswer(
		await ticketingFetch(`/tickets/${path(id)}/send-email`, post(email ? { email } : {})),
		'Jegy kiküldése e-mailben sikertelen'
	);
}

export async function scanTicket(body: {
	barcode: string;
	nfc_uid: string;
	scan_type: ScanDirection;
	gate_name: string;
	scanned_by_user?: string;
}): Promise<ScanResult> {
	return readTicketingAnswer(await ticketingFetch('/scan', post(body)), 'Beolvasás sikertelen');
}

export function wristbandFallback(barcode?: string): string {
	const code = barcode ? `'${barcode}'` : 'a megadott azonosítóval';
	return `Nem található érvényes jegy ezzel a vonalkóddal: ${code}. Kérjük ellenőrizze a kódot, vagy adja el a jegyet az Eladás fülön!`;
}

export async function assignWristband(body: {
	barcode: string;
	nfc_uid: string;
	gate_name: string;
	assigned_by_user?: string;
}): Promise<WristbandResult> {
	return readTicketingAnswer(
		await ticketingFetch('/tickets/assign-wristband', post(body)),
		wristbandFallback(body.barcode)
	);
}

export async function inspectTicket(body: {
	barcode: string;
	nfc_uid: string;
}): Promise<InspectResult> {
	return readTicketingAnswer(
		await ticketingFetch('/inspect', post(body)),
		'Jegyellenőrzés sikertelen'
	);
}

export async function fetchVenueStats(): Promise<VenueStats> {
	return readTicketingAnswer(await ticketingFetch('/stats'), 'Statisztika betöltése sikertelen');
}

export async function resetInside(reason: string): Promise<ResetResult> {
	return readTicketingAnswer(
		await ticketingFetch('/reset-inside', post({ reason })),
		'Létszám nullázása sikertelen'
	);
}

export async function saveVenueConfig(config: {
	venue_name: string;
	max_capacity: number;
	operating_mode: string;
}): Promise<unknown> {
	return readTicketingAnswer(
		await ticketingFetch('/venue-config', post(config)),
		'Helyszín beállítások mentése sikertelen'
	);
}

export function ticketPdfName(id: number | string, barcode?: string | null): string {
	return `jegy-${barcode || id}.pdf`;
}

const BROWSER_URL_LIFETIME_MS = 30_000;

/** Saves the PDF in the Downloads folder and opens it; in a plain browser it downloads instead. */
export async function downloadTicketPdf(
	id: number | string,
	barcode?: string | null
): Promise<string> {
	const bytes = await fetchTicketPdf(id);
	const filename = ticketPdfName(id, barcode);
	try {
		const saved = await saveAndOpenPdf(Array.from(bytes), filename);
		if (saved) return saved;
	} catch (error) {
		console.warn(
			'Native saveAndOpenPdf not available or failed, falling back to browser download:',
			error
		);
	}
	const blob = new Blob([bytes as BlobPart], { type: 'application/pdf' });
	const url = downloadBlob(blob, filename, BROWSER_URL_LIFETIME_MS);
	window.open(url, '_blank');
	return filename;
}
