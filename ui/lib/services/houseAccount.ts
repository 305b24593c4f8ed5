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

async function post<T>(path: string, body: Record<string, unknown>, fallback: string): Promise<T> {
	const { url, headers } = await getBackOfficeConnection(CONNECTION_VARIANTS.houseAccount);
	const response = await fetch(`${url}${path}`, {
		method: 'POST',
		headers,
		body: JSON.stringify(body)
	});
	if (!response.ok) throw new Error(await failureText(response, fallback));
	return (await response.json()) as T;
}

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
