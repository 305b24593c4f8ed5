/**
 * Which back-office address a direct call of the front end goes to. It is the
 * backend's rule, so that the till and its screens never talk to two different
 * servers: `pos_api_url`, then `api_url`, trimmed, each skipped when empty or
 * when it is the development or the retired address; else the built-in default.
 *
 * The three deployment addresses are build settings of the program. The shell
 * puts the values it was built with on `window.__POS_DEPLOYMENT__` before any
 * page script runs; outside the shell (plain browser, tests) the values below,
 * which are the build's own defaults, stand in.
 */

export interface DeploymentAddresses {
	defaultApiUrl: string;
	devApiUrl: string;
	retiredApiUrl: string;
}

export const BUILT_IN_ADDRESSES: Readonly<DeploymentAddresses> = Object.freeze({
	defaultApiUrl: 'https://api.vesko.hu',
	devApiUrl: 'http://localhost:8000',
	retiredApiUrl: 'https://vesko-pos.herokuapp.com'
});

declare global {
	interface Window {
		__POS_DEPLOYMENT__?: Partial<DeploymentAddresses>;
	}
}

export function deploymentAddresses(): DeploymentAddresses {
	const given = typeof window !== 'undefined' ? window.__POS_DEPLOYMENT__ : undefined;
	const pick = (key: keyof DeploymentAddresses) => {
		const value = given?.[key];
		return typeof value === 'string' ? value : BUILT_IN_ADDRESSES[key];
	};
	return {
		defaultApiUrl: pick('defaultApiUrl'),
		devApiUrl: pick('devApiUrl'),
		retiredApiUrl: pick('retiredApiUrl')
	};
}

// The white space the backend trims: ASCII blanks and controls, NEL, NBSP and the
// Unicode spaces and separators (not the byte-order mark, which JS's trim would take).
const EDGE_SPACE = /^[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

/** The trimmed address, or null when it counts as not set. */
export function usableAddress(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	const trimmed = value.replace(EDGE_SPACE, '');
	const { devApiUrl, retiredApiUrl } = deploymentAddresses();
	if (trimmed === '' || trimmed === devApiUrl || trimmed === retiredApiUrl) return null;
	return trimmed;
}

export interface ResolvedAddress {
	url: string;
	/** False when no stored address was usable and the built-in default is used. */
	configured: boolean;
}

/**
 * `readSetting` answers a setting's text or null; a failing read counts as absent.
 * `extraCandidates` are further stored addresses tried after the two settings.
 */
export async function resolveBackOfficeAddress(
	readSetting: (key: string) => Promise<unknown>,
	extraCandidates: () => Array<string | null> = () => []
): Promise<ResolvedAddress> {
	for (const key of ['pos_api_url', 'api_url']) {
		let value: unknown = null;
		try {
			value = await readSetting(key);
		} catch {
			value = null;
		}
		const url = usableAddress(value);
		if (url) return { url, configured: true };
	}
	for (const candidate of extraCandidates()) {
		const url = usableAddress(candidate);
		if (url) return { url, configured: true };
	}
	return { url: deploymentAddresses().defaultApiUrl, configured: false };
}
