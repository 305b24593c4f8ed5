// The dialogs open right now, newest last. Escape belongs to the newest one
// only, so closing a dialog that opened another never closes both.

const open: symbol[] = [];

export function enterDialog(): symbol {
	const id = Symbol('dialog');
	open.push(id);
	return id;
}

export function leaveDialog(id: symbol): void {
	const at = open.indexOf(id);
	if (at >= 0) open.splice(at, 1);
}

export function isTopDialog(id: symbol): boolean {
	return open.length > 0 && open[open.length - 1] === id;
}

/** True while any kit dialog is open (a screen's own keys then stay quiet). */
export function anyDialogOpen(): boolean {
	return open.length > 0;
}
