// The till's screen kit: every screen builds its page heads, cards, buttons,
// dialogs, tabs, tables, number fields and pads from these, so a rule fixed
// here is fixed on every screen.
export { default as Button } from './Button.svelte';
export { default as Card } from './Card.svelte';
export { default as Clamp } from './Clamp.svelte';
export { default as DataTable } from './DataTable.svelte';
export { default as Dialog } from './Dialog.svelte';
export { default as Field } from './Field.svelte';
export { default as Loading } from './Loading.svelte';
export { default as MessageLine } from './MessageLine.svelte';
export { default as NumberField } from './NumberField.svelte';
export { default as NumberPad } from './NumberPad.svelte';
export { default as Page } from './Page.svelte';
export { default as PageHead } from './PageHead.svelte';
export { default as Pill } from './Pill.svelte';
export { default as PressBeside } from './PressBeside.svelte';
export { default as ScrollColumn } from './ScrollColumn.svelte';
export { default as SearchField } from './SearchField.svelte';
export { default as Tabs } from './Tabs.svelte';
export { default as Tile } from './Tile.svelte';
export { default as Toast } from './Toast.svelte';
export { anyDialogOpen } from './dialogStack';
export { timedMessage } from './timedMessage';
export * from './numberField';
export type { PadKey, PillTone, Tab } from './types';
export { applyPadKey } from './pad';
export { hungarianChecks } from './formChecks';
export { selectOnTap } from './selectOnTap';
