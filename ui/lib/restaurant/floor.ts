import type { HospitalityTable } from '$lib/services/hospitality';
import { fieldText, readCount, readWhole, type FieldValue } from '$lib/ui/numberField';
import type { PillTone } from '$lib/ui/types';

// Where the floor screen and the planner draw a table.

export const BOARD_WIDTH = 2400;
export const BOARD_HEIGHT = 1600;
export const GRID = 20;

export interface Placed<T> {
	entry: T;
	x: number;
	y: number;
	width: number;
	height: number;
}

/** A table without a position goes into rows of five, in the order of its zone's list. */
export function placeTables<T extends HospitalityTable>(tables: T[]): Placed<T>[] {
	return tables.map((entry, i) => {
		const positioned = (entry.pos_x ?? 0) > 0 || (entry.pos_y ?? 0) > 0;
		return {
			entry,
			x: positioned ? Number(entry.pos_x) || 0 : 40 + (i % 5) * 160,
			y: positioned ? Number(entry.pos_y) || 0 : 40 + Math.floor(i / 5) * 130,
			width: (entry.width ?? 0) > 50 ? entry.width : 110,
			height: (entry.height ?? 0) > 50 ? entry.height : 85
		};
	});
}

export function boardSize(placed: Placed<HospitalityTable>[]): { width: number; height: number } {
	let width = BOARD_WIDTH;
	let height = BOARD_HEIGHT;
	for (const p of placed) {
		const x = (p.entry.pos_x ?? 0) > 0 ? p.x : 40;
		width = Math.max(width, x + p.width + 200);
		height = Math.max(height, p.y + p.height + 200);
	}
	return { width, height };
}

export const zoomOut = (zoom: number) => Math.max(0.4, Math.round((zoom - 0.15) * 100) / 100);
export const zoomIn = (zoom: number) => Math.min(1.5, Math.round((zoom + 0.15) * 100) / 100);

/** The planner's drag: snapped to the grid when asked, and kept on the board. */
export function dragTo(startX: number, startY: number, dx: number, dy: number, snap: boolean): { x: number; y: number } {
	let x = startX + dx;
	let y = startY + dy;
	if (snap) {
		x = Math.round(x / GRID) * GRID;
		y = Math.round(y / GRID) * GRID;
	}
	return { x: Math.min(2200, Math.max(10, x)), y: Math.min(1400, Math.max(10, y)) };
}

export interface NewTableShape {
	shape: 'rect' | 'round' | 'bar' | 'booth';
	label: string;
	seats: number;
	width: number;
	height: number;
}

export const NEW_TABLE_SHAPES: NewTableShape[] = [
	{ shape: 'rect', label: 'Szögletes', seats: 4, width: 110, height: 90 },
	{ shape: 'round', label: 'Kerek', seats: 4, width: 100, height: 100 },
	{ shape: 'bar', label: 'Bárszék', seats: 1, width: 60, height: 60 },
	{ shape: 'booth', label: 'Box / Pad', seats: 4, width: 110, height: 90 }
];

/** The free spot for the n-th table of a zone (n from 1). */
export const newTableSpot = (n: number) => ({
	pos_x: 80 + (n % 5) * 140,
	pos_y: 80 + Math.floor(n / 5) * 140
});

export const COURSE_LABELS: Record<string, string> = {
	appetizer: 'Előétel',
	dessert: 'Desszert',
	beverage: 'Ital',
	side: 'Köret'
};

export const courseLabel = (course: string | undefined | null) => COURSE_LABELS[course ?? ''] ?? 'Főétel';

/** What the planner's inspector holds for a table: its fields as the elements give them. */
export interface TableFields {
	table_number?: unknown;
	seats?: FieldValue;
	width?: FieldValue;
	height?: FieldValue;
}

export type TableReading =
	| { ok: true; seats: number; width: number; height: number }
	| { ok: false; message: string };

/** A table the planner may keep: a number, 1 to 30 seats and a size the board can draw. */
export function readTableFields(t: TableFields): TableReading {
	if (fieldText(t.table_number as FieldValue) === '') return { ok: false, message: 'Az asztal számát / kódját meg kell adni.' };
	const seats = readCount(t.seats, { min: 1, max: 30 });
	if (!seats.ok) return { ok: false, message: `Férőhely: ${seats.message}` };
	const width = readWhole(t.width, { min: 40, max: 400, unit: 'px' });
	if (!width.ok) return { ok: false, message: `Szélesség: ${width.message}` };
	const height = readWhole(t.height, { min: 40, max: 400, unit: 'px' });
	if (!height.ok) return { ok: false, message: `Magasság: ${height.message}` };
	return { ok: true, seats: seats.value, width: width.value, height: height.value };
}

/** The colour of a table's or a booking's state on its pill. */
export function stateTone(state: string): PillTone {
	switch (state) {
		case 'occupied':
		case 'cancelled':
			return 'danger';
		case 'billing':
			return 'warning';
		case 'reserved':
		case 'confirmed':
			return 'accent';
		case 'seated':
			return 'info';
		default:
			return 'success';
	}
}

/**
 * What the back office holds of a planner table, as last loaded or saved. The
 * layout request carries only the geometry; a table's number, name and seats
 * have no request that takes them, so an edit of those is never stored.
 */
export interface StoredTable {
	geometry: string;
	table_number: string;
	name: string | null | undefined;
	seats: FieldValue;
}

function geometryOf(t: HospitalityTable): string {
	const f = t as HospitalityTable & { width: FieldValue; height: FieldValue };
	return JSON.stringify([Number(t.pos_x) || 0, Number(t.pos_y) || 0, fieldText(f.width), fieldText(f.height), String(t.shape), Number(t.rotation) || 0]);
}

export function storedTable(t: HospitalityTable): StoredTable {
	return { geometry: geometryOf(t), table_number: t.table_number, name: t.name, seats: t.seats };
}

const sameDetails = (t: HospitalityTable, stored: StoredTable) =>
	String(t.table_number ?? '') === String(stored.table_number ?? '') &&
	String(t.name ?? '') === String(stored.name ?? '') &&
	fieldText(t.seats as FieldValue) === fieldText(stored.seats);

/** The tables whose number, name or seats differ from what the back office holds. */
export function unsendableEdits(tables: HospitalityTable[], stored: Map<number, StoredTable>): HospitalityTable[] {
	return tables.filter((t) => {
		const s = stored.get(t.id);
		return s !== undefined && !sameDetails(t, s);
	});
}

/** Whether leaving now would lose something: a moved or resized table, or an edit that was never stored. */
export function plannerHasChanges(tables: HospitalityTable[], stored: Map<number, StoredTable>): boolean {
	return tables.some((t) => {
		const s = stored.get(t.id);
		return s !== undefined && (s.geometry !== geometryOf(t) || !sameDetails(t, s));
	});
}
