import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// The shell serves every unknown path with index.html, so one fallback page
		// covers all screens; nothing is prerendered.
		adapter: adapter({
			pages: 'build',
			assets: 'build',
			fallback: 'index.html',
			precompress: false,
			strict: true
		}),
		// Absolute /_app/ URLs: relative ones would break on nested screens such as
		// /restaurant/planner, where the fallback page is served under a deeper path.
		paths: { relative: false },
		files: {
			routes: 'routes',
			lib: 'lib',
			assets: 'static',
			appTemplate: 'app.html'
		}
	}
};

export default config;
