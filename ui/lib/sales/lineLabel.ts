/**
 * The name of a cart line as the cashier reads it. A variant named after its
 * product ("iPhone 14" with the variant "iPhone 14 128GB") is stored as
 * "iPhone 14 - iPhone 14 128GB"; on screen the repeated product name goes, so
 * what tells the variants apart (the storage size, the colour) is not the
 * part a narrow column cuts off.
 */
export function lineLabel(name: string): string {
	const at = name.indexOf(' - ');
	if (at <= 0) return name;
	const product = name.slice(0, at).trim();
	const variant = name.slice(at + 3).trim();
	if (product === '' || variant.length <= product.length) return name;
	if (variant.toLowerCase().startsWith(`${product.toLowerCase()} `)) return variant;
	return name;
}
