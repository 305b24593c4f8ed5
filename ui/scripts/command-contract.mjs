#!/usr/bin/env node
// @ts-nocheck: a plain Node tool; the front end's type check does not cover it.
/**
 * The command contract between the backend's command table and the front end.
 *
 * The table the binary dispatches from is the source: `vesko_command_table_dump`
 * prints it (name, subsystem, mode, arguments with kind and optional mark, in
 * order). This script reads every place of the front end that sends a command
 * (the wrappers of lib/api/commands.ts and the raw `invokeCommand` /
 * `callCommand` calls elsewhere) with the TypeScript compiler and fails when the
 * two disagree.
 *
 * The rules, per call the front end makes:
 * 1. The command is in the table, or is one of the shell's plug-in commands
 *    ("plugin:..."), which the dump lists beside the table.
 * 2. Every key sent is one of the command's arguments. The backend ignores keys
 *    it does not know, so a misspelt or renamed key would otherwise vanish.
 * 3. Every argument the table does not mark optional is sent, and its value's
 *    type admits neither undefined (the key would be dropped) nor null (the
 *    backend refuses null for it), unless the value is typed any/unknown. An
 *    optional argument may be left out, or sent as undefined or null: the
 *    backend then takes its own default.
 * 4. The keys follow the table's order. A wrapper's parameters are the keys it
 *    sends, by the same names and in the same order, each key carrying its own
 *    parameter (so two swapped values show up here).
 * And for the whole table:
 * 5. Every command is sent by exactly one wrapper or listed raw call, or is
 *    listed in BACKEND_ONLY; a raw call is made only from a module RAW_CALLS
 *    names for it; no .svelte file sends a command itself.
 * 6. Mode: the front end has no notion of it (every call is a promise either
 *    way), so the table's mode is held to the one rule the window relies on:
 *    only the printing commands, which take no DbState, may run on the UI
 *    thread; a command that reads the database or calls the back office runs
 *    on the worker pool, so the window never waits for either. Which printing
 *    commands need the UI thread is the printing code's own choice. (The
 *    shell answers its plug-in commands itself; they have no mode.)
 *
 * Usage: node scripts/command-contract.mjs --table-command <vesko_command_table_dump>
 *        node scripts/command-contract.mjs --table <table.json>
 */
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_ROOT = path.resolve(here, '..');

/** Subsystems whose commands may run on the UI thread (the printing commands). */
export const UI_THREAD_SUBSYSTEMS = [4];

/**
 * Commands the front end sends through `invokeCommand` directly, and the modules
 * allowed to: the central-catalogue client only works inside the shell, and the
 * print path and the label screen call the print system with their own options.
 */
export const RAW_CALLS = {
	print_window: ['lib/print/index.ts'],
	open_html_document: ['lib/print/index.ts'],
	print_label_direct: ['lib/labels/printing.ts'],
	print_label_html: ['lib/labels/printing.ts'],
	lookup_catalog_barcode: ['lib/services/centralCatalog.ts'],
	quick_create_product: ['lib/services/centralCatalog.ts'],
	// The catalogue client's background pull after it changed a product; the
	// command also has its wrapper.
	pull_catalog: ['lib/services/centralCatalog.ts'],
	// The notification bell asks the shell's notification plug-in.
	'plugin:notification|is_permission_granted': ['lib/stores/notifications.ts'],
	'plugin:notification|request_permission': ['lib/stores/notifications.ts'],
	'plugin:notification|notify': ['lib/stores/notifications.ts']
};

/** Commands in the table that no screen sends (kept for the back office's and tests' use). */
export const BACKEND_ONLY = [
	'get_product',
	'get_stock_levels',
	'search_customers',
	'lookup_customer_by_phone',
	'get_loyalty_balance',
	'get_order',
	'get_shift_by_pid',
	'get_settings'
];

const WRAPPER_FILE = 'lib/api/commands.ts';
const BRIDGE_FILE = 'lib/api/bridge.ts';
/** The functions that put a command on the wire, by the file that declares them. */
const SENDERS = { [BRIDGE_FILE]: ['invokeCommand', 'callCommand'], [WRAPPER_FILE]: ['send'] };
const SOURCE_DIRS = ['lib', 'routes'];

async function loadTypeScript() {
	try {
		return (await import('typescript')).default;
	} catch {
		throw new Error('The TypeScript compiler is missing: run `npm ci` in ui/ first.');
	}
}

function walk(dir, out = []) {
	if (!existsSync(dir)) return out;
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		const full = path.join(dir, entry.name);
		if (entry.isDirectory()) walk(full, out);
		else out.push(full);
	}
	return out;
}

/** A property's key as it reaches JSON (`'a-b'` is `a-b`). */
const keyOf = (ts, name) =>
	ts.isIdentifier(name) || ts.isStringLiteral(name) || ts.isNumericLiteral(name) ? name.text : name.getText();

const rel = (root, file) => path.relative(root, file).split(path.sep).join('/');

/**
 * Every command call of the front end under `root` (a ui/ folder):
 * { calls: [{command, keys: [{key, mayBeUndefined, mayBeNull, loose, carries}], via,
 *            wrapper, params, file, line}], problems: [text] }.
 */
export async function collectFrontEnd(root = UI_ROOT) {
	const ts = await loadTypeScript();
	const files = SOURCE_DIRS.flatMap((d) => walk(path.join(root, d)));
	const problems = [];
	for (const file of files.filter((f) => /\.(svelte|js|mjs)$/.test(f))) {
		const text = readFileSync(file, 'utf8');
		if (/\b(invokeCommand|callCommand)\b/.test(text)) {
			problems.push(
				file.endsWith('.svelte')
					? `${rel(root, file)} sends a command itself: screens call the wrappers of ${WRAPPER_FILE}`
					: `${rel(root, file)} sends a command from JavaScript, which this check does not read: move the call to a TypeScript module`
			);
		}
	}
	const roots = files.filter(
		(f) =>
			f.endsWith('.ts') &&
			!f.endsWith('.d.ts') &&
			(rel(root, f) === WRAPPER_FILE || /\b(invokeCommand|callCommand)\b/.test(readFileSync(f, 'utf8')))
	);
	const program = ts.createProgram(roots, {
		target: ts.ScriptTarget.ES2022,
		module: ts.ModuleKind.ESNext,
		moduleResolution: ts.ModuleResolutionKind.Bundler,
		strict: true,
		noEmit: true,
		skipLibCheck: true,
		types: [],
		baseUrl: root,
		paths: { $lib: ['lib'], '$lib/*': ['lib/*'] }
	});
	const checker = program.getTypeChecker();

	const senderOf = (callee) => {
		let symbol = checker.getSymbolAtLocation(callee);
		if (!symbol) return null;
		if (symbol.flags & ts.SymbolFlags.Alias) symbol = checker.getAliasedSymbol(symbol);
		const decl = symbol.declarations?.[0];
		if (!decl) return null;
		const file = rel(root, decl.getSourceFile().fileName);
		return SENDERS[file]?.includes(symbol.name) ? symbol.name : null;
	};

	const hasFlag = (type, flags) =>
		type.isUnion() ? type.types.some((t) => t.flags & flags) : (type.flags & flags) !== 0;

	const enclosingFunction = (node) => {
		for (let n = node.parent; n; n = n.parent) {
			if (ts.isFunctionDeclaration(n) || ts.isArrowFunction(n) || ts.isFunctionExpression(n)) {
				let name = n.name?.text;
				if (!name && ts.isVariableDeclaration(n.parent)) name = n.parent.name.getText();
				return { node: n, name: name ?? '(anonymous)' };
			}
		}
		return null;
	};

	const calls = [];
	for (const sourceFile of program.getSourceFiles()) {
		const file = rel(root, sourceFile.fileName);
		if (file.startsWith('..') || !roots.includes(sourceFile.fileName)) continue;
		const visit = (node) => {
			if (ts.isCallExpression(node)) {
				const sender = senderOf(node.expression);
				if (sender) record(node, sourceFile, file);
			}
			ts.forEachChild(node, visit);
		};
		visit(sourceFile);
	}

	function record(call, sourceFile, file) {
		const line = sourceFile.getLineAndCharacterOfPosition(call.getStart()).line + 1;
		const where = `${file}:${line}`;
		const fn = enclosingFunction(call);
		const [nameArg, argsArg] = call.arguments;
		if (!nameArg || !ts.isStringLiteralLike(nameArg)) {
			// The module's own forwarding: `send` and `callCommand` pass their name on.
			const forwarding =
				file === BRIDGE_FILE || (file === WRAPPER_FILE && fn?.name === 'send');
			if (!forwarding) problems.push(`${where} sends a command whose name is not a literal; name it in the call`);
			return;
		}
		const command = nameArg.text;
		const params = fn ? fn.node.parameters.map((p) => p.name.getText()) : [];
		const paramSymbols = new Map(
			fn ? fn.node.parameters.map((p) => [checker.getSymbolAtLocation(p.name), p.name.getText()]) : []
		);
		const keys = [];
		if (argsArg) {
			const type = checker.getTypeAtLocation(argsArg);
			if (checker.getIndexInfosOfType(type).length > 0 && checker.getPropertiesOfType(type).length === 0) {
				problems.push(`${where} ${command}: the argument object's keys cannot be read from its type; write them out`);
				return;
			}
			const carried = new Map();
			if (ts.isObjectLiteralExpression(argsArg)) {
				for (const prop of argsArg.properties) {
					if (!prop.name) continue;
					const found = new Set();
					if (ts.isShorthandPropertyAssignment(prop)) {
						const name = paramSymbols.get(checker.getShorthandAssignmentValueSymbol(prop));
						if (name) found.add(name);
					} else if (ts.isPropertyAssignment(prop)) {
						const look = (n) => {
							if (ts.isIdentifier(n)) {
								const name = paramSymbols.get(checker.getSymbolAtLocation(n));
								if (name) found.add(name);
							}
							ts.forEachChild(n, look);
						};
						look(prop.initializer);
					}
					carried.set(keyOf(ts, prop.name), [...found]);
				}
			}
			// The literal's own order: the checker lists a spread's keys first.
			const order = [];
			if (ts.isObjectLiteralExpression(argsArg)) {
				for (const prop of argsArg.properties) {
					if (ts.isSpreadAssignment(prop))
						order.push(...checker.getPropertiesOfType(checker.getTypeAtLocation(prop.expression)).map((p) => p.name));
					else if (prop.name) order.push(keyOf(ts, prop.name));
				}
			}
			const position = (name) => {
				const i = order.lastIndexOf(name);
				return i < 0 ? order.length : i;
			};
			const props = [...checker.getPropertiesOfType(type)].sort((a, b) => position(a.name) - position(b.name));
			for (const prop of props) {
				const propType = checker.getTypeOfSymbolAtLocation(prop, argsArg);
				keys.push({
					key: prop.name,
					mayBeUndefined:
						(prop.flags & ts.SymbolFlags.Optional) !== 0 ||
						hasFlag(propType, ts.TypeFlags.Undefined | ts.TypeFlags.Void),
					mayBeNull: hasFlag(propType, ts.TypeFlags.Null),
					loose: hasFlag(propType, ts.TypeFlags.Any | ts.TypeFlags.Unknown),
					carries: carried.get(prop.name) ?? null
				});
			}
		}
		calls.push({
			command,
			keys,
			via: file === WRAPPER_FILE ? 'wrapper' : 'raw',
			wrapper: fn?.name ?? null,
			params,
			file,
			line
		});
	}

	return { calls, problems };
}

function signature(row) {
	const args = row.args.map((a) => `${a.key}${a.optional ? '?' : ''}: ${a.kind}`).join(', ');
	return `${row.name}(${args}) [${row.plugin ? 'shell plug-in' : `${row.mode}, subsystem ${row.subsystem}`}]`;
}

function sent(call) {
	const keys = call.keys.map((k) => k.key).join(', ');
	const head = call.via === 'wrapper' ? `${call.wrapper}(${call.params.join(', ')})` : 'invokeCommand';
	return `${head} → { ${keys} } at ${call.file}:${call.line}`;
}

function editDistance(a, b) {
	const d = Array.from({ length: a.length + 1 }, (_, i) => [i, ...Array(b.length).fill(0)]);
	for (let j = 1; j <= b.length; j++) d[0][j] = j;
	for (let i = 1; i <= a.length; i++)
		for (let j = 1; j <= b.length; j++)
			d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
	return d[a.length][b.length];
}

function closest(name, names) {
	let best = null;
	for (const n of names) {
		const dist = editDistance(name, n);
		if (dist <= Math.max(3, Math.floor(name.length / 5)) && (!best || dist < best.dist)) best = { n, dist };
	}
	return best ? ` (did you mean \`${best.n}\`?)` : '';
}

/** What one call gets wrong against its table row, one line per fault. */
function callFaults(call, row) {
	const faults = [];
	const argKeys = row.args.map((a) => a.key);
	const byKey = new Map(row.args.map((a) => [a.key, a]));
	const sentKeys = call.keys.map((k) => k.key);
	for (const k of call.keys) {
		if (!byKey.has(k.key)) {
			faults.push(`sends key \`${k.key}\`, which the table does not have${closest(k.key, argKeys)}`);
			continue;
		}
		const arg = byKey.get(k.key);
		if (arg.optional || k.loose) continue;
		if (k.mayBeUndefined) faults.push(`required argument \`${k.key}\` (${arg.kind}) may be left out: its value can be undefined`);
		if (k.mayBeNull && arg.kind !== 'any_json')
			faults.push(`required argument \`${k.key}\` (${arg.kind}) may be sent as null, which the backend refuses`);
	}
	for (const arg of row.args) {
		if (!arg.optional && !sentKeys.includes(arg.key)) faults.push(`does not send required argument \`${arg.key}\` (${arg.kind})`);
	}
	const known = sentKeys.filter((k) => byKey.has(k));
	const tableOrder = argKeys.filter((k) => known.includes(k));
	if (known.join() !== tableOrder.join())
		faults.push(`sends its keys in the order ${known.join(', ')}; the table's order is ${tableOrder.join(', ')}`);
	if (call.via === 'wrapper') {
		const expected = row.args.filter((a) => !a.optional || known.includes(a.key)).map((a) => a.key);
		if (call.params.join() !== sentKeys.join())
			faults.push(`the wrapper's parameters (${call.params.join(', ')}) must be the keys it sends, in table order: (${expected.join(', ')})`);
		for (const k of call.keys) {
			if (k.carries && call.params.includes(k.key) && k.carries.join() !== k.key)
				faults.push(`key \`${k.key}\` carries ${k.carries.length ? `parameter ${k.carries.join(', ')}` : 'no parameter'} instead of \`${k.key}\``);
		}
	}
	return faults;
}

/**
 * Every disagreement between the dump ({commands: [...], plugin_commands: [...]})
 * and the front end's calls, as report blocks.
 */
export function compareContract(table, frontEnd, { rawCalls = RAW_CALLS, backendOnly = BACKEND_ONLY } = {}) {
	const plugins = (table.plugin_commands ?? []).map((r) => ({ ...r, plugin: true }));
	const all = [...table.commands, ...plugins];
	const rows = new Map(all.map((r) => [r.name, r]));
	const blocks = frontEnd.problems.map((p) => `✗ ${p}`);
	const senders = new Map();
	for (const call of frontEnd.calls) {
		if (!senders.has(call.command)) senders.set(call.command, []);
		senders.get(call.command).push(call);
	}
	const block = (title, lines) => blocks.push([`✗ ${title}`, ...lines.map((l) => `    ${l}`)].join('\n'));

	for (const [command, calls] of senders) {
		const row = rows.get(command);
		if (!row) {
			const missing = command.startsWith('plugin:')
				? 'the shell does not grant this plug-in command'
				: 'the table has no such command';
			block(`${command}: sent by the front end, but ${missing}${closest(command, rows.keys())}`, [
				...calls.map((c) => `front end: ${sent(c)}`)
			]);
			continue;
		}
		for (const call of calls) {
			const faults = callFaults(call, row);
			if (faults.length) block(`${command}: ${faults.join('; ')}`, [`table:     ${signature(row)}`, `front end: ${sent(call)}`]);
		}
		const wrappers = calls.filter((c) => c.via === 'wrapper');
		if (wrappers.length > 1)
			block(`${command}: sent by ${wrappers.length} wrappers; keep one`, wrappers.map((c) => `front end: ${sent(c)}`));
		for (const call of calls.filter((c) => c.via === 'raw')) {
			if (!(rawCalls[command] ?? []).includes(call.file))
				block(`${command}: sent raw from ${call.file}; send it through a wrapper in ${WRAPPER_FILE}, or list the raw call in RAW_CALLS (ui/scripts/command-contract.mjs)`, [
					`front end: ${sent(call)}`
				]);
		}
	}
	for (const [command, files] of Object.entries(rawCalls)) {
		for (const file of files) {
			if (!(senders.get(command) ?? []).some((c) => c.via === 'raw' && c.file === file))
				blocks.push(`✗ ${command}: RAW_CALLS lists a raw call from ${file}, but that module no longer makes it; remove the entry`);
		}
	}
	for (const row of all) {
		const isBackendOnly = backendOnly.includes(row.name);
		if (!senders.has(row.name) && row.plugin)
			block(`${row.name}: the shell grants it, but the front end never sends it; drop the grant (src/shell/plugins.cpp)`, [
				`table:     ${signature(row)}`
			]);
		else if (!senders.has(row.name) && !isBackendOnly)
			block(`${row.name}: in the table, but the front end never sends it; add a wrapper to ${WRAPPER_FILE} (or, when no screen needs it, add it to BACKEND_ONLY)`, [
				`table:     ${signature(row)}`
			]);
		if (senders.has(row.name) && isBackendOnly)
			block(`${row.name}: listed in BACKEND_ONLY, but the front end sends it; remove it from BACKEND_ONLY`, senders.get(row.name).map((c) => `front end: ${sent(c)}`));
		if (row.plugin) continue;
		if (row.mode !== 'async' && row.mode !== 'ui_thread')
			block(`${row.name}: mode ${row.mode} is neither async nor ui_thread`, [`table:     ${signature(row)}`]);
		else if (row.mode === 'ui_thread' && !UI_THREAD_SUBSYSTEMS.includes(row.subsystem))
			block(`${row.name}: runs on the UI thread, but only the printing commands (subsystem ${UI_THREAD_SUBSYSTEMS.join(', ')}) may; a subsystem ${row.subsystem} command runs on the worker pool (Mode::Async)`, [
				`table:     ${signature(row)}`
			]);
	}
	for (const name of backendOnly) {
		if (!rows.has(name)) blocks.push(`✗ ${name}: listed in BACKEND_ONLY, but the table has no such command; remove it`);
	}
	return blocks;
}

function readTable(argv) {
	const at = (flag) => {
		const i = argv.indexOf(flag);
		return i >= 0 ? argv[i + 1] : undefined;
	};
	const command = at('--table-command');
	const file = at('--table');
	if (command) return JSON.parse(execFileSync(command, { encoding: 'utf8' }));
	if (file) return JSON.parse(readFileSync(file, 'utf8'));
	throw new Error('Usage: command-contract.mjs --table-command <vesko_command_table_dump> | --table <file.json>');
}

async function main() {
	const table = readTable(process.argv.slice(2));
	const frontEnd = await collectFrontEnd();
	const blocks = compareContract(table, frontEnd);
	const wrappers = new Set(frontEnd.calls.filter((c) => c.via === 'wrapper').map((c) => c.command));
	const raw = frontEnd.calls.filter((c) => c.via === 'raw');
	if (blocks.length) {
		console.error(`Command contract: ${blocks.length} disagreement(s) between the backend's command table and ui/\n`);
		console.error(blocks.join('\n\n'));
		console.error('\nThe table (src/*/commands.cpp and friends) is the source; change the front end to match it.');
		process.exitCode = 1;
		return;
	}
	console.log(
		`Command contract holds: ${table.commands.length} commands in the table, ${wrappers.size} with a wrapper, ` +
			`${raw.length} raw calls (${raw.filter((c) => c.command.startsWith('plugin:')).length} of them to the shell's plug-in), ` +
			`${BACKEND_ONLY.length} backend-only.`
	);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
	main().catch((error) => {
		console.error(error instanceof Error ? error.message : error);
		process.exitCode = 2;
	});
}
