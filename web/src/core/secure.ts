// The secret store: the keychain of the desktop program; a browser keeps its session in a cookie
// and has none.
import { invoke } from './ipc';
import { isDesktop } from './platform';

export interface SecureStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export const BROWSER_SECURE_TEXT = 'The browser session lives in a cookie: secure storage is not available';

// The keychain commands; the desktop facade exposes these same wrappers.
export const desktopSecure: SecureStore = {
  get: (key) => invoke<string | null>('secure_get', { key }),
  set: async (key, value) => {
    await invoke<null>('secure_set', { key, value });
  },
  remove: async (key) => {
    await invoke<null>('secure_remove', { key });
  },
};

export const browserSecure: SecureStore = {
  get: async () => null,
  set: async () => {
    throw new Error(BROWSER_SECURE_TEXT);
  },
  remove: async () => {},
};

export const secure: SecureStore = isDesktop ? desktopSecure : browserSecure;
