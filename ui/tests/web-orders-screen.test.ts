import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge } from './bridge';
import { freshScreenEachTest } from './screenHooks';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import WebOrdersPage from '../routes/web-orders/+page.svelte';
import { resetParcelsInMaking } from '$lib/online/webOrders';

const KEPT = 'pos_parcels_in_making';

const ANSWER_LOST =
	'Foxpost címke hiba: A háttériroda nem válaszolt a csomagkérésre, ezért nem tudni, elkészült-e a csomag. ' +
	'Amíg meg nem jelenik, a kassza nem kér újat; ha 5 perc múlva sem látszik, újra kérhető.';

/** The orders a stored list of parcel requests names, each with the time of its request. */
function keptPids(text: string | null | undefined): string[] {
	const list = JSON.parse(text ?? '[]') as { pid: string; since: string }[];
	for (const m of list) expect(Number.isNaN(Date.parse(m.since))).toBe(false);
	return list.map((m) => m.pid);
}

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
		// The connection drops before the back office does anything: no parcel is made.
		dropParcel: false,
		// The keys of the settings written, in order, refused ones too.
		savedKeys: [] as string[],
		// A key whose writes the database refuses, besides settingsWriteFails.
		refuseKey: '',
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
				office.savedKeys.push(String(args.key));
				if (office.settingsWriteFails) throw office.settingsWriteFails;
				if (office.refuseKey && String(args.key).startsWith(office.refuseKey)) throw 'database or disk is full';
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
				if (office.dropParcel)
					throw `error sending request for url (http://bo.test/api/orders/${args.orderPid}/foxpost/parcel): Empty reply from server`;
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
	resetParcelsInMaking();
	render(WebOrdersPage);
}

const rowOf = (pid: string) => screen.getAllByTestId('order-row').find((r) => r.dataset.pid === pid)!;

freshScreenEachTest();
// Parcels being made are remembered beside the screen: each test starts without any.
beforeEach(() => resetParcelsInMaking());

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
		await answerAlert(ANSWER_LOST);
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

	const REFUSED = 'Foxpost csomag létrehozása sikertelen: {"error":"Foxpost nem elérhető"}';
	const NO_CREDENTIAL = 'Ez a kassza nincs beállítva: nincs érvényes eszköz-azonosító';
	it.each([
		['the back office made it', '', '', 'Címke kész', 'Címke'],
		['the back office refused it', REFUSED, REFUSED, 'Nincs címke', 'Csomag + címke'],
		[
			'the back office could not be reached',
			'error sending request for url (http://bo.test/api/orders/o1/foxpost/parcel): Failed to connect to bo.test port 80: Connection refused',
			'A háttériroda nem érhető el, ezért csomag nem készült. Próbálja újra, amikor a kapcsolat helyreállt.',
			'Nincs címke',
			'Csomag + címke'
		],
		['the till has no credential to send it with', NO_CREDENTIAL, NO_CREDENTIAL, 'Nincs címke', 'Csomag + címke']
	])('a parcel request whose outcome is known (%s) is written down before it leaves and forgotten after', async (_case, refusal, told, badge, button) => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		const first = render(WebOrdersPage);
		office.refuseParcel = refusal;
		await user.click(await screen.findByTestId('order-label'));
		if (refusal) await answerAlert(`Foxpost címke hiba: ${told}`);
		else await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe(button));
		expect(office.keptWhenSent.map(keptPids)).toEqual([['o1']]);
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
		await waitFor(() => expect(office.keptWhenSent.map(keptPids)).toEqual([['o1']]));
		if (!killed) await answerAlert(ANSWER_LOST);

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
		expect(office.keptWhenSent.map(keptPids)).toEqual([['o1']]);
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
		expect(keptPids(office.settings.get(KEPT))).toEqual(['o1']);
	});
});

describe('a parcel the back office never made', () => {
	const T0 = new Date('2026-12-17T09:00:00.000Z');
	const MIN = 60 * 1000;
	const QUESTION =
		'A(z) WEB-1 rendelés csomagját a kassza több mint 5 perce kérte, de a háttériroda nem mutat hozzá csomagot. ' +
		'Lehet, hogy a korábbi kérés még elkészül a háttérirodában: ha most újat kér, két csomag készülhet. ' +
		'Ellenőrizze a háttérirodában, és csak akkor kérjen újat, ha ott sincs.';

	// Only the clock is fake: the screen's own waits and the typing run in real time.
	beforeEach(() => {
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(T0);
	});
	afterEach(() => vi.useRealTimers());

	const making = () => {
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Csomag készül…');
		expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Állapot ellenőrzése');
	};
	const offeredAgain = () => {
		expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Csomag nem jelent meg');
		expect(within(rowOf('o1')).getByTestId('order-label').textContent).toBe('Csomag + címke');
	};

	type Running = { unmount(): void };
	type Read = (user: ReturnType<typeof userEvent.setup>, running: Running, office: ReturnType<typeof fakeBackOffice>) => Promise<Running>;
	const reads: [string, Read][] = [
		[
			'the check of its state',
			async (user, running, office) => {
				const before = office.calls.filter((c) => c === 'fetch_web_orders').length;
				await user.click(within(rowOf('o1')).getByTestId('order-label'));
				await waitFor(() => expect(office.calls.filter((c) => c === 'fetch_web_orders').length).toBe(before + 1));
				return running;
			}
		],
		[
			'the screen opened again',
			async (_user, running) => {
				running.unmount();
				const again = render(WebOrdersPage);
				await screen.findAllByTestId('order-row');
				return again;
			}
		],
		[
			'a restart of the program',
			async (_user, running) => {
				running.unmount();
				resetParcelsInMaking();
				const again = render(WebOrdersPage);
				await screen.findAllByTestId('order-row');
				return again;
			}
		]
	];

	it.each(reads)(
		'is offered again after 5 minutes once %s shows no parcel, with a question, and asked for once more only when the cashier agrees',
		async (_case, read) => {
			const office = fakeBackOffice([order({ pid: 'o1' })]);
			const user = userEvent.setup();
			let running: Running = render(WebOrdersPage);
			office.dropParcel = true;
			await user.click(await screen.findByTestId('order-label'));
			// The cashier reads what happened in Hungarian, not the HTTP client's words.
			await answerAlert(ANSWER_LOST);
			await waitFor(making);
			expect(keptPids(office.settings.get(KEPT))).toEqual(['o1']);
			expect(JSON.parse(office.settings.get(KEPT)!)[0].since).toBe(T0.toISOString());

			// Not yet 5 minutes: the read keeps the row waiting.
			vi.setSystemTime(T0.getTime() + 5 * MIN - 1000);
			running = await read(user, running, office);
			await waitFor(making);

			vi.setSystemTime(T0.getTime() + 5 * MIN);
			running = await read(user, running, office);
			await waitFor(offeredAgain);

			// The question comes first; "Mégse" sends nothing.
			await user.click(within(rowOf('o1')).getByTestId('order-label'));
			await waitFor(() => expect(get(dialogRequest)?.message).toBe(QUESTION));
			expect(get(dialogRequest)).toMatchObject({ kind: 'confirm', confirmLabel: 'Új csomag kérése', buttonsOnly: true });
			respondDialog(false);
			await waitFor(offeredAgain);
			expect(office.calls.filter((c) => c === 'foxpost_create_parcel')).toHaveLength(1);

			// Agreed: the new request is written down, with its own time, before it leaves.
			office.dropParcel = false;
			vi.setSystemTime(T0.getTime() + 7 * MIN);
			await user.click(within(rowOf('o1')).getByTestId('order-label'));
			await waitFor(() => expect(get(dialogRequest)?.message).toBe(QUESTION));
			respondDialog(true);
			await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
			expect(office.calls.filter((c) => c === 'foxpost_create_parcel')).toHaveLength(2);
			expect(JSON.parse(office.keptWhenSent[1]!)).toEqual([{ pid: 'o1', since: new Date(T0.getTime() + 7 * MIN).toISOString() }]);
			await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Címke kész'));
			await waitFor(() => expect(office.settings.get(KEPT)).toBe('[]'));
			expect(office.parcels).toBe(1);
		}
	);

	it('a read that shows the parcel ends the wait however late it comes, and an order the read does not show keeps waiting', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' }), order({ pid: 'o2', order_number: 'WEB-2' })]);
		const user = userEvent.setup();
		render(WebOrdersPage);
		await screen.findAllByTestId('order-label');
		office.slowParcel = true;
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await answerAlert(ANSWER_LOST);
		await user.click(within(rowOf('o2')).getByTestId('order-label'));
		await answerAlert(ANSWER_LOST);
		expect(keptPids(office.settings.get(KEPT))).toEqual(['o1', 'o2']);

		// Twenty minutes on, the back office has finished o1; o2 is filtered out of the list.
		vi.setSystemTime(T0.getTime() + 20 * MIN);
		office.slowParcel = false;
		office.finishParcel();
		const o2 = office.orders.splice(1, 1);
		await user.click(screen.getByTestId('orders-refresh'));
		await waitFor(() => expect(within(rowOf('o1')).getByTestId('order-parcel').textContent).toBe('Címke kész'));
		await waitFor(() => expect(keptPids(office.settings.get(KEPT))).toEqual(['o2']));
		office.orders.push(...o2);
		await user.click(screen.getByTestId('orders-refresh'));
		await waitFor(() => expect(within(rowOf('o2')).getByTestId('order-parcel').textContent).toBe('Csomag nem jelent meg'));
		expect(office.parcels).toBe(1);
	});

	it('a request kept by an earlier version, without its time, waits 5 minutes from when this version first reads it', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		office.settings.set(KEPT, '["o1"]');
		const first = render(WebOrdersPage);
		await waitFor(making);
		// Its time is written down, so a restart does not start the wait again.
		await waitFor(() => expect(JSON.parse(office.settings.get(KEPT)!)).toEqual([{ pid: 'o1', since: T0.toISOString() }]));

		vi.setSystemTime(T0.getTime() + 4 * MIN);
		restart(first);
		await waitFor(making);
		vi.setSystemTime(T0.getTime() + 5 * MIN);
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(offeredAgain);
		expect(office.calls).not.toContain('foxpost_create_parcel');
	});
});

describe('a kept list of parcel requests the till cannot read', () => {
	const NOT_READ =
		'A kassza nem tudta beolvasni a korábbi csomagkéréseket: lehet, hogy valamelyik rendeléshez már készül csomag. ' +
		'Mielőtt csomagot kér, ellenőrizze a háttérirodában, hogy a rendeléshez nincs-e már!';

	it.each([
		['text that is no JSON', '["o1", "o2'],
		['JSON that is no list', '{"o1":true}'],
		['a list with an entry that is no request', '[{"pid":"o2","since":"2026-12-17T08:00:00.000Z"},{"pid":"o1"}]']
	])('%s is copied aside before anything is written, and the cashier is told before any parcel is asked for', async (_case, text) => {
		const office = fakeBackOffice([order({ pid: 'o1' }), order({ pid: 'o2', order_number: 'WEB-2' })]);
		const user = userEvent.setup();
		office.settings.set(KEPT, text);
		render(WebOrdersPage);
		await waitFor(() => expect(get(dialogRequest)?.message ?? '').toContain(NOT_READ));
		const copyKey = office.savedKeys[0];
		expect(copyKey).toMatch(/^pos_parcels_in_making_unreadable_\d{8}T\d{9}Z$/);
		expect(office.settings.get(copyKey)).toBe(text);
		expect(get(dialogRequest)?.message).toBe(`${NOT_READ} A tárolt szöveget a kassza változatlanul megőrizte a(z) „${copyKey}” beállításban.`);
		respondDialog(true);

		// What could be read still holds: o2 is being made; o1 may be asked for, beside it.
		const o2Kept = text.includes('"since"');
		await waitFor(() => expect(within(rowOf('o2')).getByTestId('order-label').textContent).toBe(o2Kept ? 'Állapot ellenőrzése' : 'Csomag + címke'));
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		expect(office.keptWhenSent.map(keptPids)).toEqual([o2Kept ? ['o2', 'o1'] : ['o1']]);
		expect(office.settings.get(copyKey)).toBe(text);
		expect(office.savedKeys.filter((k) => k !== KEPT)).toEqual([copyKey]);
	});

	it('is never written over while its copy cannot be kept, and no parcel is asked for meanwhile', async () => {
		const office = fakeBackOffice([order({ pid: 'o1' })]);
		const user = userEvent.setup();
		office.settings.set(KEPT, 'o1');
		office.refuseKey = `${KEPT}_unreadable_`;
		render(WebOrdersPage);
		await waitFor(() => expect(get(dialogRequest)?.message ?? '').toContain(NOT_READ));
		expect(get(dialogRequest)?.message).toContain('A kassza a tárolt szöveget nem tudta félretenni, ezért amíg ez nem sikerül, nem ír a helyére.');
		respondDialog(true);

		await user.click(await screen.findByTestId('order-label'));
		await answerAlert(
			'Foxpost címke hiba: A kassza nem tudta feljegyezni a csomagkérést, ezért csomagot nem kért a háttérirodától. ' +
				'A kassza nem tudta elmenteni az adatokat, mert betelt a számítógép lemeze. Szabadítson fel helyet a lemezen, majd próbálja újra.'
		);
		expect(office.calls).not.toContain('foxpost_create_parcel');
		expect(office.settings.get(KEPT)).toBe('o1');
		expect(office.savedKeys).not.toContain(KEPT);

		// Room again: the same press sets the text aside, then asks for the parcel.
		office.refuseKey = '';
		await user.click(within(rowOf('o1')).getByTestId('order-label'));
		await waitFor(() => expect(get(dialogRequest)?.message ?? '').toContain(NOT_READ));
		respondDialog(true);
		await waitFor(() => expect(office.calls).toContain('save_and_open_pdf'));
		const copyKey = office.savedKeys.filter((k) => k !== KEPT).at(-1)!;
		expect(office.settings.get(copyKey)).toBe('o1');
		expect(office.savedKeys.lastIndexOf(copyKey)).toBeLessThan(office.savedKeys.indexOf(KEPT));
	});
});
