// The shared query cache of the screens: its fixed configuration, the key scheme and when keys go.

import { focusManager, onlineManager, QueryClient, type QueryKey } from '@tanstack/react-query';
import { signals, type SignalBus } from '../api';
import type { ServiceName } from '../api/operations';
import * as seams from '../seams';

/**
 * Keys are lists: ['p', projectId, service, resource, …] for a project's data, where the service is
 * the client's service property (or 'calls' and 'core'), and ['me', …] for the user's own outside a
 * project. Invalidating or removing a key covers every key that begins with it.
 */
export type KeyService = ServiceName | 'calls' | 'core';

export function projectKey(projectId: string, service: KeyService, ...rest: readonly unknown[]): QueryKey {
  return ['p', projectId, service, ...rest];
}

export function meKey(...rest: readonly unknown[]): QueryKey {
  return ['me', ...rest];
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        retry: false,
        refetchOnWindowFocus: false,
        refetchOnReconnect: true,
        // Requests go out while the platform says offline: the pipeline answers with a problem.
        networkMode: 'always',
      },
      mutations: { retry: false, networkMode: 'always' },
    },
  });
}

export interface QueryEnv {
  isAppVisible(): boolean;
  onAppVisibleChange(handler: (visible: boolean) => void): () => void;
  isOnline(): boolean;
  onOnlineChange(handler: (online: boolean) => void): () => void;
}

/**
 * The cache's focus is the application's visibility (the main window's, on the desktop), so that
 * interval refetches pause while it is away; its online flag is the platform's.
 */
export function connectQueryEnv(env: QueryEnv = seams): void {
  focusManager.setEventListener((setFocused) => {
    setFocused(env.isAppVisible());
    return env.onAppVisibleChange((visible) => setFocused(visible));
  });
  onlineManager.setEventListener((setOnline) => {
    setOnline(env.isOnline());
    return env.onOnlineChange((online) => setOnline(online));
  });
}

// Signing out empties the whole cache in the next turn, once the signed-in screens have begun to go,
// so that none of them refetches into it.
export function clearOnSignOut(client: QueryClient, bus: SignalBus = signals): () => void {
  return bus.on('logout', () => {
    setTimeout(() => client.clear(), 0);
  });
}

export const queryClient = createQueryClient();
connectQueryEnv();
clearOnSignOut(queryClient);

/** Leaving a project's screens drops everything cached for it, so that a return loads anew. */
export function removeProjectQueries(projectId: string, client: QueryClient = queryClient): void {
  client.removeQueries({ queryKey: ['p', projectId] });
}
