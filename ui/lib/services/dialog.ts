import { get, writable } from 'svelte/store';

export interface DialogRequest {
	kind: 'confirm' | 'alert';
	message: string;
	confirmLabel: string;
	cancelLabel: string;
	danger: boolean;
	/** Answered only by a press on one of its own buttons: no Enter, no scanner. */
	buttonsOnly: boolean;
	resolve: (answer: boolean) => void;
}

export interface ConfirmOptions {
	confirmLabel?: string;
	cancelLabel?: string;
	danger?: boolean;
	/** For a question that moves or drops money: a stray Enter must never answer it. */
	buttonsOnly?: boolean;
}

export interface AlertOptions {
	confirmLabel?: string;
}

/** The one dialog on screen, or null. */
export const dialogRequest = writable<DialogRequest | null>(null);

function show(request: Omit<DialogRequest, 'resolve'>): Promise<boolean> {
	return new Promise<boolean>((resolve) => {
		// Only one dialog fits on screen. The one it replaces counts as cancelled so
		// that its caller is never left waiting.
		get(dialogRequest)?.resolve(false);
		dialogRequest.set({ ...request, resolve });
	});
}

export function confirmDialog(message: string, options: ConfirmOptions = {}): Promise<boolean> {
	return show({
		kind: 'confirm',
		message,
		confirmLabel: options.confirmLabel ?? 'Megerősítés',
		cancelLabel: options.cancelLabel ?? 'Mégse',
		danger: options.danger ?? false,
		buttonsOnly: options.buttonsOnly ?? false
	});
}

export function alertDialog(message: string, options: AlertOptions = {}): Promise<boolean> {
	return show({
		kind: 'alert',
		message,
		confirmLabel: options.confirmLabel ?? 'Rendben',
		cancelLabel: '',
		danger: false,
		buttonsOnly: false
	});
}

export function respondDialog(answer: boolean): void {
	const pending = get(dialogRequest);
	if (!pending) return;
	dialogRequest.set(null);
	pending.resolve(answer);
}
