import type { MenuProduct } from '$lib/services/hospitality';

const item = (id: number, name: string, price: number, course: MenuProduct['course']): MenuProduct => ({
	id,
	name,
	price,
	course,
	category_name: '',
	sku: '',
	image_url: ''
});

/** Offered while the back office has no menu of its own. */
export const SAMPLE_MENU: MenuProduct[] = [
	item(9001, 'Húsleves cérnametélttel', 1890, 'appetizer'),
	item(9002, 'Gulyásleves marhahúsból', 2490, 'appetizer'),
	item(9003, 'Tatár beefsteak pirítóssal', 3890, 'appetizer'),
	item(9004, 'Görög saláta fetával', 2190, 'appetizer'),
	item(9005, 'Bécsi szelet burgonyapürével', 4290, 'main'),
	item(9006, 'Csirkemell roston friss salátával', 3690, 'main'),
	item(9007, 'Marhapörkölt galuskával', 4490, 'main'),
	item(9008, 'BBQ Oldalas steakburgonyával', 4990, 'main'),
	item(9009, 'Quattro Formaggi Pizza (32cm)', 3290, 'main'),
	item(9010, 'Somlói galuska tejszínhabbal', 1790, 'dessert'),
	item(9011, 'Gundel palacsinta (2 db)', 1690, 'dessert'),
	item(9012, 'Eszpresszó / Ristretto', 790, 'beverage'),
	item(9013, 'Cappuccino / Tejeskávé', 990, 'beverage'),
	item(9014, 'Házi Limonádé 0.5L', 1290, 'beverage'),
	item(9015, 'Csapolt Sör 0.5L (Pilsner)', 1390, 'beverage'),
	item(9016, 'Kézműves IPA 0.33L', 1790, 'beverage'),
	item(9017, 'Steakburgonya', 990, 'side')
];

/** Server products from 9000 up share the sample menu's numbers: they go without a product id. */
export const menuProductId = (id: number) => (id < 9000 ? id : undefined);

export function filterMenu(list: MenuProduct[], course: string, search: string): MenuProduct[] {
	const q = search.trim().toLowerCase();
	return list.filter(
		(p) =>
			(course === 'all' || p.course === course) &&
			(q === '' || p.name.toLowerCase().includes(q) || p.sku.toLowerCase().includes(q))
	);
}
