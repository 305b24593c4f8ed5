import { describe, expect, it } from 'vitest';
import { escapeHtml } from '$lib/services/html';

describe('escapeHtml', () => {
	it.each([
		['<script>alert("x")</script>', '&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;'],
		["O'Brien & Fia", 'O&#039;Brien &amp; Fia'],
		['&amp;', '&amp;amp;'],
		['Árvíztűrő tükörfúrógép', 'Árvíztűrő tükörfúrógép'],
		[12.5, '12.5'],
		[0, '0'],
		[null, ''],
		[undefined, '']
	])('%j → %j', (input, expected) => {
		expect(escapeHtml(input)).toBe(expected);
	});
});
