import { describe, expect, it } from 'vitest';
import { boardSize, dragTo, newTableSpot, placeTables, zoomIn, zoomOut } from '$lib/restaurant/floor';
import { filterMenu, menuProductId, SAMPLE_MENU } from '$lib/restaurant/sampleMenu';
import type { HospitalityTable } from '$lib/services/hospitality';

const table = (id: number, geometry: Partial<HospitalityTable> = {}): HospitalityTable => ({
	id,
	zone_id: 1,
	table_number: `T-${id}`,
	seats: 4,
	status: 'free',
	pos_x: 0,
	pos_y: 0,
	width: 0,
	height: 0,
	shape: 'rect',
	rotation: 0,
	...geometry
});

describe('the floor plan', () => {
	it('lays tables without a position out in rows of five, and small sizes at their minimum', () => {
		const tables = [1, 2, 3, 4, 5, 6].map((id) => table(id, { width: 40 }));
		const placed = placeTables(tables);
		expect(placed.map((p) => [p.x, p.y])).toEqual([
			[40, 40],
			[200, 40],
			[360, 40],
			[520, 40],
			[680, 40],
			[40, 170]
		]);
		expect([placed[0].width, placed[0].height]).toEqual([110, 85]);
	});

	it('keeps a positioned table where it is and grows the board around it', () => {
		const placed = placeTables([table(1, { pos_x: 2300, pos_y: 10, width: 120, height: 90 })]);
		expect([placed[0].x, placed[0].y, placed[0].width]).toEqual([2300, 10, 120]);
		expect(boardSize(placed)).toEqual({ width: 2620, height: 1600 });
	});

	it('zooms in steps of 0.15 between 0.4 and 1.5', () => {
		const out: number[] = [];
		let zoom = 1;
		for (let i = 0; i < 5; i++) out.push((zoom = zoomOut(zoom)));
		expect(out).toEqual([0.85, 0.7, 0.55, 0.4, 0.4]);
		zoom = 1.4;
		expect([zoomIn(zoom), zoomIn(1.5)]).toEqual([1.5, 1.5]);
	});
});

describe('the planner', () => {
	it.each([
		[100, 20, 33, 27, true, { x: 140, y: 40 }],
		[100, 20, 33, 27, false, { x: 133, y: 47 }],
		[2000, 500, 900, 0, true, { x: 2200, y: 500 }],
		[100, 100, 0, -500, true, { x: 100, y: 10 }],
		[100, 1300, 0, 400, false, { x: 100, y: 1400 }]
	])('from %i,%i dragged by %i,%i (snap %s) ends at %o', (x, y, dx, dy, snap, end) => {
		expect(dragTo(x, y, dx, dy, snap)).toEqual(end);
	});

	it('puts the first table of a zone at 220, 80 and the fifth at 80, 220', () => {
		expect(newTableSpot(1)).toEqual({ pos_x: 220, pos_y: 80 });
		expect(newTableSpot(5)).toEqual({ pos_x: 80, pos_y: 220 });
	});
});

describe('the menu', () => {
	it('sends a product id only below the sample menu numbers', () => {
		expect([menuProductId(42), menuProductId(9001), menuProductId(12345)]).toEqual([42, undefined, undefined]);
	});

	it('filters by course and by name or code', () => {
		expect(filterMenu(SAMPLE_MENU, 'dessert', '').map((p) => p.id)).toEqual([9010, 9011]);
		expect(filterMenu(SAMPLE_MENU, 'all', '  SÖR ').map((p) => p.name)).toEqual(['Csapolt Sör 0.5L (Pilsner)']);
		expect(filterMenu([{ ...SAMPLE_MENU[0], sku: 'ETL-001' }], 'all', 'etl-0').length).toBe(1);
	});
});
