import { CONNECTION_VARIANTS, getBackOfficeConnection } from './backoffice';

/** What the back office tells about a house account (the fields the screens read). */
export interface HouseAccountVerification {
	valid: boolean;
	requires_pin: boolean;
	pin_valid?: boolean;
	account_number: string;
	account_name: string;
	customer_name?: string;
	available_credit: number;
	message?: string;
	[key: string]: unknown;
}

export interface ChargeOptions {
	orderId?: string | number | null;
	channel?: string;
	note?: string;
}

async function failureText(response: Response, fallback: string): Promise<string> {
	let body: unknown;
	try {
		body = await response.json();
	} catch {
		return `HTTP hiba ${response.status}`;
	}
	const record = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
	for (const member of ['message', 'error']) {
		const value = record[member];
		if (typeof value === 'string' && value !== '') return value;
	}
	return fallback;
}

/** The whole-request limit of every back-office call: no payment waits for ever. */
export const HOUSE_ACCOUNT_TIMEOUT_MS = 30_000;

/**
 * The request left the till but no answer came back (time-out or a broken
 * connection): the back office may have done what was asked. A charge that
 * ends this way counts as possibly taken, never as refused.
 */
export class AnswerLostError extends Error {
	readonly answerLost = true;
	constructor(message: string) {
		super(message);
		this.name = 'AnswerLostError';
	}
}

export const isAnswerLost = (error: unknown): boolean =>
	error instanceof AnswerLostError ||
	(!!error && typeof error === 'object' && (error as { answerLost?: unknown }).answerLost === true);

export const ANSWER_TIMED_OUT = 'A háttériroda nem válaszolt időben.';

async function post<T>(
	path: string,
	body: Record<string, unknown>,
	fallback: string,
	timeoutMs = HOUSE_ACCOUNT_TIMEOUT_MS
): Promise<T> {
	const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.houseAccount);
	const controller = new AbortController();
	let timedOut = false;
	const timer = setTimeout(() => {
		timedOut = true;
		controller.abort();
	}, timeoutMs);
	try {
		let response: Response;
		try {
			response = await fetch(`${url}${path}`, {
				method: 'POST',
				headers,
				body: JSON.stringify(body),
				signal: controller.signal
			});
		} catch (error) {
			throw new AnswerLostError(
				timedOut ? ANSWER_TIMED_OUT : error instanceof Error && error.message ? error.message : String(error)
			);
		}
		if (!response.ok) throw new Error(await failureText(response, fallback));
		try {
			return (await response.json()) as T;
		} catch (error) {
			// A 2xx status came back but its body did not arrive whole.
			throw new AnswerLostError(timedOut ? ANSWER_TIMED_OUT : errorMessage(error));
		}
	} finally {
		clearTimeout(timer);
	}
}

const errorMessage = (error: unknown) =>
	error instanceof Error && error.message ? error.message : String(error);

const hasPin = (pin: string | null | undefined): pin is string =>
	pin !== undefined && pin !== null;

export function verifyAccount(
	accountIdentifier: string,
	pin?: string | null
): Promise<HouseAccountVerification> {
	const body: Record<string, unknown> = { account_identifier: accountIdentifier.trim() };
	if (hasPin(pin)) body.pin = pin.trim();
	return post('/api/internal-accounts/verify', body, 'A belső számla ellenőrzése sikertelen');
}

export function chargeAccount(
	accountIdentifier: string,
	amount: number,
	pin?: string | null,
	options: ChargeOptions = {}
): Promise<unknown> {
	const body: Record<string, unknown> = { account_identifier: accountIdentifier.trim() };
	if (hasPin(pin)) body.pin = pin.trim();
	body.amount = amount;
	if (options.orderId !== undefined && options.orderId !== null) body.order_id = options.orderId;
	body.channel = options.channel ?? 'pos';
	body.note = options.note ?? 'POS kassza vásárlás';
	return post('/api/internal-accounts/charge', body, 'A belső számla terhelése sikertelen');
}
