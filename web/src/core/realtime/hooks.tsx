// Thin React wrappers over the project gateway and the bus.

import { useEffect, useLayoutEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { signals } from '../api';
import { bus, type EventTypes } from './bus';
import { createProjectGateway, type GatewayDeps } from './gateway';
import type { GatewayStatus, RealtimeEvent } from './protocol';

export interface RealtimeProviderProps {
  projectId: string;
  children?: ReactNode;
  /** Replaces the page's own dependencies (tests and probes). */
  deps?: GatewayDeps;
}

/** Keeps the project's gateway running while mounted. */
export function RealtimeProvider({ projectId, children, deps }: RealtimeProviderProps) {
  useEffect(() => {
    const gateway = createProjectGateway(projectId, deps);
    gateway.start();
    const stop = () => gateway.stop();
    const removers = [
      signals.on('wrong-cell', (value) => {
        if (value.projectId === projectId) gateway.reconnect({ renewToken: true });
      }),
      signals.on('logout', stop),
      signals.on('session-expired', stop),
    ];
    return () => {
      for (const remove of removers) remove();
      stop();
    };
  }, [projectId, deps]);
  return children;
}

export function useGatewayStatus(): GatewayStatus {
  return useSyncExternalStore(bus.onStatus, bus.getStatus, bus.getStatus);
}

// The listener stays subscribed across renders and calls the handler of the latest render.
function useLatest<F>(handler: F) {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  return latest;
}

export function useRealtimeEvent(types: EventTypes, handler: (event: RealtimeEvent) => void): void {
  const latest = useLatest(handler);
  const key = typeof types === 'string' ? types : types.join('\n');
  useEffect(() => bus.onEvent(key === '*' ? '*' : key.split('\n'), (event) => latest.current(event)), [key, latest]);
}

export function useTypingFrames(handler: (data: unknown) => void): void {
  const latest = useLatest(handler);
  useEffect(() => bus.onTyping((data) => latest.current(data)), [latest]);
}

export function useResync(handler: (reason: string, conversationId: string | undefined) => void): void {
  const latest = useLatest(handler);
  useEffect(() => bus.onResync((reason, conversationId) => latest.current(reason, conversationId)), [latest]);
}
