// INTERIM: a minimal stand-in for the device session module, only so that the realtime client has
// `tokens` to take. The device session's own module replaces this file whole.

import { VelmorError } from '../api/error';

const unavailable = () => Promise.reject(new VelmorError({
  status: 401, code: 'unauthenticated', title: 'No session on this device', body: { handled: 'session_expired' },
}));

export const tokens = {
  get: (_projectId: string | null): Promise<string> => unavailable(),
  refresh: (_projectId: string | null): Promise<string> => unavailable(),
  renew: (_projectId: string | null, _failedToken: string): Promise<string> => unavailable(),
  reissue: (_projectId: string | null): Promise<string> => unavailable(),
  clear: (): void => {},
  expiresAt: (_projectId: string | null): number | undefined => undefined,
};
