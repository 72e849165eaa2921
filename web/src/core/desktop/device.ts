// The page build's version and the name under which this device is shown to the user.

import { version } from '../../../package.json';
import { isDesktop, platform } from '../platform';
import { desktop } from './facade';

export const appVersion: string = version || '0';

const FALLBACK = { windows: 'Windows', macos: 'Mac', linux: 'Linux', web: 'Browser' } as const;

const MAX_NAME = 64;

/** The device's name for the server: the computer's name on the desktop, else the platform's. */
export async function deviceName(): Promise<string> {
  const fallback = FALLBACK[platform];
  if (!isDesktop) return fallback;
  try {
    const name = (await desktop.deviceName()).trim() || fallback;
    return Array.from(name).slice(0, MAX_NAME).join('');
  } catch {
    return fallback;
  }
}
