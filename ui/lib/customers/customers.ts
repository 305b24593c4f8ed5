import { getCustomers, lookupCustomer, registerLoyaltyCustomer, type Customer } from '$lib/api';
import { phoneProblem } from '$lib/services/phone';
import { tierName } from '$lib/stores/loyalty';

/**
 * The customers on file. `loaded` says whether the list really came from the
 * database: an empty list after a failure cannot tell who is already on file.
 */
export async function loadCustomers(): Promise<{ list: Customer[]; loaded: boolean }> {
	try {
		const list = await getCustomers();
		return Array.isArray(list) ? { list, loaded: true } : { list: [], loaded: false };
	} catch {
		return { list: [], loaded: false };
	}
}

/** The letter on a customer's round badge. */
export const initialOf = (customer: Pick<Customer, 'name'>) => (customer.name || '?').charAt(0).toUpperCase();

/** The list with this customer in it: replaced where it already stands, else added at the end. */
export function withCustomer(list: Customer[], customer: Customer): Customer[] {
	return list.some((c) => c.id === customer.id)
		? list.map((c) => (c.id === customer.id ? customer : c))
		: [...list, customer];
}

export interface NewCustomer {
	name: string;
	phone: string;
	email: string;
}

/** What is wrong with a loyalty registration before it is sent, or null. */
export function registrationProblem(form: NewCustomer): string | null {
	if (form.name.trim() === '' || form.phone.trim() === '') {
		return 'A név és a telefonszám kötelező a hűségprogramhoz.';
	}
	return phoneProblem(form.phone.trim());
}

export interface Registration {
	customers: Customer[];
	message: string;
	/** The card to bring into view: the customer already on file (or perhaps so). */
	highlight: number | null;
}

/**
 * Registers a loyalty customer. A phone number already on file answers with
 * that customer; the list then shows it once and the message says so. Throws
 * when the registration fails.
 */
export async function registerCustomer(
	form: NewCustomer,
	customers: Customer[],
	listLoaded: boolean
): Promise<Registration> {
	const phone = form.phone.trim();
	const known = await onFile(phone, customers, listLoaded);
	const result = await registerLoyaltyCustomer(form.name.trim(), phone, form.email.trim());
	const created = result.customer;
	const tier = tierName(result.account.tier);
	const existed = known ? known.has(created.id) : null;
	if (existed === null) {
		// Nobody could tell whether it was on file: say what is certain.
		return { customers: withCustomer(customers, created), message: `${created.name} mentve. Hűségfokozat: ${tier}`, highlight: created.id };
	}
	if (existed) {
		return {
			customers: withCustomer(customers, created),
			message: `Ez a telefonszám már regisztrálva van: ${created.name}. Hűségfokozat: ${tier}`,
			highlight: created.id
		};
	}
	return { customers: [...customers, created], message: `${created.name} regisztrálva. Hűségfokozat: ${tier}`, highlight: null };
}

/**
 * Whether a customer with this phone is already on file: the loaded list
 * knows; without it the database is asked. Null when nobody can tell.
 */
async function onFile(phone: string, customers: Customer[], listLoaded: boolean): Promise<Set<number> | null> {
	if (listLoaded) return new Set(customers.map((c) => c.id));
	try {
		const found = await lookupCustomer(phone);
		return new Set(found && found.phone === phone ? [found.id] : []);
	} catch {
		return null;
	}
}
