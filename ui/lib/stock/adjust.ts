/** Local stock changes of one inventory row, on the stock the row stands for. */
import { adjustInventory, adjustStock, getProductVariants } from '$lib/api';
import { errorMessage } from './stock';

/**
 * Changes the stock of the row's own variant. A product-level adjustment
 * books on the product's default variant, which the backend takes to be its
 * active variant with the lowest id; the variant list holds exactly the
 * active variants, so its lowest id is that same variant. A row of any other
 * variant would show a change that landed elsewhere: it is booked on its
 * variant instead.
 */
export async function adjustRowStock(
	productId: number,
	rowPid: string | null | undefined,
	change: number,
	reason: string
): Promise<void> {
	if (rowPid) {
		const variants = await getProductVariants(productId);
		const own = variants.find((variant) => variant.pid === rowPid);
		const defaultId = variants.reduce((low, variant) => Math.min(low, variant.id), Number.POSITIVE_INFINITY);
		if (own && own.id !== defaultId) {
			try {
				await adjustStock(own.id, change, reason);
			} catch (error) {
				throw new Error(errorMessage(error) === 'Insufficient stock' ? 'Nincs elegendő készlet' : errorMessage(error));
			}
			return;
		}
	}
	await adjustInventory(productId, change, reason);
}
