export { callCommand, invokeCommand, isDesktopShell, BROWSER_SETTING_PREFIX } from './bridge';
export type { CommandArgs, PosShellBridge } from './bridge';
export * from './commands';
export type * from './types';
