import { sveltekit } from '@sveltejs/kit/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
	plugins: [sveltekit(), svelteTesting()],
	test: {
		environment: 'jsdom',
		include: ['tests/**/*.test.ts'],
		restoreMocks: true,
		// Screen tests type key by key as a cashier does; on a busy two-core
		// machine a long form takes longer than Vitest's 5 s default.
		testTimeout: 20000,
		// Where the look is part of what a test checks: the kit table's headers as
		// written, the layers of the dialogs, the question box and the About box,
		// the bell's panel and the header's "Több" menu over the layer that takes a
		// press beside them.
		css: { include: [/\/ui\/(DataTable|Dialog)\.svelte/, /\/DialogHost\.svelte/, /\/(NotificationBell|AppHeader)\.svelte/, /\/PressBeside\.svelte/] }
	}
});
