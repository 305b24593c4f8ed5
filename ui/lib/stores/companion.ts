import { get, writable } from 'svelte/store';
import {
	getProductVariants,
	posCompanionEvents,
	posCompanionSession,
	type Product,
	type ProductVariant
} from '$lib/api';
import { cart } from './cart';
import { findProductByCode, loadProducts, products, productsSettled, variantDisplayName } from './products';

/**
 * A phone running the shop's app scans barcodes into this till. The store keeps
 * the pairing session with the back office, polls it every second and hands each
 * code to whoever wants it: a screen listening for it, else the focused field,
 * else the cart.
 */
export interface CompanionState {
	sessionId: string | null;
	pairingCode: string | null;
	deviceName: string;
	isConnected: boolean;
	isPolling: boolean;
	showModal: boolean;
	lastScannedItem: string | null;
}

export interface CompanionEvent {
	barcode?: unknown;
	scan_type?: unknown;
	counted_quantity?: unknown;
	note?: unknown;
}

export const SESSION_STORAGE_KEY = 'pos_companion_session_id';
export const DEVICE_NAME = 'Kassza 1';
export const POLL_INTERVAL_MS = 1000;
/** The back office's own answer for a session it no longer knows. */
export const SESSION_NOT_FOUND = 'SESSION_NOT_FOUND';

export const SCANNED_EVENT = 'companion-barcode-scanned';
export const AUDIT_EVENT = 'companion-audit-event';
export const UNKNOWN_EVENT = 'companion-unknown-barcode';

const initial = (): CompanionState => ({
	sessionId: null,
	pairingCode: null,
	deviceName: 'Kassza Terminál',
	isConnected: false,
	isPolling: false,
	showModal: false,
	lastScannedItem: null
});

const state = writable<CompanionState>(initial());

let timer: ReturnType<typeof setInterval> | undefined;
/** True while a tick runs: a slow back office must not get a second poll that hands a scan over twice. */
let ticking = false;
/** The session request running now, shared by callers that ask at the same time. */
let sessionRequest: Promise<void> | null = null;

function storage(): Storage | undefined {
	try {
		return typeof window !== 'undefined' ? window.localStorage : undefined;
	} catch {
		return undefined;
	}
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function isSessionNotFound(error: unknown): boolean {
	return errorText(error) === SESSION_NOT_FOUND;
}

function set(changes: Partial<CompanionState>) {
	state.update((s) => ({ ...s, ...changes }));
}

function requestSession(id: string | null): Promise<void> {
	sessionRequest ??= (async () => {
		try {
			const answer = (await posCompanionSession(id, DEVICE_NAME)) as Record<string, unknown> | null;
			const sessionId = answer?.session_id;
			const pairingCode = answer?.pairing_code;
			if (
				typeof sessionId !== 'string' ||
				sessionId === '' ||
				(typeof pairingCode !== 'string' && typeof pairingCode !== 'number') ||
				String(pairingCode) === ''
			) {
				console.warn('[companion] session answer without session_id or pairing_code:', answer);
				return;
			}
			storage()?.setItem(SESSION_STORAGE_KEY, sessionId);
			const deviceName = answer?.device_name;
			set({
				sessionId,
				pairingCode: String(pairingCode),
				deviceName: typeof deviceName === 'string' && deviceName !== '' ? deviceName : DEVICE_NAME,
				isConnected: true
			});
			startPolling();
		} catch (error) {
			console.warn('[companion] session request failed:', errorText(error));
		} finally {
			sessionRequest = null;
		}
	})();
	return sessionRequest;
}

/** Starts or resumes the stored session. */
function startSession(): Promise<void> {
	return requestSession(storage()?.getItem(SESSION_STORAGE_KEY) || null);
}

function stopTimer() {
	if (timer !== undefined) clearInterval(timer);
	timer = undefined;
}

function startPolling() {
	stopTimer();
	set({ isPolling: true });
	timer = setInterval(() => void tick(), POLL_INTERVAL_MS);
}

/**
 * The session vanished on the back office: its code is wrong from now on, so it
 * leaves the screen at once; while no new one can be had, every later tick
 * tries again.
 */
async function replaceLostSession() {
	storage()?.removeItem(SESSION_STORAGE_KEY);
	set({ sessionId: null, pairingCode: null, isConnected: false });
	await requestSession(null);
}

async function tick(): Promise<void> {
	if (ticking) return;
	ticking = true;
	try {
		const { sessionId } = get(state);
		if (!sessionId) {
			await requestSession(null);
			return;
		}
		let events: unknown;
		try {
			events = await posCompanionEvents(sessionId);
		} catch (error) {
			if (isSessionNotFound(error)) await replaceLostSession();
			else console.warn('[companion] poll failed:', errorText(error));
			return;
		}
		if (!Array.isArray(events)) return;
		for (const event of events) await handleEvent(event as CompanionEvent);
	} finally {
		ticking = false;
	}
}

function focusedField(): HTMLInputElement | HTMLTextAreaElement | null {
	if (typeof document === 'undefined') return null;
	const active = document.activeElement;
	if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
		return active.readOnly || active.disabled ? null : active;
	}
	return null;
}

function fillField(field: HTMLInputElement | HTMLTextAreaElement, code: string) {
	field.value = code;
	field.dispatchEvent(new Event('input', { bubbles: true }));
	field.dispatchEvent(new Event('change', { bubbles: true }));
	field.dispatchEvent(
		new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true })
	);
}

const sameText = (value: string | null | undefined, code: string) =>
	typeof value === 'string' && value.toLowerCase() === code;

async function catalogProducts(): Promise<Product[]> {
	await productsSettled();
	// A till paired before any screen loaded the catalog still finds its products.
	if (products.current().products.length === 0) await loadProducts();
	return products.current().products;
}

async function addToCart(product: Product, code: string, barcode: string) {
	let variants: ProductVariant[] = [];
	try {
		const answer = await getProductVariants(product.id);
		variants = Array.isArray(answer) ? answer : [];
	} catch {
		variants = [];
	}
	const variant =
		variants.find((v) => sameText(v.sku, code)) ?? (variants.length === 1 ? variants[0] : null);
	try {
		cart.addItem({
			product_id: product.id,
			variant_id: variant ? variant.id : null,
			product_name: variantDisplayName(product.name, variant ? variant.name : null),
			quantity: 1,
			unit_price: variant && variant.price > 0 ? variant.price : product.price
		});
	} catch (error) {
		// The modal says "sikeresen beolvasva" only of what reached the cart.
		console.error('[companion] adding to the cart failed:', errorText(error));
		return;
	}
	set({ lastScannedItem: `${product.name} (${barcode})` });
}

/** Hands one scanned code over; finished before the next one of the same poll starts. */
export async function handleEvent(event: CompanionEvent): Promise<void> {
	const barcode = typeof event?.barcode === 'string' ? event.barcode : String(event?.barcode ?? '');
	const code = barcode.trim().toLowerCase();
	if (code === '') return;
	const detail = {
		barcode,
		rawCode: code,
		scan_type: event.scan_type,
		counted_quantity: event.counted_quantity,
		note: event.note
	};

	const scanned = new CustomEvent(SCANNED_EVENT, { detail, cancelable: true });
	if (!window.dispatchEvent(scanned)) {
		set({ lastScannedItem: `Feldolgozva a megnyitott ablakban: ${barcode}` });
		return;
	}

	// A stock-taking count is a quantity, not something to type or sell.
	if (event.scan_type === 'audit') {
		const audit = new CustomEvent(AUDIT_EVENT, {
			detail: {
				barcode,
				counted: typeof event.counted_quantity === 'number' ? event.counted_quantity : 1,
				note: event.note
			},
			cancelable: true
		});
		if (window.dispatchEvent(audit)) set({ lastScannedItem: `Leltár beolvasás nem fogadva: ${barcode}` });
		return;
	}

	const field = focusedField();
	if (field) {
		fillField(field, barcode);
		set({ lastScannedItem: `Beillesztve a beviteli mezőbe: ${barcode}` });
		return;
	}

	const product = findProductByCode(await catalogProducts(), code);
	if (product) {
		await addToCart(product, code, barcode);
		return;
	}
	set({ lastScannedItem: `Ismeretlen cikk: ${barcode}` });
	window.dispatchEvent(new CustomEvent(UNKNOWN_EVENT, { detail: { barcode } }));
}

export const companion = {
	subscribe: state.subscribe,
	/** Shows the modal and starts or resumes the session. */
	openModal(): Promise<void> {
		set({ showModal: true });
		return startSession();
	},
	/** Hides the modal; the phone keeps scanning into the till. */
	closeModal(): void {
		set({ showModal: false });
	},
	/** Forgets the stored session and asks for a new code. */
	async regenerateCode(): Promise<void> {
		storage()?.removeItem(SESSION_STORAGE_KEY);
		await sessionRequest;
		await requestSession(null);
	},
	/** Starts or resumes the session without the modal. */
	init(): Promise<void> {
		return startSession();
	},
	current: () => get(state),
	/** Back to the idle start state; for tests. */
	reset(): void {
		stopTimer();
		ticking = false;
		sessionRequest = null;
		state.set(initial());
	}
};
