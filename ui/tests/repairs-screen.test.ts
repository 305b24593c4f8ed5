import { describe, expect, it } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent, { PointerEventsCheckLevel } from '@testing-library/user-event';
import { get } from 'svelte/store';
import { installBridge } from './bridge';
import { freshScreenEachTest } from './screenHooks';
import { dialogRequest, respondDialog } from '$lib/services/dialog';
import RepairsPage from '../routes/repairs/+page.svelte';

type Ticket = Record<string, unknown>;

/**
 * A back office that keeps its tickets and, as the real one, makes one ticket
 * per client_uuid however often it is sent. Each save waits until the test
 * answers it (`answer`) or loses its answer (`lose`).
 */
function fakeBackOffice() {
	const office = {
		tickets: [] as Ticket[],
		sent: [] as Ticket[],
		waiting: [] as { payload: Ticket; resolve: (t: Ticket) => void; reject: (e: unknown) => void }[],
		answer() {
			const { payload, resolve } = office.waiting.shift()!;
			let ticket = office.tickets.find((t) => t.client_uuid === payload.client_uuid);
			if (!ticket) {
				ticket = { ...payload, pid: `r${office.tickets.length + 1}`, ticket_number: `JAV-2026-000${office.tickets.length + 1}`, status: 'received' };
				office.tickets.unshift(ticket);
			}
			resolve({ ...ticket });
		},
		lose(text: string) {
			const { payload, reject } = office.waiting.shift()!;
			if (!office.tickets.some((t) => t.client_uuid === payload.client_uuid))
				office.tickets.unshift({ ...payload, pid: `r${office.tickets.length + 1}`, ticket_number: 'JAV-2026-0001', status: 'received' });
			reject(text);
		}
	};
	installBridge((name, args) => {
		switch (name) {
			case 'fetch_repairs':
				return office.tickets.map((t) => ({ ...t }));
			case 'create_repair': {
				const payload = args.payload as Ticket;
				office.sent.push(payload);
				return new Promise((resolve, reject) => office.waiting.push({ payload, resolve, reject }));
			}
		}
		throw `unexpected command ${name}`;
	});
	return office;
}

freshScreenEachTest();

describe('taking a device in', () => {
	it('keeps the form while the ticket is saved and sends a retry after a lost answer as the same ticket', async () => {
		const office = fakeBackOffice();
		const user = userEvent.setup();
		render(RepairsPage);
		await screen.findByTestId('repairs-empty');
		await user.click(screen.getByTestId('repair-new'));
		const form = screen.getByTestId('repair-form');
		await user.type(within(form).getByTestId('repair-customer-name'), 'Tóth Eszter');
		await user.type(within(form).getByTestId('repair-customer-phone'), '+36 30 765 4321');
		await user.type(within(form).getByTestId('repair-brand'), 'Apple');
		await user.type(within(form).getByTestId('repair-model'), 'iPhone 13');
		await user.type(within(form).getByTestId('repair-issue'), 'Nem tölt');
		await user.click(within(form).getByTestId('repair-save'));
		await waitFor(() => expect(office.waiting).toHaveLength(1));
		expect(within(form).getByTestId('repair-save').textContent).toBe('Mentés...');

		// No way out while the ticket is on its way: not Escape, not the cross, not "Mégse".
		// Pressed even though disabled, as a hurried finger would.
		const anyway = userEvent.setup({ pointerEventsCheck: PointerEventsCheckLevel.Never });
		await user.keyboard('{Escape}');
		await anyway.click(within(form).getByRole('button', { name: 'Bezárás' }));
		await anyway.click(within(form).getByRole('button', { name: 'Mégse' }));
		expect(screen.getByTestId('repair-form')).toBe(form);

		office.lose('A művelet kimenete ismeretlen: időtúllépés (30 s)');
		await waitFor(() => expect(get(dialogRequest)?.message).toBe('A művelet kimenete ismeretlen: időtúllépés (30 s)'));
		respondDialog(true);
		expect((within(form).getByTestId('repair-customer-name') as HTMLInputElement).value).toBe('Tóth Eszter');

		await user.click(within(form).getByTestId('repair-save'));
		await waitFor(() => expect(office.waiting).toHaveLength(1));
		office.answer();
		await screen.findByTestId('sheet-preview');
		expect(screen.queryByTestId('repair-form')).toBeNull();
		expect(office.sent).toHaveLength(2);
		expect(office.sent[1].client_uuid).toBe(office.sent[0].client_uuid);
		await waitFor(() => expect(screen.getAllByTestId('repair-row')).toHaveLength(1));
		expect(screen.getByTestId('repairs-toast').textContent).toContain('Javítási jegy sikeresen rögzítve!');
	});
});

describe('the intake form\'s own checks', () => {
	it('speaks Hungarian where the web view would refuse, and still saves a full form', async () => {
		const office = fakeBackOffice();
		const user = userEvent.setup();
		render(RepairsPage);
		await screen.findByTestId('repairs-empty');
		await user.click(screen.getByTestId('repair-new'));
		const form = screen.getByTestId('repair-form');
		const field = (id: string) => within(form).getByTestId(id) as HTMLInputElement;
		await user.type(field('repair-customer-email'), 'nem-email');
		await user.click(within(form).getByTestId('repair-save'));
		expect(office.sent).toHaveLength(0);
		for (const id of ['repair-customer-name', 'repair-customer-phone', 'repair-brand', 'repair-model', 'repair-issue'])
			expect(field(id).validationMessage, id).toBe('Kérjük, töltse ki ezt a mezőt.');
		expect(field('repair-customer-email').validationMessage).toBe('Kérjük, adjon meg egy érvényes e-mail címet.');

		await user.type(field('repair-customer-name'), 'Tóth Eszter');
		await user.type(field('repair-customer-phone'), '+36 30 765 4321');
		await user.clear(field('repair-customer-email'));
		await user.type(field('repair-customer-email'), 'eszter@pelda.hu');
		await user.type(field('repair-brand'), 'Apple');
		await user.type(field('repair-model'), 'iPhone 13');
		await user.type(field('repair-issue'), 'Nem tölt');
		for (const id of ['repair-customer-name', 'repair-customer-email', 'repair-brand', 'repair-issue'])
			expect(field(id).validationMessage, id).toBe('');
		await user.click(within(form).getByTestId('repair-save'));
		await waitFor(() => expect(office.sent).toHaveLength(1));
	});
});

