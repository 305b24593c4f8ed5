import { afterEach, beforeEach } from 'vitest';
import { cleanup } from '@testing-library/svelte';
import { removeBridge } from './bridge';
import { dialogRequest } from '$lib/services/dialog';

/** Each screen test of the calling file starts with no question open and leaves no page, bridge or question behind. */
export function freshScreenEachTest() {
	beforeEach(() => dialogRequest.set(null));
	afterEach(() => {
		cleanup();
		removeBridge();
		dialogRequest.set(null);
	});
}
