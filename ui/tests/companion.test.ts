import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$lib/services/sounds', () => ({ scanBeep: vi.fn() }));

import { installBridge, removeBridge } from './bridge';
import type { Product, ProductVariant } from '$lib/api';
import { cart } from '$lib/stores/cart';
import { companion as headerLink } from '$lib/frame/hosted';
import { products } from '$lib/stores/products';
import {
	AUDIT_EVENT,
	SCANNED_EVENT,
	SESSION_STORAGE_KEY,
	UNKNOWN_EVENT,
	companion,
	handleEvent
} from '$lib/stores/companion';

const product = (id: number, name: string, extra: Partial<Product> = {}): Product => ({
	id,
	pid: `p${id}`,
	name,
	slug: null,
	sku: `SKU-${id}`,
	price: 1000 * id,
	category_id: 0,
	image_url: null,
	is_active: true,
	barcode: null,
	updated_at: null,
	...extra
});

const variant = (id: number, product_id: number, sku: string, name: string, price: number): ProductVariant => ({
	id,
	pid: `v${id}`,
	product_id,
	sku,
	name,
	price,
	stock_quantity: 3,
	is_active: true
});

const CATALOG = [
	product(1, 'Spigen szilikon tok', { barcode: '5999000000011' }),
	product(2, 'iPhone 15', { sku: 'IPH-015' }),
	product(3, 'USB-C töltő', { sku: 'TLT-003' }),
	product(4, 'Edzett üveg fólia', { sku: 'FOL-004', price: 2990 })
];
const VARIANTS: Record<number, ProductVariant[]> = {
	1: [variant(11, 1, 'TOK-1-1', 'fekete', 0)],
	2: [
		variant(21, 2, 'IPH-015-1', '128 GB', 389990),
		variant(22, 2, 'IPH-015-2', '256 GB', 429990),
		variant(23, 2, 'IPH-015-3', '512 GB', 0)
	],
	3: [variant(31, 3, 'X-1', 'fehér', 0), variant(32, 3, 'X-2', 'fekete', 0), variant(33, 3, 'X-3', 'kék', 0)],
	4: []
};

type Handler = (args: Record<string, unknown>) => unknown;

/** A fake shell: the catalog, the variants and whatever the test says for the companion commands. */
function shell(handlers: Record<string, Handler> = {}) {
	return installBridge((name, args) => {
		if (handlers[name]) return handlers[name](args);
		if (name === 'get_products') return CATALOG;
		if (name === 'get_categories') return [];
		if (name === 'get_product_variants') return VARIANTS[Number(args.productId)] ?? [];
		throw `unexpected command ${name}`;
	});
}

const calls = (invoke: ReturnType<typeof shell>, name: string) =>
	invoke.mock.calls.filter(([n]) => n === name).map(([, args]) => args);

beforeEach(async () => {
	localStorage.clear();
	companion.reset();
	cart.clear();
	products.reset();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	companion.reset();
	removeBridge();
	vi.useRealTimers();
	document.body.innerHTML = '';
});

describe('handing a scan over', () => {
	beforeEach(async () => {
		shell();
		await products.loadProducts();
	});

	it('a listening screen that cancels the scan takes it: nothing else happens', async () => {
		const seen: unknown[] = [];
		const listener = (e: Event) => {
			seen.push((e as CustomEvent).detail);
			e.preventDefault();
		};
		window.addEventListener(SCANNED_EVENT, listener);
		const input = document.body.appendChild(document.createElement('input'));
		input.focus();
		try {
			await handleEvent({ barcode: ' 5999000000011 ', scan_type: 'sale', counted_quantity: 2, note: 'x' });
		} finally {
			window.removeEventListener(SCANNED_EVENT, listener);
		}
		expect(seen).toEqual([
			{ barcode: ' 5999000000011 ', rawCode: '5999000000011', scan_type: 'sale', counted_quantity: 2, note: 'x' }
		]);
		expect(input.value).toBe('');
		expect(cart.current().items).toEqual([]);
		expect(companion.current().lastScannedItem).toBe('Feldolgozva a megnyitott ablakban:  5999000000011 ');
	});

	it('without a listener the focused field gets the code, then input, change and Enter', async () => {
		const input = document.body.appendChild(document.createElement('input'));
		const seen: string[] = [];
		for (const type of ['input', 'change', 'keydown'])
			document.body.addEventListener(type, (e) =>
				seen.push(e instanceof KeyboardEvent ? `${type}:${e.key}:${e.code}:${e.keyCode}` : type)
			);
		input.focus();
		await handleEvent({ barcode: 'FOL-004' });
		expect(input.value).toBe('FOL-004');
		expect(seen).toEqual(['input', 'change', 'keydown:Enter:Enter:13']);
		expect(cart.current().items).toEqual([]);
		expect(companion.current().lastScannedItem).toBe('Beillesztve a beviteli mezőbe: FOL-004');
	});

	it.each([
		['a read-only field', (el: HTMLInputElement) => (el.readOnly = true)],
		['a disabled field', (el: HTMLInputElement) => (el.disabled = true)]
	])('%s is passed over for the cart', async (_case, spoil) => {
		const input = document.body.appendChild(document.createElement('input'));
		input.focus();
		spoil(input);
		await handleEvent({ barcode: 'fol-004' });
		expect(input.value).toBe('');
		expect(cart.current().items).toHaveLength(1);
	});

	it('a text area is a field too', async () => {
		const area = document.body.appendChild(document.createElement('textarea'));
		area.focus();
		await handleEvent({ barcode: 'IMEI 3569' });
		expect(area.value).toBe('IMEI 3569');
	});

	it.each([
		// barcode ignoring case; the only variant is taken, its zero price gives the product's
		['5999000000011', 1, 11, 'Spigen szilikon tok - fekete', 1000],
		// the product's sku with three variants of other skus: no variant, the product's price
		['TLT-003', 3, null, 'USB-C töltő', 3000],
		// no variants at all
		['FOL-004', 4, null, 'Edzett üveg fólia', 2990]
	])('with no field the cart gets %s', async (code, productId, variantId, name, price) => {
		await handleEvent({ barcode: code });
		expect(cart.current().items).toEqual([
			{ product_id: productId, variant_id: variantId, product_name: name, quantity: 1, unit_price: price, total_price: price }
		]);
		const found = CATALOG.find((p) => p.id === productId)!;
		expect(companion.current().lastScannedItem).toBe(`${found.name} (${code})`);
	});

	it('a variant sku alone does not find its product', async () => {
		await handleEvent({ barcode: 'iph-015-2' });
		expect(cart.current().items).toEqual([]);
		expect(companion.current().lastScannedItem).toBe('Ismeretlen cikk: iph-015-2');
	});

	it('the sku of one of several variants picks it, with its own price', async () => {
		shell({ get_product_variants: () => VARIANTS[2] });
		await handleEvent({ barcode: 'IPH-015' });
		expect(cart.current().items.map((i) => [i.variant_id, i.unit_price])).toEqual([[null, 2000]]);
		// A product whose sku is a variant's sku too.
		products.reset();
		shell({
			get_products: () => [product(5, 'Galaxy A55', { sku: 'SGS-055-2' })],
			get_product_variants: () => [variant(51, 5, 'SGS-055-1', '128 GB', 0), variant(52, 5, 'sgs-055-2', '256 GB', 159990)]
		});
		await products.loadProducts();
		await handleEvent({ barcode: 'SGS-055-2' });
		expect(cart.current().items.at(-1)).toMatchObject({ variant_id: 52, unit_price: 159990, product_name: 'Galaxy A55 - 256 GB' });
	});

	it('a failed variant look-up sells the product without a variant', async () => {
		shell({
			get_product_variants: () => {
				throw 'adatbázis hiba';
			}
		});
		await handleEvent({ barcode: '5999000000011' });
		expect(cart.current().items).toMatchObject([{ product_id: 1, variant_id: null, unit_price: 1000 }]);
	});

	it('an unknown code is reported and announced', async () => {
		const unknown: unknown[] = [];
		const listener = (e: Event) => unknown.push((e as CustomEvent).detail);
		window.addEventListener(UNKNOWN_EVENT, listener);
		await handleEvent({ barcode: '000111' });
		window.removeEventListener(UNKNOWN_EVENT, listener);
		expect(unknown).toEqual([{ barcode: '000111' }]);
		expect(companion.current().lastScannedItem).toBe('Ismeretlen cikk: 000111');
		expect(cart.current().items).toEqual([]);
	});

	it.each([['   '], [''], [undefined]])('a code of only blanks (%j) is ignored', async (barcode) => {
		const scanned = vi.fn();
		window.addEventListener(SCANNED_EVENT, scanned);
		await handleEvent({ barcode });
		window.removeEventListener(SCANNED_EVENT, scanned);
		expect(scanned).not.toHaveBeenCalled();
		expect(companion.current().lastScannedItem).toBeNull();
	});

	it('the catalog is loaded for a scan when no screen has loaded it yet', async () => {
		products.reset();
		await handleEvent({ barcode: 'FOL-004' });
		expect(cart.current().items).toHaveLength(1);
	});
});

describe('stock-taking scans', () => {
	beforeEach(async () => {
		shell();
		await products.loadProducts();
	});

	it('an audit scan with no listener never reaches a focused field or the cart, and says so', async () => {
		const audits: unknown[] = [];
		const listener = (e: Event) => audits.push((e as CustomEvent).detail);
		window.addEventListener(AUDIT_EVENT, listener);
		const input = document.body.appendChild(document.createElement('input'));
		input.focus();
		await handleEvent({ barcode: 'FOL-004', scan_type: 'audit' });
		window.removeEventListener(AUDIT_EVENT, listener);
		expect(audits).toEqual([{ barcode: 'FOL-004', counted: 1, note: undefined }]);
		expect(input.value).toBe('');
		expect(cart.current().items).toEqual([]);
		expect(companion.current().lastScannedItem).toBe('Leltár beolvasás nem fogadva: FOL-004');
	});

	it('a stock-taking screen that takes the audit event gets the count and note', async () => {
		const listener = (e: Event) => {
			expect((e as CustomEvent).detail).toEqual({ barcode: 'FOL-004', counted: 7, note: 'raktár' });
			e.preventDefault();
		};
		window.addEventListener(AUDIT_EVENT, listener);
		await handleEvent({ barcode: 'FOL-004', scan_type: 'audit', counted_quantity: 7, note: 'raktár' });
		window.removeEventListener(AUDIT_EVENT, listener);
		expect(companion.current().lastScannedItem).toBeNull();
		expect(cart.current().items).toEqual([]);
	});
});

describe('pairing and polling', () => {
	const session = (id: string, code: string) => ({ session_id: id, pairing_code: code, device_name: 'Pult' });
	/** Lets pending promise callbacks run between fake-timer steps. */
	const settle = () => vi.advanceTimersByTimeAsync(0);

	beforeEach(() => vi.useFakeTimers());

	it('opening the modal resumes the stored session and polls it every second until the app ends', async () => {
		localStorage.setItem(SESSION_STORAGE_KEY, 'old-session');
		const invoke = shell({
			pos_companion_session: () => session('old-session', '482913'),
			pos_companion_events: () => []
		});
		await companion.openModal();
		expect(calls(invoke, 'pos_companion_session')).toEqual([{ sessionId: 'old-session', deviceName: 'Kassza 1' }]);
		expect(get(companion)).toMatchObject({
			sessionId: 'old-session',
			pairingCode: '482913',
			deviceName: 'Pult',
			isConnected: true,
			isPolling: true,
			showModal: true
		});
		expect(calls(invoke, 'pos_companion_events')).toEqual([]);
		await vi.advanceTimersByTimeAsync(3000);
		expect(calls(invoke, 'pos_companion_events')).toEqual([
			{ sessionId: 'old-session' },
			{ sessionId: 'old-session' },
			{ sessionId: 'old-session' }
		]);
		// Closing the modal does not stop the phone scanning into the till.
		companion.closeModal();
		await vi.advanceTimersByTimeAsync(2000);
		expect(calls(invoke, 'pos_companion_events')).toHaveLength(5);
		expect(get(companion).showModal).toBe(false);
	});

	it('a failed session start changes nothing and polls nothing', async () => {
		const invoke = shell({
			pos_companion_session: () => {
				throw 'Kapcsolódási hiba (http://x/api/pos/companion/session): refused';
			}
		});
		await companion.openModal();
		expect(get(companion)).toMatchObject({ pairingCode: null, isConnected: false, isPolling: false, showModal: true });
		await vi.advanceTimersByTimeAsync(3000);
		expect(calls(invoke, 'pos_companion_events')).toEqual([]);
		expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBeNull();
	});

	it('an answer without a code is not a session', async () => {
		shell({ pos_companion_session: () => ({ session_id: 's' }) });
		await companion.init();
		expect(get(companion).isConnected).toBe(false);
	});

	it('a new code on request forgets the stored session', async () => {
		localStorage.setItem(SESSION_STORAGE_KEY, 'old');
		const invoke = shell({
			pos_companion_session: (args) => (args.sessionId ? session('old', '111111') : session('new', '222222')),
			pos_companion_events: () => []
		});
		await companion.openModal();
		await companion.regenerateCode();
		expect(calls(invoke, 'pos_companion_session')).toEqual([
			{ sessionId: 'old', deviceName: 'Kassza 1' },
			{ sessionId: null, deviceName: 'Kassza 1' }
		]);
		expect(get(companion).pairingCode).toBe('222222');
		expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBe('new');
	});

	it('a lost session is replaced by a new one whose code shows', async () => {
		let sessions = 0;
		const invoke = shell({
			pos_companion_session: () => (++sessions === 1 ? session('s1', '111111') : session('s2', '222222')),
			pos_companion_events: (args) => {
				if (args.sessionId === 's1') throw 'SESSION_NOT_FOUND';
				return [];
			}
		});
		await companion.openModal();
		await vi.advanceTimersByTimeAsync(1000);
		expect(calls(invoke, 'pos_companion_session').at(-1)).toEqual({ sessionId: null, deviceName: 'Kassza 1' });
		expect(get(companion)).toMatchObject({ sessionId: 's2', pairingCode: '222222', isConnected: true, showModal: true });
		expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBe('s2');
		await vi.advanceTimersByTimeAsync(1000);
		expect(calls(invoke, 'pos_companion_events').at(-1)).toEqual({ sessionId: 's2' });
	});

	it('when renewing fails the old code leaves the screen and later ticks try again', async () => {
		let renewals = 0;
		const invoke = shell({
			pos_companion_session: (args) => {
				if (args.sessionId === 'stored') return session('stored', '111111');
				if (++renewals < 3) throw 'Szerver hiba (503 Service Unavailable): ';
				return session('fresh', '333333');
			},
			pos_companion_events: (args) => {
				if (args.sessionId === 'stored') throw 'SESSION_NOT_FOUND';
				return [];
			}
		});
		localStorage.setItem(SESSION_STORAGE_KEY, 'stored');
		await companion.openModal();
		await vi.advanceTimersByTimeAsync(1000);
		expect(get(companion)).toMatchObject({ sessionId: null, pairingCode: null, isConnected: false });
		expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBeNull();
		await vi.advanceTimersByTimeAsync(1000);
		expect(get(companion).pairingCode).toBeNull();
		await vi.advanceTimersByTimeAsync(1000);
		expect(get(companion).pairingCode).toBe('333333');
		expect(calls(invoke, 'pos_companion_session').slice(1)).toEqual([
			{ sessionId: null, deviceName: 'Kassza 1' },
			{ sessionId: null, deviceName: 'Kassza 1' },
			{ sessionId: null, deviceName: 'Kassza 1' }
		]);
	});

	it.each([
		['a transport error naming port 4040', 'error sending request for url (http://10.0.0.4:4040/api/pos/companion/events): refused'],
		['a time-out', 'operation timed out after 5000 ms'],
		['an HTTP 404 text of another service', 'HTTP 404']
	])('%s keeps the pairing and polls again', async (_case, text) => {
		let failed = false;
		const invoke = shell({
			pos_companion_session: () => session('s1', '111111'),
			pos_companion_events: () => {
				if (!failed) {
					failed = true;
					throw text;
				}
				return [];
			}
		});
		await companion.openModal();
		await vi.advanceTimersByTimeAsync(2000);
		expect(calls(invoke, 'pos_companion_session')).toHaveLength(1);
		expect(get(companion)).toMatchObject({ sessionId: 's1', pairingCode: '111111' });
		expect(calls(invoke, 'pos_companion_events')).toEqual([{ sessionId: 's1' }, { sessionId: 's1' }]);
	});

	it('no poll starts while the previous one runs, and scans are handed over once, in order', async () => {
		await products.loadProducts();
		const pending: Array<(events: unknown) => void> = [];
		const invoke = shell({
			pos_companion_session: () => session('s1', '111111'),
			pos_companion_events: () => new Promise((resolve) => pending.push(resolve))
		});
		await products.loadProducts();
		await companion.openModal();
		await vi.advanceTimersByTimeAsync(4000);
		// A slow back office: four ticks passed, one request in flight.
		expect(calls(invoke, 'pos_companion_events')).toHaveLength(1);
		pending[0]([{ barcode: 'FOL-004' }, { barcode: 'TLT-003' }, { barcode: 'FOL-004' }]);
		await settle();
		expect(cart.current().items.map((i) => [i.product_id, i.quantity])).toEqual([
			[4, 2],
			[3, 1]
		]);
		await vi.advanceTimersByTimeAsync(1000);
		expect(calls(invoke, 'pos_companion_events')).toHaveLength(2);
	});

	it('a repeated open while the session request runs sends one request', async () => {
		let release: (v: unknown) => void = () => {};
		const invoke = shell({
			pos_companion_session: () => new Promise((resolve) => (release = resolve)),
			pos_companion_events: () => []
		});
		const first = companion.openModal();
		const second = companion.openModal();
		release(session('s1', '123456'));
		await Promise.all([first, second]);
		expect(calls(invoke, 'pos_companion_session')).toHaveLength(1);
		expect(get(companion).pairingCode).toBe('123456');
	});

	it("the header's menu entry opens the modal and shows the code", async () => {
		shell({ pos_companion_session: () => session('s1', '654321'), pos_companion_events: () => [] });
		expect(get(headerLink.pairingCode)).toBeNull();
		headerLink.openModal();
		await settle();
		expect(get(companion).showModal).toBe(true);
		expect(get(headerLink.pairingCode)).toBe('654321');
	});
});
