/**
 * The contract check itself (scripts/command-contract.mjs), on a small front end
 * written to a temporary folder: each case changes one thing and names the
 * report line it must give. The check of the real tree against the real table
 * is the `command_contract` ctest, which needs the built table dump.
 */
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import * as script from '../scripts/command-contract.mjs';

type Row = {
	name: string;
	subsystem: number;
	mode: string;
	args: { key: string; kind: string; optional: boolean }[];
};

type FrontEnd = { calls: unknown[]; problems: string[] };
// The script is plain JavaScript; these are the two functions the cases call.
const { collectFrontEnd, compareContract } = script as unknown as {
	collectFrontEnd(root: string): Promise<FrontEnd>;
	compareContract(
		table: Table,
		frontEnd: FrontEnd,
		options: { rawCalls: Record<string, string[]>; backendOnly: string[] }
	): string[];
};

const arg = (key: string, kind: string) => ({ key, kind, optional: kind.startsWith('opt_') });

type Table = { commands: Row[]; plugin_commands: Omit<Row, 'subsystem' | 'mode'>[] };

const table: Table = {
	commands: [
		{ name: 'get_setting', subsystem: 1, mode: 'async', args: [arg('key', 'text')] },
		{
			name: 'close_shift',
			subsystem: 6,
			mode: 'async',
			args: [
				arg('shiftPid', 'text'),
				arg('closingCashCounted', 'number'),
				arg('cardTerminalTotal', 'opt_number'),
				arg('notes', 'opt_text')
			]
		},
		{ name: 'create_repair', subsystem: 7, mode: 'async', args: [arg('payload', 'any_json')] },
		{ name: 'get_order', subsystem: 6, mode: 'async', args: [arg('pid', 'text')] },
		{ name: 'print_window', subsystem: 4, mode: 'ui_thread', args: [] },
		{
			name: 'print_label_html',
			subsystem: 4,
			mode: 'ui_thread',
			args: [arg('html', 'text'), arg('labelWidthMm', 'number'), arg('labelHeightMm', 'number')]
		}
	],
	plugin_commands: [{ name: 'plugin:notification|notify', args: [arg('options', 'record')] }]
};

const options = {
	rawCalls: {
		print_window: ['lib/print/index.ts'],
		print_label_html: ['lib/print/index.ts'],
		'plugin:notification|notify': ['lib/stores/notifications.ts']
	},
	backendOnly: ['get_order']
};

const files: Record<string, string> = {
	'lib/api/bridge.ts': `
export type CommandArgs = Record<string, unknown>;
const shell: { invoke(name: string, args: CommandArgs, options?: unknown): Promise<unknown> } = {
	invoke: async () => null
};
export function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}, options?: unknown): Promise<T> {
	return shell.invoke(name, args, options) as Promise<T>;
}
export function callCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
	return invokeCommand<T>(name, args);
}
`,
	'lib/api/index.ts': `
export { callCommand, invokeCommand } from './bridge';
export * from './commands';
`,
	'lib/api/commands.ts': `
import { callCommand, type CommandArgs } from './bridge';
function send<T>(name: string, args: CommandArgs = {}): Promise<T> {
	return callCommand<T>(name, args);
}
export const getSetting = (key: string) => send<string | null>('get_setting', { key });
export const closeShift = (
	shiftPid: string,
	closingCashCounted: number,
	cardTerminalTotal?: number | null,
	notes?: string | null
) => send('close_shift', { shiftPid, closingCashCounted, cardTerminalTotal: cardTerminalTotal ?? null, notes });
export const createRepair = (payload: unknown) => send('create_repair', { payload });
`,
	'lib/print/index.ts': `
import { invokeCommand } from '$lib/api';
export async function printPage(html: string, widthMm: number, heightMm: number) {
	const size = { labelWidthMm: widthMm, labelHeightMm: heightMm };
	await invokeCommand('print_label_html', { html, ...size });
	await invokeCommand('print_window');
}
`,
	'lib/stores/notifications.ts': `
import { invokeCommand } from '$lib/api';
export async function notify(title: string, body: string) {
	await invokeCommand('plugin:notification|notify', { options: { title, body } });
}
`,
	'routes/shift/+page.svelte': `
<script lang="ts">
	import { closeShift } from '$lib/api';
</script>
<button onclick={() => closeShift('s-1', 0)}>Zárás</button>
`
};

type Case = {
	change: [file: string, from: string, to: string][];
	rows?: (rows: Row[]) => Row[];
	report: string[];
};

const cases: Record<string, Case> = {
	'the front end as written keeps the contract': { change: [], report: [] },
	'a wrapper may leave out optional arguments': {
		change: [
			['lib/api/commands.ts', ', cardTerminalTotal: cardTerminalTotal ?? null, notes })', ' })'],
			['lib/api/commands.ts', 'closingCashCounted: number,\n\tcardTerminalTotal?: number | null,\n\tnotes?: string | null', 'closingCashCounted: number']
		],
		report: []
	},
	'a misspelt key': {
		change: [['lib/api/commands.ts', "send<string | null>('get_setting', { key })", "send<string | null>('get_setting', { kay: key })"]],
		report: [
			'✗ get_setting: sends key `kay`, which the table does not have (did you mean `key`?); does not send required argument `key` (text)',
			'table:     get_setting(key: text) [async, subsystem 1]',
			'front end: getSetting(key) → { kay } at lib/api/commands.ts:'
		]
	},
	'two values swapped under their keys': {
		change: [['lib/api/commands.ts', '{ shiftPid, closingCashCounted,', '{ shiftPid: closingCashCounted, closingCashCounted: shiftPid,']],
		report: ['key `shiftPid` carries parameter closingCashCounted instead of `shiftPid`', 'key `closingCashCounted` carries parameter shiftPid']
	},
	'keys out of the table order': {
		change: [['lib/api/commands.ts', '{ shiftPid, closingCashCounted,', '{ closingCashCounted, shiftPid,']],
		report: [
			'sends its keys in the order closingCashCounted, shiftPid, cardTerminalTotal, notes; the table\'s order is shiftPid, closingCashCounted, cardTerminalTotal, notes',
			"the wrapper's parameters (shiftPid, closingCashCounted, cardTerminalTotal, notes) must be the keys it sends"
		]
	},
	'a required argument that can be undefined': {
		change: [['lib/api/commands.ts', 'getSetting = (key: string)', 'getSetting = (key?: string)']],
		report: ['required argument `key` (text) may be left out: its value can be undefined']
	},
	'a required argument that can be null': {
		change: [['lib/api/commands.ts', 'getSetting = (key: string)', 'getSetting = (key: string | null)']],
		report: ['required argument `key` (text) may be sent as null, which the backend refuses']
	},
	'a command the table does not have': {
		change: [['lib/api/commands.ts', "'get_setting'", "'get_settings'"]],
		report: [
			'✗ get_settings: sent by the front end, but the table has no such command (did you mean `get_setting`?)',
			'✗ get_setting: in the table, but the front end never sends it'
		]
	},
	'a table command nobody sends': {
		rows: (rows) => [...rows, { name: 'get_stock_levels', subsystem: 3, mode: 'async', args: [] }],
		change: [],
		report: ['✗ get_stock_levels: in the table, but the front end never sends it; add a wrapper to lib/api/commands.ts']
	},
	'a backend-only command that the front end sends after all': {
		change: [['lib/api/commands.ts', 'export const createRepair', "export const getOrder = (pid: string) => send('get_order', { pid });\nexport const createRepair"]],
		report: ['✗ get_order: listed in BACKEND_ONLY, but the front end sends it']
	},
	'a second wrapper of one command': {
		change: [['lib/api/commands.ts', 'export const createRepair', "export const readSetting = (key: string) => send<string>('get_setting', { key });\nexport const createRepair"]],
		report: ['✗ get_setting: sent by 2 wrappers; keep one']
	},
	'a raw call from a module not listed for it': {
		change: [['lib/print/index.ts', "await invokeCommand('print_window');", "await invokeCommand('print_window');\n\tawait invokeCommand('get_setting', { key: 'api_url' });"]],
		report: ['✗ get_setting: sent raw from lib/print/index.ts; send it through a wrapper in lib/api/commands.ts']
	},
	'a listed raw call that is gone': {
		change: [['lib/print/index.ts', "await invokeCommand('print_window');", '']],
		report: ['✗ print_window: RAW_CALLS lists a raw call from lib/print/index.ts, but that module no longer makes it']
	},
	'a key renamed inside a spread': {
		change: [['lib/print/index.ts', 'labelWidthMm: widthMm', 'labelWidth: widthMm']],
		report: ['✗ print_label_html: sends key `labelWidth`, which the table does not have (did you mean `labelWidthMm`?); does not send required argument `labelWidthMm` (number)']
	},
	'a command name that is not a literal': {
		change: [['lib/print/index.ts', "await invokeCommand('print_window');", "await invokeCommand('print_window');\n\tconst name = 'print_window';\n\tawait invokeCommand(name);"]],
		report: ['✗ lib/print/index.ts:8 sends a command whose name is not a literal']
	},
	'an argument object whose keys the types hide': {
		change: [['lib/print/index.ts', "await invokeCommand('print_window');", "await invokeCommand('print_window', {} as Record<string, unknown>);"]],
		report: ["✗ lib/print/index.ts:6 print_window: the argument object's keys cannot be read from its type"]
	},
	'a screen that sends a command itself': {
		change: [['routes/shift/+page.svelte', "import { closeShift } from '$lib/api';", "import { closeShift, invokeCommand } from '$lib/api';"]],
		report: ['✗ routes/shift/+page.svelte sends a command itself']
	},
	'a plug-in command the shell does not grant': {
		change: [['lib/stores/notifications.ts', "'plugin:notification|notify'", "'plugin:notification|notify_all'"]],
		report: [
			'✗ plugin:notification|notify_all: sent by the front end, but the shell does not grant this plug-in command (did you mean `plugin:notification|notify`?)'
		]
	},
	'a plug-in argument renamed': {
		change: [['lib/stores/notifications.ts', '{ options: {', '{ notification: {']],
		report: [
			'✗ plugin:notification|notify: sends key `notification`, which the table does not have; does not send required argument `options` (record)',
			'table:     plugin:notification|notify(options: record) [shell plug-in]'
		]
	},
	'a JavaScript module that sends a command': {
		change: [['lib/legacy.js', '', "import { invokeCommand } from '$lib/api';\nexport const p = () => invokeCommand('print_window');\n"]],
		report: ['✗ lib/legacy.js sends a command from JavaScript, which this check does not read']
	},
	'a printing command may run on the workers': {
		rows: (rows) => rows.map((r) => (r.name === 'print_label_html' ? { ...r, mode: 'async' } : r)),
		change: [],
		report: []
	},
	'a database command on the UI thread': {
		rows: (rows) => rows.map((r) => (r.name === 'get_setting' ? { ...r, mode: 'ui_thread' } : r)),
		change: [],
		report: [
			'✗ get_setting: runs on the UI thread, but only the printing commands (subsystem 4) may; a subsystem 1 command runs on the worker pool (Mode::Async)'
		]
	}
};

const made: string[] = [];
afterAll(() => made.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

function writeFrontEnd(change: Case['change']): string {
	const root = mkdtempSync(path.join(tmpdir(), 'command-contract-'));
	made.push(root);
	const texts = { ...files };
	for (const [file, from, to] of change) {
		if (!(file in texts) && from === '') {
			texts[file] = to;
			continue;
		}
		if (!texts[file].includes(from)) throw new Error(`fixture ${file} has no ${JSON.stringify(from)}`);
		texts[file] = texts[file].replace(from, to);
	}
	for (const [file, text] of Object.entries(texts)) {
		mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
		writeFileSync(path.join(root, file), text);
	}
	return root;
}

describe('command contract check', () => {
	it.each(Object.entries(cases))('%s', async (_name, c) => {
		const root = writeFrontEnd(c.change);
		const rows = c.rows ? c.rows(table.commands) : table.commands;
		const blocks = compareContract({ ...table, commands: rows }, await collectFrontEnd(root), options);
		const report = blocks.join('\n');
		if (c.report.length === 0) expect(report).toBe('');
		for (const line of c.report) expect(report).toContain(line);
	}, 30_000);
});
