// The few Node modules the tests that run system tools use (the project does
// not carry Node's own type definitions).
declare module 'node:child_process' {
	export function execFileSync(file: string, args: string[], options?: { encoding?: 'utf8' }): string;
}
declare module 'node:fs' {
	export function mkdirSync(path: string, options?: { recursive?: boolean }): void;
	export function mkdtempSync(prefix: string): string;
	export function readFileSync(path: string, encoding: 'utf8'): string;
	export function rmSync(path: string, options?: { recursive?: boolean; force?: boolean }): void;
	export function writeFileSync(path: string, data: string | Uint8Array): void;
}
declare module 'node:os' {
	export function tmpdir(): string;
}
declare module 'node:path' {
	export function join(...parts: string[]): string;
	export function dirname(path: string): string;
}
declare module 'node:url' {
	export function fileURLToPath(url: string | URL): string;
}
