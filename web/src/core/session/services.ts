// The page's one device session, its project tokens and its step-up registry, which the API
// pipeline runs on. In a browser the session lives in a cookie and no device session exists.

import { API_BASE, SITE_ORIGIN } from '../api/origins';
import { baseFetch, type ApiInit } from '../api/pipeline';
import { signals, type SignalName } from '../api/signals';
import { deviceName } from '../desktop/device';
import { isDesktop } from '../platform';
import { isAppVisible, isOnline } from '../seams';
import { secure } from '../secure';
import { KEYS } from '../storage';
import { createDeviceSession } from './device';
import { createStepUpRegistry } from './stepUpRegistry';
import { createTokens } from './tokens';

const deviceSession = isDesktop
  ? createDeviceSession({
    store: secure,
    key: KEYS.session(API_BASE),
    baseUrl: API_BASE,
    siteOrigin: SITE_ORIGIN,
    send: baseFetch,
    device: async () => ({ name: await deviceName(), platform: 'macos' }),
    canRotate: () => isAppVisible() && isOnline(),
    onEnded: () => signals.emit('session-check'),
  })
  : null;

/** The sender of session-scope calls: the device session in the program, the cookie in a browser. */
export function sessionFetch(url: string, init: ApiInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.delete('authorization');
  if (!deviceSession) return baseFetch(url, { ...init, headers, credentials: 'include' });
  return deviceSession.fetch(url, { ...init, headers });
}

export const tokens = createTokens({
  baseUrl: API_BASE,
  sessionFetch,
  emit: (name, value) => (signals.emit as (name: SignalName, value?: unknown) => void)(name, value),
});

export const stepUp = createStepUpRegistry();
