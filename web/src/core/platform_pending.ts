// Interim stand-in for the platform flags and the keychain wrappers of the storage module, so that
// the desktop bridge builds before that module arrives. Deleted once it does: the imports of
// '../platform_pending' then read '../platform' (flags) and '../secure' (keychain wrappers).
import { invoke } from './ipc';

export type PlatformName = 'macos' | 'windows' | 'linux' | 'web';

export const isDesktop = typeof window !== 'undefined' && window.__VELMOR_IPC__ !== undefined;

export const platform: PlatformName = !isDesktop
  ? 'web'
  : /windows/i.test(navigator.userAgent)
    ? 'windows'
    : /linux/i.test(navigator.userAgent)
      ? 'linux'
      : 'macos';

export const desktopSecure = {
  get: (key: string) => invoke<string | null>('secure_get', { key }),
  set: (key: string, value: string) => invoke<null>('secure_set', { key, value }),
  remove: (key: string) => invoke<null>('secure_remove', { key }),
};
