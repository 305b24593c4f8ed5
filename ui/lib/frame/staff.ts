/** One entry of the staff list the back office sends; only these members are read. */
export interface StaffMember {
	pid: string;
	name?: string | null;
	role?: string | null;
}

const ROLE_LABELS: Record<string, string> = {
	staff: 'Munkatárs',
	manager: 'Menedzser',
	admin: 'Admin'
};

export function roleLabel(role: string | null | undefined): string {
	if (typeof role !== 'string') return '';
	return ROLE_LABELS[role] ?? role;
}

export function staffInitial(name: string | null | undefined): string {
	const trimmed = typeof name === 'string' ? name.trim() : '';
	return trimmed === '' ? '?' : Array.from(trimmed)[0].toUpperCase();
}

export function staffDisplayName(member: StaffMember): string {
	return typeof member.name === 'string' ? member.name : String(member.pid ?? '').slice(0, 8);
}

/** Whatever the server sent: only a list of records with a pid can be chosen from. */
export function toStaffList(answer: unknown): StaffMember[] {
	if (!Array.isArray(answer)) return [];
	return answer.filter(
		(item): item is StaffMember =>
			!!item && typeof item === 'object' && typeof (item as StaffMember).pid === 'string'
	);
}

export const PIN_MAX_DIGITS = 8;
export const PIN_MIN_DIGITS = 4;

export function errorText(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	return String(error);
}
