// hu-HU groups thousands only from five digits on; the till shows every amount
// grouped, so grouping is forced.
const hufFormat = new Intl.NumberFormat('hu-HU', {
	style: 'currency',
	currency: 'HUF',
	minimumFractionDigits: 0,
	maximumFractionDigits: 0,
	useGrouping: 'always'
});

/** Whole forints, halves rounded away from zero: 1234.5 → "1 235 Ft" (no-break spaces). */
export function formatHUF(amount: number): string {
	// Rounding here rather than in Intl lets a small negative amount end up as 0
	// instead of "-0 Ft".
	const whole = Math.sign(amount) * Math.round(Math.abs(amount));
	return hufFormat.format(whole === 0 ? 0 : whole).replace(/\u2212/g, '-');
}
