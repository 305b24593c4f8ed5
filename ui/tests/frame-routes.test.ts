import { describe, expect, it } from 'vitest';
import {
	MAIN_NAV,
	MORE_MENU,
	PUBLIC_ROUTES,
	ROUTES,
	gateOpen,
	isEntryActive,
	isMoreMenuActive,
	mustSignIn
} from '$lib/frame/routes';

describe('route table', () => {
	it('has a screen folder for every path', () => {
		expect(ROUTES.map((r) => r.path)).toEqual([
			'/', '/checkout', '/customers', '/labels', '/login', '/refunds', '/register', '/repairs',
			'/reports', '/restaurant', '/restaurant/planner', '/settings', '/stock', '/ticketing',
			'/warranty', '/web-orders'
		]);
		const screens = Object.keys(import.meta.glob('../routes/**/+page.svelte'))
			.map((file) => file.replace('../routes', '').replace(/\/?\+page\.svelte$/, '') || '/')
			.sort();
		expect(screens).toEqual(ROUTES.map((r) => r.path).sort());
	});

	it('reaches every screen but the checkout and the sign-in from the bar or the menu', () => {
		const reachable = [
			...MAIN_NAV.map((e) => e.path),
			...MORE_MENU.flatMap((i) => (i.kind === 'link' ? [i.path] : []))
		].sort();
		const expected = ROUTES.map((r) => r.path)
			.filter((p) => p !== '/checkout' && p !== '/login')
			.sort();
		expect(reachable).toEqual(expected);
		expect(PUBLIC_ROUTES).toEqual(['/login', '/web-orders']);
	});
});

describe('active entries', () => {
	it.each([
		['/', '/', true],
		['/', '/stock', false],
		['/restaurant', '/restaurant/planner', true],
		['/restaurant/planner', '/restaurant', false],
		['/stock', '/stock', true],
		['/customers', '/', false]
	])('%s on %s → %s', (entry, current, active) => {
		expect(isEntryActive(entry, current)).toBe(active);
	});

	it.each([
		['/restaurant/planner', true],
		['/settings', true],
		['/register', true],
		['/', false],
		['/restaurant', false],
		['/checkout', false]
	])('"Több" on %s → %s', (current, active) => {
		expect(isMoreMenuActive(current)).toBe(active);
	});
});

describe('route gate', () => {
	const notReady = { ready: false, isAuthenticated: false };
	const signedOut = { ready: true, isAuthenticated: false };
	const signedIn = { ready: true, isAuthenticated: true };

	it.each([
		['booting on /stock', notReady, '/stock', false, false],
		['booting on /login', notReady, '/login', false, false],
		['signed out on /stock', signedOut, '/stock', false, true],
		['signed out on /', signedOut, '/', false, true],
		['signed out on /web-orders', signedOut, '/web-orders', true, false],
		['signed out on /login', signedOut, '/login', true, false],
		['signed out on an unknown path', signedOut, '/nincs', false, true],
		['signed in on /login stays', signedIn, '/login', true, false],
		['signed in on /restaurant/planner', signedIn, '/restaurant/planner', true, false],
		['signed out on /web-orders/ is not public', signedOut, '/web-orders/', false, true]
	])('%s', (_case, auth, path, shows, redirects) => {
		expect(gateOpen(auth, path)).toBe(shows);
		expect(mustSignIn(auth, path)).toBe(redirects);
	});
});
