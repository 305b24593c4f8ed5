import { beforeEach, describe, expect, it } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge } from './bridge';
import { freshScreenEachTest } from './screenHooks';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import WebOrdersPage from '../routes/web-orders/+page.svelte';
import { parcelsInMaking } from '$lib/online/webOrders';

const KEPT = 'pos_parcels_in_making';

interface Order {
	pid: string;
	order_number: string;
	customer_name: string;
	customer_phone: string;
	total: number;
	shipping_provider: string;
	status: string;
	foxpost_barcode: string;
	created_at: string;
}

/**
 * A back office that keeps its orders and answers the till's commands as the
 * real one does; `refuse*` and `lose*` make the next call fail before or after
 * the back office acted on it.
 */
function fakeBackOffice(orders: Order[]) {
	const office = {
		orders,
		parcels: 0,
		// The till's own settings table: it outlives a restart of the program.
		settings: new Map<string, string>(),
		// SQLite's own text for the next settings read or write, as the backend passes it on.
		settingsReadFails: '',
		settingsWriteFails: '',
		// What the till had written down when each parcel request reached the back office.
		keptWhenSent: [] as (string | null)[],
		// The request stays out for ever: the till is killed before any answer.
		hangParcel: false,
		refuseStatus: '' as string,
		loseParcelAnswer: false,
		// The back office is still making the parcel when the till gives up on its answer.
		slowParcel: false,
		refuseParcel: '',
		finishParcel() {
			const o = office.orders.find((x) => !x.foxpost_barcode)!;
			office.parcels += 1;
			o.foxpost_barcode = `CLFOX${office.parcels}`;
		},
		listDown: false,
		calls: [] as string[]
	};
	installBridge((name, args) => {
		office.calls.push(name);
		const order = office.orders.find((o) => o.pid === args.orderPid);
		switch (name) {
			case 'get_setting':
				if (office.settingsReadFails) throw office.settingsReadFails;
				return office.settings.get(String(args.key)) ?? null;
			case 'save_setting':
				if (office.settingsWriteFails) throw office.settingsWriteFails;
				office.settings.set(String(args.key), String(args.value));
				return null;
			case 'fetch_web_orders':
				if (office.listDown) throw 'A háttérrendszer nem érhető el';
				return office.orders.map((o) => ({ ...o }));
			case 'update_web_order_status':
				if (office.refuseStatus) throw office.refuseStatus;
				order!.status = String(args.status);
				return { ...order };
			case 'foxpost_create_parcel':
				office.keptWhenSent.push(office.settings.get(KEPT) ?? null);
				if (office.hangParcel) return new Promise(() => {});
				if (office.refuseParcel) throw office.refuseParcel;
				if (office.slowParcel)
					throw `error sending request for url (http://bo.test/api/orders/${args.orderPid}/foxpost/parcel): Operation timed out after 30000 milliseconds with 0 bytes received`;
				if (!order!.foxpost_barcode) {
					office.parcels += 1;
					order!.foxpost_barcode = `CLFOX${office.parcels}`;
				}
				if (office.loseParcelAnswer) throw 'A művelet kimenete ismeretlen: időtúllépés (30 s)';
				return { barcode: order!.foxpost_barcode, order: { ...order } };
			case 'foxpost_download_label':
				return [37, 80, 68, 70];
			case 'save_and_open_pdf':
				return '/home/pos/Downloads/x.pdf';
		}
		throw `unexpected command ${name}`;
	});
	return office;
}

const order = (over: Partial<Order>): Order => ({
	pid: 'o1',
	order_number: 'WEB-1',
	customer_name: 'Kiss Anna',
	customer_phone: '+36301112222',
	total: 12990,
	shipping_provider: 'foxpost',
	status: 'pending',
	foxpost_barcode: '',
	created_at: '2026-12-16T09:00:00Z',
	...over
});

async function answerAlert(text: string) {
	await waitFor(() => expect(get(dialogRequest)?.message).toBe(text));
	respondDialog(true);
}

/** The program ends and starts again: only what the settings hold is left. */
function restart(running: { unmount(): void }) {
	running.unmount();
	parcelsInMaking.set({});
	render(WebOrdersPage);
}

const rowOf = (pid: string) => screen.getAllByTestId('order-row').find((r) => r.dataset.pid === pid)!;

freshScreenEachTest();
// Parcels being made are remembered beside the screen: each test starts without any.
beforeEach(() => parcelsInMaking.set({}));

describe('a refused status change', () => {
	it('shows the order’s real status in the row again', async () => {
		const office = fakeBackOffice([order({ pid: 'o1', status: 'pending' })]);
		const user = userEvent.setup();
		render(WebOrdersPage);
		const select = (await screen.findByTestId('order-status')) as HTMLSelectElement;
		expect(select.value).toBe('pending');

		office.refuseStatus = 'Az állapot nem módosítható';
		await user.selectOptions(select, 'cancelled');
		await answerAlert('Az állapot nem módosítható');
		await waitFor(() => expect((within(rowOf('o1')).getByTestId('order-status') as HTMLSelectElement).value).toBe('pending'));
		expect(rowOf('o1').dataset.status).toBe('pending');
		expect(office.orders[0].status).toBe('pending');

		// Changed meanwhile at the back office: the row follows the back office, not its old copy.
		office.orders[0].status = 'confirmed';
		await user.selectOptions(within(rowOf('o1')).getByTestId('order-status'), 'shipped');
		await answerAlert('Az állapot nem módosítható');
		await waitFor(() => expect((within(rowOf('o1')).getByTestId('order-status') as HTMLSelectElement).value).toBe('confirmed'));
		expect(rowOf('o1').dataset.status).toBe('confirmed');
	});

	it('keeps the old status when even the list cannot be read', async () => {
		const office = fakeBackOffice([order({ pid: 'o1', status: 'processing' })]);
		const user = userEvent.setup();
		render(WebOrdersPage);
		const select = (await screen.findByTestId('order-status')) as HTMLSelectElement;
		office.refuseStatus = 'Hálózati hiba';
		office.listDown = true;
		await user.selectOptions(select, 'delivered');
		await answerAlert('Hálózati hiba');
		await waitFor(() => expect((within(rowOf('o1')).getByTestId('order-status') as HTMLSelectElement).value).toBe('processing'));
	});
});

describe('a parcel whose outcome is unknown', () => {
	it('reloads the order and offers only its label, never a second parcel', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		render(WebOrdersPage);
		const button = await screen.findByTestId('order-label');
		expect(button.textContent).toBe('Csomag + címke');

		// The back office made the parcel, but its answer never reached the till.
		office.loseParcelAnswer = true;
		await user.click(button);
		await answerAlert('Foxpost címke hiba: A művelet kimenete ismeretlen: időtúllépés (30 s)');
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Címke'));
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Címke kész');

		office.loseParcelAnswer = false;
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		expect(office.parcels).toBe(1);
		expect(office.calls.filter((c) => c === 'foxpost_create_parcel')).toHaveLength(1);
	});

	it('offers no parcel while the order cannot be read back, only a check of its state', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		render(WebOrdersPage);
		const button = await screen.findByTestId('order-label');
		office.loseParcelAnswer = true;
		office.listDown = true;
		await user.click(button);
		await answerAlert('Foxpost címke hiba: A művelet kimenete ismeretlen: időtúllépés (30 s)');
		const check = await waitFor(() => {
			const b = within(rowOf('o1')).getByTestId('order-label');
			expect(b.textContent).toBe('Állapot ellenőrzése');
			return b;
		});
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Csomag készül…');

		office.listDown = false;
		await user.click(check);
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Címke'));
		expect(office.calls.filter((c) => c === 'foxpost_create_parcel')).toHaveLength(1);
		expect(office.calls).not.toContain('foxpost_download_label');
		expect(office.parcels).toBe(1);
	});

	it('a parcel request that timed out while the back office was still making it is never followed by a second one', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		const first = render(WebOrdersPage);
		const button = await screen.findByTestId('order-label');
		office.slowParcel = true;
		await user.click(button);
		await answerAlert(
			'Foxpost címke hiba: error sending request for url (http://bo.test/api/orders/o1/foxpost/parcel): Operation timed out after 30000 milliseconds with 0 bytes received'
		);
		// The list read at once shows no parcel yet: the row says it is being made.
		const making = () => {
			expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Csomag készül…');
			expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Állapot ellenőrzése');
		};
		await waitFor(making);
		// A refresh, a check, or leaving the screen and coming back: still no second request.
		await user.click(screen.getByTestId('orders-refresh'));
		await waitFor(() => expect(office.calls.filter((c) => c === 'fetch_web_orders').length).toBeGreaterThanOrEqual(3));
		making();
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(screen.getByTestId('orders-toast').textContent).toContain('A csomag még nem jelent meg'));
		making();
		first.unmount();
		render(WebOrdersPage);
		await waitFor(making);

		// The back office finishes; the next read shows the parcel and its label is offered.
		office.slowParcel = false;
		office.finishParcel();
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Címke kész'));
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		expect(office.calls.filter((c) => c === 'foxpost_create_parcel')).toHaveLength(1);
		expect(office.parcels).toBe(1);
	});

	it.each([
		['the back office made it', '', 'Címke kész', 'Címke'],
		['the back office refused it', 'Foxpost csomag létrehozása sikertelen: {"error":"Foxpost nem elérhető"}', 'Nincs címke', 'Csomag + címke'],
		[
			'the back office could not be reached',
			'error sending request for url (http://bo.test/api/orders/o1/foxpost/parcel): Failed to connect to bo.test port 80: Connection refused',
			'Nincs címke',
			'Csomag + címke'
		],
		['the till has no credential to send it with', 'Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító', 'Nincs címke', 'Csomag + címke']
	])('a parcel request whose outcome is known (%s) is written down before it leaves and forgotten after', async (_case, refusal, badge, button) => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		const first = render(WebOrdersPage);
		office.refuseParcel = refusal;
		await user.click(await screen.findByTestId('order-label'));
		if (refusal) await answerAlert(`Foxpost címke hiba: ${refusal}`);
		else await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe(button));
		expect(office.keptWhenSent).toEqual(['["o1"]']);
		await waitFor(() => expect(office.settings.get(KEPT)).toBe('[]'));

		// A restart finds nothing being made.
		restart(first);
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe(button));
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe(badge);
		if (!refusal) return;
		// Nothing was made, so the cashier may ask again.
		office.refuseParcel = '';
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		expect(office.parcels).toBe(1);
	});
});

describe('a parcel request written down first', () => {
	const making = () => {
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Csomag készül…');
		expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Állapot ellenőrzése');
		expect(within(rowOf('o1')).queryByText('Csomag + címke')).toBeNull();
	};

	it.each([
		['the till is killed while the request is out', true],
		['the till is restarted after the request timed out', false]
	])('survives a restart when %s, and no second parcel is asked for', async (_case, killed) => {
		const office = fakeBackOffice([order({ pid: 'o1' }), order({ pid: 'o2', order_number: 'WEB-2' })]);
		const user = userEvent.setup();
		const first = render(WebOrdersPage);
		await screen.findAllByTestId('order-label');
		if (killed) office.hangParcel = true;
		else office.slowParcel = true;
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(office.keptWhenSent).toEqual(['["o1"]']));
		if (!killed)
			await answerAlert(
				'Foxpost címke hiba: error sending request for url (http://bo.test/api/orders/o1/foxpost/parcel): Operation timed out after 30000 milliseconds with 0 bytes received'
			);

		restart(first);
		await waitFor(making);
		// The other order is untouched.
		expect(within(rowOf('o2')).getByTestId('order-label').textContent).toBe('Csomag + címke');

		// The back office finishes: a check shows the parcel and the till forgets its note.
		office.hangParcel = office.slowParcel = false;
		office.finishParcel();
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Címke kész'));
		await waitFor(() => expect(office.settings.get(KEPT)).toBe('[]'));
		expect(office.calls.filter((c) => c === 'foxpost_create_parcel')).toHaveLength(1);
		expect(office.parcels).toBe(1);
	});

	it.each([
		['it cannot be written', 'settingsWriteFails'],
		['the notes already kept cannot be read', 'settingsReadFails']
	] as const)('is not sent when %s, and the cashier is told', async (_case, fault) => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		office[fault] = 'database or disk is full';
		render(WebOrdersPage);
		await user.click(await screen.findByTestId('order-label'));
		await answerAlert(
			'Foxpost címke hiba: A kassza nem tudta feljegyezni a csomagkérést, ezért csomagot nem kért a háttérirodától. ' +
				'A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.'
		);
		expect(office.calls).not.toContain('foxpost_create_parcel');
		expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Csomag + címke');
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Nincs címke');

		// Room again on the disk: the same press asks for the parcel, written down first.
		office[fault] = '';
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		expect(office.keptWhenSent).toEqual(['["o1"]']);
		expect(office.parcels).toBe(1);
	});
	it('an order an earlier run asked a parcel for gets none while those notes could not be read at opening', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		office.settings.set(KEPT, '["o1"]');
		office.settingsReadFails = 'disk I/O error';
		render(WebOrdersPage);
		const button = await screen.findByTestId('order-label');
		expect(button.textContent).toBe('Csomag + címke');

		office.settingsReadFails = '';
		await user.click(button);
		await answerAlert(
			'Foxpost címke hiba: Ennek a rendelésnek a csomagját a kassza már kérte, de a háttériroda visszajelzése nem érkezett meg; amíg a csomag meg nem jelenik, újat nem kérünk.'
		);
		await waitFor(making);
		expect(office.calls).not.toContain('foxpost_create_parcel');
		expect(office.settings.get(KEPT)).toBe('["o1"]');
	});
});
