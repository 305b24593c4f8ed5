import type { PillTone } from './types';

/**
 * The kit's colours for a kind of news: one pair per tone, so a green pill
 * and a green message line are the same green.
 */
export const TONE_COLOURS: Record<PillTone, { background: string; color: string }> = {
	neutral: { background: 'var(--color-bg-panel)', color: 'var(--color-text-secondary)' },
	outline: { background: 'var(--color-bg-surface)', color: 'var(--color-text-secondary)' },
	success: { background: 'var(--color-success-light)', color: 'var(--color-success)' },
	warning: { background: 'var(--color-warning-light)', color: 'var(--color-warning-text)' },
	danger: { background: 'var(--color-danger-light)', color: 'var(--color-danger)' },
	info: { background: 'var(--color-info-light)', color: 'var(--color-info)' },
	accent: { background: '#e8e3f7', color: '#4c3d99' },
	muted: { background: 'var(--color-info-light)', color: 'var(--color-text-secondary)' }
};
