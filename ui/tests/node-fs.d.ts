// The one Node module a test reads the build's files with; the project has no Node typings.
declare module 'node:fs' {
	export function readFileSync(path: string, encoding: 'utf8'): string;
}
