import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { installBridge, removeBridge } from './bridge';

// The router as the screens meet it: a navigation asks every registered guard
// first, and a guard that cancels keeps the screen where it is.
const router = vi.hoisted(() => ({ went: [] as string[] }));
vi.mock('$app/navigation', async () => {
	const { onDestroy } = await import('svelte');
	type Guard = (navigation: { type: string; cancel: () => void }) => void;
	const guards = new Set<Guard>();
	return {
		beforeNavigate(guard: Guard) {
			guards.add(guard);
			onDestroy(() => guards.delete(guard));
		},
		async goto(url: string) {
			let cancelled = false;
			for (const guard of guards) guard({ type: 'goto', cancel: () => (cancelled = true) });
			if (!cancelled) router.went.push(url);
		}
	};
});

import FloorPage from '../routes/restaurant/+page.svelte';
import PlannerPage from '../routes/restaurant/planner/+page.svelte';

// The back office's hospitality service as the floor and the planner see it:
// one room, two tables (T-1 free, T-2 with guests and a dish), every request kept.

interface Call {
	method: string;
	path: string;
	body: Record<string, unknown>;
}

let calls: Call[];
let alerts: string[];
let confirms: string[];
let confirmAnswer: boolean;
let nextTableId: number;
// While set, the back office refuses a new booking with this message.
let bookingRefusal: string | null;
// While set, creating a table waits for it: the back office has not answered yet.
let createGate: Promise<void> | null;

const table = (id: number, number: string, status: string) => ({
	id,
	zone_id: 1,
	table_number: number,
	name: null,
	seats: 4,
	status,
	pos_x: 40 + id * 160,
	pos_y: 40,
	width: 110,
	height: 90,
	shape: 'rect',
	rotation: 0
});

const tables = () => [
	{ table: table(1, 'T-1', 'free'), active_order: null, active_items: [] },
	{
		table: table(2, 'T-2', 'occupied'),
		active_order: { id: 50, subtotal: 2400, total_amount: 2400, guest_count: 2, waiter_name: 'Tóth Bence' },
		active_items: [
			{ id: 1, product_id: 9, product_name: 'Gulyásleves', quantity: 1, unit_price: 2400, total_price: 2400, course: 'main', status: 'ordered' }
		]
	}
];

function backOffice() {
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string, init: RequestInit = {}) => {
			const path = new URL(url).pathname;
			const method = init.method ?? 'GET';
			const body = init.body ? JSON.parse(String(init.body)) : {};
			calls.push({ method, path, body });
			const json = (value: unknown, status = 200) =>
				new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
			if (method === 'GET' && path === '/api/hospitality/zones') return json([{ id: 1, name: 'Terem', zone_type: 'indoor', color: '#10b981' }]);
			if (method === 'GET' && path === '/api/hospitality/tables') return json(tables());
			if (method === 'GET' && path === '/api/hospitality/reservations') return json([]);
			if (method === 'POST' && path === '/api/hospitality/tables') {
				if (createGate) await createGate;
				return json({ ...body, id: nextTableId++, status: 'free' });
			}
			if (method === 'PUT' && path === '/api/hospitality/tables/layout') return json({ success: true });
			if (method === 'POST' && /\/tables\/\d+\/open$/.test(path)) return json({ success: true });
			if (method === 'POST' && /\/orders\/\d+\/items$/.test(path)) return json({ success: true });
			if (method === 'POST' && path === '/api/hospitality/reservations')
				return bookingRefusal ? json({ message: bookingRefusal }, 409) : json({ success: true });
			if (method === 'POST' && path === '/api/hospitality/zones') return json({ ...body, id: 2 });
			return json({}, 404);
		})
	);
}

beforeEach(() => {
	calls = [];
	alerts = [];
	confirms = [];
	confirmAnswer = true;
	router.went = [];
	nextTableId = 10;
	bookingRefusal = null;
	createGate = null;
	localStorage.clear();
	vi.stubGlobal('alert', (m: string) => alerts.push(m));
	vi.stubGlobal('confirm', (m: string) => {
		confirms.push(m);
		return confirmAnswer;
	});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	installBridge((name, args) => {
		if (name === 'get_setting') return args.key === 'api_url' ? 'http://bo.test' : null;
		return null;
	});
	backOffice();
});
afterEach(() => {
	cleanup();
	vi.unstubAllGlobals();
	removeBridge();
});

const sent = (method: string, pattern: RegExp) => calls.filter((c) => c.method === method && pattern.test(c.path));

async function floorTable(number: string) {
	return waitFor(() => {
		const found = screen.getAllByTestId('floor-table').find((el) => el.dataset.tableNumber === number);
		if (!found) throw new Error(`no table ${number}`);
		return found;
	});
}

async function plannerTable(number: string) {
	return waitFor(() => {
		const found = screen.getAllByTestId('planner-table').find((el) => el.dataset.tableNumber === number);
		if (!found) throw new Error(`no table ${number}`);
		return found;
	});
}

describe('the floor planner', { timeout: 30000 }, () => {
	it('one press, even a double one, makes one table', async () => {
		const user = userEvent.setup();
		render(PlannerPage);
		await plannerTable('T-2');
		let answer!: () => void;
		createGate = new Promise((resolve) => (answer = resolve));
		await user.dblClick(screen.getByTestId('add-round'));
		await user.click(screen.getByTestId('add-rect'));
		expect(sent('POST', /^\/api\/hospitality\/tables$/)).toHaveLength(1);
		answer();
		await plannerTable('T-3');
		expect(screen.getAllByTestId('planner-table').map((el) => el.dataset.tableNumber)).toEqual(['T-1', 'T-2', 'T-3']);
	});

	it.each([
		['no number', 'planner-number', '', 'Az asztal számát / kódját meg kell adni.'],
		['-4 seats', 'planner-seats', '-4', 'Férőhely: A legkisebb megadható érték: 1 db.'],
		['no seats', 'planner-seats', '', 'Férőhely: Adjon meg egy számot.'],
		['2.5 seats', 'planner-seats', '2.5', 'Férőhely: Csak egész számot adjon meg.'],
		['31 seats', 'planner-seats', '31', 'Férőhely: A legnagyobb megadható érték: 30 db.'],
		['a width of 20 px', 'planner-width', '20', 'Szélesség: A legkisebb megadható érték: 40 px.'],
		['a height of 900 px', 'planner-height', '900', 'Magasság: A legnagyobb megadható érték: 400 px.']
	])('a table with %s is refused with a message and the layout is not saved', async (_case, field, typed, message) => {
		const user = userEvent.setup();
		render(PlannerPage);
		await user.click(await plannerTable('T-1'));
		await user.clear(screen.getByTestId(field));
		if (typed) await user.type(screen.getByTestId(field), typed);
		expect(screen.getByTestId('planner-error').textContent).toBe(message);
		await user.click(screen.getByTestId('planner-save'));
		expect(alerts).toEqual([expect.stringContaining(message)]);
		expect(alerts[0]).toMatch(/^Az elrendezés nem menthető/);
		expect(sent('PUT', /layout$/)).toHaveLength(0);
		expect(screen.queryByTestId('planner-toast')).toBeNull();
	});

	it('typed sizes are what the layout sends', async () => {
		const user = userEvent.setup();
		render(PlannerPage);
		await user.click(await plannerTable('T-1'));
		await user.clear(screen.getByTestId('planner-width'));
		await user.type(screen.getByTestId('planner-width'), '160');
		await user.clear(screen.getByTestId('planner-height'));
		await user.type(screen.getByTestId('planner-height'), '80');
		await user.clear(screen.getByTestId('planner-seats'));
		await user.type(screen.getByTestId('planner-seats'), '6');
		await user.click(screen.getByTestId('planner-save'));
		await waitFor(() => expect(sent('PUT', /layout$/)).toHaveLength(1));
		const layout = sent('PUT', /layout$/)[0].body.tables as { id: number; width: number; height: number }[];
		expect(layout.find((t) => t.id === 1)).toMatchObject({ width: 160, height: 80 });
		// The seat count has no request that stores it: the save says so instead of keeping quiet.
		await waitFor(() => expect(alerts).toEqual([expect.stringContaining('nem lett elmentve')]));
	});
});

describe('the floor planner says what its save kept', { timeout: 30000 }, () => {
	it('a moved table saves with the message as written, and leaving afterwards asks nothing', async () => {
		const user = userEvent.setup();
		render(PlannerPage);
		await user.click(await plannerTable('T-1'));
		await user.clear(screen.getByTestId('planner-width'));
		await user.type(screen.getByTestId('planner-width'), '150');
		await user.click(screen.getByTestId('planner-save'));
		expect((await screen.findByTestId('planner-toast')).textContent?.trim()).toBe('Alaprajz sikeresen elmentve!');
		await user.click(screen.getByTestId('planner-back'));
		expect(confirms).toEqual([]);
		expect(router.went).toEqual(['/restaurant']);
	});

	it('a number, name or seat edit is not reported as saved: the message says so and the table shows what the back office holds', async () => {
		const user = userEvent.setup();
		render(PlannerPage);
		await user.click(await plannerTable('T-1'));
		await user.clear(screen.getByTestId('planner-seats'));
		await user.type(screen.getByTestId('planner-seats'), '6');
		await user.clear(screen.getByTestId('planner-number'));
		await user.type(screen.getByTestId('planner-number'), 'T-9');
		await user.click(screen.getByTestId('planner-save'));
		await waitFor(() => expect(alerts).toHaveLength(1));
		expect(sent('PUT', /layout$/)).toHaveLength(1);
		expect(alerts[0]).toContain('nem lett elmentve');
		expect(alerts[0]).toContain('T-1');
		expect(screen.queryByTestId('planner-toast')).toBeNull();
		expect((screen.getByTestId('planner-seats') as HTMLInputElement).value).toBe('4');
		expect((screen.getByTestId('planner-number') as HTMLInputElement).value).toBe('T-1');
	});

	it.each([
		['a resized table', 'planner-width', '150'],
		['a seat count', 'planner-seats', '6']
	])('leaving with %s not saved asks first, and staying keeps the edit', async (_case, field, typed) => {
		const user = userEvent.setup();
		render(PlannerPage);
		await user.click(await plannerTable('T-1'));
		await user.clear(screen.getByTestId(field));
		await user.type(screen.getByTestId(field), typed);
		confirmAnswer = false;
		await user.click(screen.getByTestId('planner-back'));
		expect(confirms).toHaveLength(1);
		expect(router.went).toEqual([]);
		expect((screen.getByTestId(field) as HTMLInputElement).value).toBe(typed);
		confirmAnswer = true;
		await user.click(screen.getByTestId('planner-back'));
		expect(router.went).toEqual(['/restaurant']);
	});

	it('leaving without a change asks nothing', async () => {
		const user = userEvent.setup();
		render(PlannerPage);
		await user.click(await plannerTable('T-1'));
		await user.click(screen.getByTestId('planner-back'));
		expect(confirms).toEqual([]);
		expect(router.went).toEqual(['/restaurant']);
	});
});

describe('what the floor\'s and the planner\'s forms keep between openings', { timeout: 30000 }, () => {
	const selectOf = (dialog: HTMLElement, index = 0) => dialog.querySelectorAll('select')[index] as HTMLSelectElement;

	it('the menu keeps the hand-written dish\'s price and course; an added dish leaves no name and one piece', async () => {
		const user = userEvent.setup();
		render(FloorPage);
		await user.click(await floorTable('T-2'));
		await user.click(await waitFor(() => screen.getByTestId('open-menu')));
		let menu = screen.getByTestId('menu-dialog');
		await user.clear(screen.getByTestId('custom-price'));
		await user.type(screen.getByTestId('custom-price'), '900');
		await user.selectOptions(selectOf(menu), 'dessert');
		await user.click(screen.getByTestId('menu-close'));

		await user.click(screen.getByTestId('open-menu'));
		menu = screen.getByTestId('menu-dialog');
		expect((screen.getByTestId('custom-price') as HTMLInputElement).value).toBe('900');
		expect(selectOf(menu).value).toBe('dessert');
		await user.type(screen.getByPlaceholderText('Egyedi megnevezés (pl. Személyzeti kávé)'), 'Torta');
		await user.clear(screen.getByTestId('custom-qty'));
		await user.type(screen.getByTestId('custom-qty'), '3');
		await user.click(screen.getByRole('button', { name: 'Felvétel' }));
		await waitFor(() => expect(screen.queryByTestId('menu-dialog')).toBeNull());
		expect(sent('POST', /\/items$/)[0].body).toMatchObject({ product_name: 'Torta', quantity: 3, unit_price: 900, course: 'dessert' });

		await user.click(screen.getByTestId('open-menu'));
		menu = screen.getByTestId('menu-dialog');
		expect((screen.getByTestId('custom-price') as HTMLInputElement).value).toBe('900');
		expect(selectOf(menu).value).toBe('dessert');
		expect((screen.getByPlaceholderText('Egyedi megnevezés (pl. Személyzeti kávé)') as HTMLInputElement).value).toBe('');
		expect((screen.getByTestId('custom-qty') as HTMLInputElement).value).toBe('1');
	});

	it('a booking keeps what was typed when its save failed; a saved one leaves table, guests, date, time and duration', async () => {
		const user = userEvent.setup();
		render(FloorPage);
		await floorTable('T-1');
		const openForm = async () => {
			await user.click(screen.getByTestId('open-reservations'));
			await user.click(await waitFor(() => screen.getByRole('button', { name: '+ Új Foglalás' })));
			return waitFor(() => screen.getByTestId('new-reservation-form'));
		};
		let form = await openForm();
		await user.selectOptions(selectOf(form), '1');
		await user.selectOptions(selectOf(form, 1), '90');
		const time = form.querySelector('input[type="time"]') as HTMLInputElement;
		await user.clear(time);
		await user.type(time, '19:30');
		await user.type(screen.getByPlaceholderText('pl. Kovács Anna'), 'Kovács Anna');
		await user.clear(screen.getByTestId('res-guests'));
		await user.type(screen.getByTestId('res-guests'), '6');
		bookingRefusal = 'Az asztal erre az időre már foglalt';
		await user.click(screen.getByRole('button', { name: 'Foglalás Mentése' }));
		await waitFor(() => expect(alerts).toEqual(['Foglalás rögzítése sikertelen: Az asztal erre az időre már foglalt']));
		await user.click(within(form).getByRole('button', { name: 'Mégse' }));
		await user.click(within(screen.getByTestId('reservations-dialog')).getByRole('button', { name: 'Bezárás' }));

		form = await openForm();
		const shown = () => ({
			table: selectOf(form).value,
			duration: selectOf(form, 1).value,
			time: (form.querySelector('input[type="time"]') as HTMLInputElement).value,
			name: (screen.getByPlaceholderText('pl. Kovács Anna') as HTMLInputElement).value,
			guests: (screen.getByTestId('res-guests') as HTMLInputElement).value
		});
		expect(shown()).toEqual({ table: '1', duration: '90', time: '19:30', name: 'Kovács Anna', guests: '6' });

		bookingRefusal = null;
		await user.click(screen.getByRole('button', { name: 'Foglalás Mentése' }));
		await waitFor(() => expect(screen.queryByTestId('new-reservation-form')).toBeNull());
		expect(sent('POST', /\/reservations$/).at(-1)!.body).toMatchObject({ table_id: 1, guest_count: 6, duration_minutes: 90 });
		form = await openForm();
		expect(shown()).toEqual({ table: '1', duration: '90', time: '19:30', name: '', guests: '6' });
	});

	it('the zone form keeps its type and colour after a room is made, and starts with no name', async () => {
		const user = userEvent.setup();
		render(PlannerPage);
		await plannerTable('T-1');
		await user.click(screen.getByTestId('planner-new-zone'));
		let form = screen.getByTestId('zone-form');
		await user.type(screen.getByTestId('zone-name'), 'Terasz');
		await user.selectOptions(selectOf(form), 'outdoor');
		const colour = form.querySelector('input[type="color"]') as HTMLInputElement;
		await fireEvent.input(colour, { target: { value: '#f59e0b' } });
		await user.click(screen.getByTestId('zone-submit'));
		await waitFor(() => expect(screen.queryByTestId('zone-form')).toBeNull());
		expect(sent('POST', /\/zones$/)[0].body).toEqual({ name: 'Terasz', zone_type: 'outdoor', color: '#f59e0b' });

		await user.click(screen.getByTestId('planner-new-zone'));
		form = screen.getByTestId('zone-form');
		expect((screen.getByTestId('zone-name') as HTMLInputElement).value).toBe('');
		expect(selectOf(form).value).toBe('outdoor');
		expect((form.querySelector('input[type="color"]') as HTMLInputElement).value).toBe('#f59e0b');
	});
});

describe('the floor screen number fields', { timeout: 30000 }, () => {

	it('the view toggle keeps its titles', async () => {
		render(FloorPage);
		await floorTable('T-1');
		expect(screen.getByTestId('view-canvas').title).toBe('2D Vizuális Alaprajz');
		expect(screen.getByTestId('view-grid').title).toBe('Rácslista nézet');
	});

	it('guests of a table being opened: 0 is not sent, 3 is', async () => {
		const user = userEvent.setup();
		render(FloorPage);
		await user.click(await floorTable('T-1'));
		const guests = screen.getByTestId('open-guests');
		await user.clear(guests);
		await user.type(guests, '0');
		await user.click(screen.getByTestId('open-submit'));
		// The field marks it at once, the press is refused with the same words, and nothing is sent.
		expect(guests.getAttribute('aria-invalid')).toBe('true');
		expect(within(screen.getByTestId('open-table-form')).getByRole('alert').textContent).toBe('A legkisebb megadható érték: 1 db.');
		expect(alerts).toEqual(['Vendégek száma: A legkisebb megadható érték: 1 db.']);
		expect(sent('POST', /\/open$/)).toHaveLength(0);
		await user.clear(guests);
		await user.type(guests, '3');
		await user.click(screen.getByTestId('open-submit'));
		await waitFor(() => expect(sent('POST', /\/open$/)).toHaveLength(1));
		expect(sent('POST', /\/open$/)[0].body).toMatchObject({ guest_count: 3 });
	});

	it('a free-text dish: an empty price is not sent, typed price and quantity are', async () => {
		const user = userEvent.setup();
		render(FloorPage);
		await user.click(await floorTable('T-2'));
		await user.click(await waitFor(() => screen.getByTestId('open-menu')));
		await user.type(screen.getByPlaceholderText('Egyedi megnevezés (pl. Személyzeti kávé)'), 'Személyzeti kávé');
		await user.clear(screen.getByTestId('custom-price'));
		await user.clear(screen.getByTestId('custom-qty'));
		await user.type(screen.getByTestId('custom-qty'), '2');
		await user.click(screen.getByRole('button', { name: 'Felvétel' }));
		expect(sent('POST', /\/items$/)).toHaveLength(0);
		await user.type(screen.getByTestId('custom-price'), '450');
		await user.click(screen.getByRole('button', { name: 'Felvétel' }));
		await waitFor(() => expect(sent('POST', /\/items$/)).toHaveLength(1));
		expect(sent('POST', /\/items$/)[0].body).toMatchObject({ product_name: 'Személyzeti kávé', quantity: 2, unit_price: 450 });
	});

	it('guests of a booking are read from their field', async () => {
		const user = userEvent.setup();
		render(FloorPage);
		await floorTable('T-1');
		await user.click(screen.getByTestId('open-reservations'));
		await user.click(await waitFor(() => screen.getByRole('button', { name: '+ Új Foglalás' })));
		const form = await waitFor(() => screen.getByTestId('new-reservation-form'));
		await user.selectOptions(form.querySelector('select')!, '1');
		await user.type(screen.getByPlaceholderText('pl. Kovács Anna'), 'Kovács Anna');
		await user.clear(screen.getByTestId('res-guests'));
		await user.type(screen.getByTestId('res-guests'), '6');
		await user.click(screen.getByRole('button', { name: 'Foglalás Mentése' }));
		await waitFor(() => expect(sent('POST', /\/reservations$/)).toHaveLength(1));
		expect(sent('POST', /\/reservations$/)[0].body).toMatchObject({ table_id: 1, guest_name: 'Kovács Anna', guest_count: 6 });
	});
});
