// Polling that pauses while the application is out of view, and the document's visibility.

import { useEffect, useRef, useSyncExternalStore } from 'react';
import { isAppVisible, onAppVisibleChange } from '../core/desktop/appState';

function subscribeVisibility(changed: () => void) {
  document.addEventListener('visibilitychange', changed);
  return () => document.removeEventListener('visibilitychange', changed);
}

export function useDocumentVisible(): boolean {
  return useSyncExternalStore(subscribeVisibility, () => document.visibilityState !== 'hidden', () => true);
}

export interface PollingOptions {
  enabled?: boolean;
  immediate?: boolean;
}

export interface PollingEnv {
  visible(): boolean;
  onVisibleChange(handler: (visible: boolean) => void): () => void;
}

const APP_VISIBILITY: PollingEnv = { visible: isAppVisible, onVisibleChange: onAppVisibleChange };

/**
 * Runs `run` once per period while enabled: the next run starts a period after the previous one
 * ended, never while it is still going; paused while the application is out of view, and run at
 * once when it comes back.
 */
export function startPolling(run: () => unknown, period: number, immediate: boolean, env: PollingEnv = APP_VISIBILITY): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  let stopped = false;
  const schedule = (delay: number) => {
    clearTimeout(timer);
    timer = undefined;
    if (!stopped && env.visible()) timer = setTimeout(tick, delay);
  };
  const tick = async () => {
    timer = undefined;
    if (running || stopped) return;
    running = true;
    try {
      await run();
    } catch {
      // A failed run waits for the next one.
    } finally {
      running = false;
      schedule(period);
    }
  };
  const unwatch = env.onVisibleChange((visible) => {
    if (!visible) {
      clearTimeout(timer);
      timer = undefined;
    } else if (!running) {
      schedule(0);
    }
  });
  schedule(immediate ? 0 : period);
  return () => {
    stopped = true;
    clearTimeout(timer);
    unwatch();
  };
}

export function usePolling(callback: () => unknown, period: number, { enabled = true, immediate = false }: PollingOptions = {}): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    if (!enabled || !(period > 0)) return undefined;
    return startPolling(() => latest.current(), period, immediate);
  }, [enabled, period, immediate]);
}
