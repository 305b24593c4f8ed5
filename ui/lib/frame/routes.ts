/** Paths that show without a signed-in cashier. */
export const PUBLIC_ROUTES: readonly string[] = ['/login', '/web-orders'];

/** Every screen of the till, with the title a screen shows before it is built out. */
export const ROUTES: ReadonlyArray<{ path: string; title: string }> = [
	{ path: '/', title: 'Eladás' },
	{ path: '/checkout', title: 'Fizetés' },
	{ path: '/customers', title: 'Vevők' },
	{ path: '/labels', title: 'Címkenyomtatás' },
	{ path: '/login', title: 'Belépés' },
	{ path: '/refunds', title: 'Visszáru & Sztornó' },
	{ path: '/register', title: 'Kassza & Zárás' },
	{ path: '/repairs', title: 'Javítások' },
	{ path: '/reports', title: 'Jelentések' },
	{ path: '/restaurant', title: 'Asztalok' },
	{ path: '/restaurant/planner', title: 'Alaprajz Tervező' },
	{ path: '/settings', title: 'Beállítások' },
	{ path: '/stock', title: 'Készlet' },
	{ path: '/ticketing', title: 'Jegyek' },
	{ path: '/warranty', title: 'Jótállás (151/2003)' },
	{ path: '/web-orders', title: 'Web rendelések' }
];

export interface NavEntry {
	label: string;
	path: string;
}

export const MAIN_NAV: readonly NavEntry[] = [
	{ label: 'POS', path: '/' },
	{ label: '🎟️ Jegyek', path: '/ticketing' },
	{ label: '🍽️ Asztalok', path: '/restaurant' },
	{ label: 'Vevők', path: '/customers' },
	{ label: 'Javítások', path: '/repairs' },
	{ label: 'Web rendelések', path: '/web-orders' },
	{ label: 'Készlet', path: '/stock' }
];

export type MoreMenuItem =
	| { kind: 'scanner'; label: string }
	| { kind: 'divider' }
	| { kind: 'link'; label: string; path: string }
	| { kind: 'about'; label: string };

export const MORE_MENU: readonly MoreMenuItem[] = [
	{ kind: 'scanner', label: 'Mobil szkenner' },
	{ kind: 'divider' },
	{ kind: 'link', label: 'Kassza & Zárás', path: '/register' },
	{ kind: 'link', label: 'Címkenyomtatás', path: '/labels' },
	{ kind: 'link', label: 'Jótállás (151/2003)', path: '/warranty' },
	{ kind: 'link', label: 'Jelentések', path: '/reports' },
	{ kind: 'link', label: 'Visszáru & Sztornó', path: '/refunds' },
	{ kind: 'link', label: '📐 Alaprajz Tervező', path: '/restaurant/planner' },
	{ kind: 'link', label: 'Beállítások', path: '/settings' },
	{ kind: 'divider' },
	{ kind: 'about', label: 'Névjegy (About)' }
];

export function titleOf(path: string): string {
	return ROUTES.find((route) => route.path === path)?.title ?? '';
}

/** "/" only on exactly "/"; every other entry on a plain text prefix of the path. */
export function isEntryActive(entryPath: string, currentPath: string): boolean {
	return entryPath === '/' ? currentPath === '/' : currentPath.startsWith(entryPath);
}

export function isMoreMenuActive(currentPath: string): boolean {
	return MORE_MENU.some((item) => item.kind === 'link' && isEntryActive(item.path, currentPath));
}

export function isPublicRoute(path: string): boolean {
	return PUBLIC_ROUTES.includes(path);
}

export interface GateInput {
	ready: boolean;
	isAuthenticated: boolean;
}

/** Whether the page area may show the screen of this path. */
export function gateOpen(auth: GateInput, path: string): boolean {
	return auth.ready && (auth.isAuthenticated || isPublicRoute(path));
}

/** Whether the frame must send the user to the sign-in screen. */
export function mustSignIn(auth: GateInput, path: string): boolean {
	return auth.ready && !auth.isAuthenticated && !isPublicRoute(path);
}
