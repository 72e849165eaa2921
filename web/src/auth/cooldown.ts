// The wait after the server answered "rate_limited": an end time, and the whole seconds left to it.

import { useCallback, useEffect, useState } from 'react';
import { isApiError, retryAfter } from '../core/api';

export interface Cooldown {
  left: number;
  active: boolean;
  start(seconds: number): void;
  /** Starts the wait for a "rate_limited" error and answers true; false for any other error. */
  catch429(error: unknown, fallback: number): boolean;
}

const secondsTo = (end: number) => Math.max(0, Math.ceil((end - Date.now()) / 1000));

export function useCooldown(): Cooldown {
  const [end, setEnd] = useState(0);
  const [, tick] = useState(0);
  const left = secondsTo(end);
  const active = left > 0;

  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => tick((n) => n + 1), 500);
    return () => clearInterval(timer);
  }, [active, end]);

  const start = useCallback((seconds: number) => {
    setEnd(Date.now() + 1000 * Math.max(1, Math.ceil(seconds)));
  }, []);

  const catch429 = useCallback((error: unknown, fallback: number) => {
    if (!isApiError(error, 'rate_limited')) return false;
    start(retryAfter(error) ?? fallback);
    return true;
  }, [start]);

  return { left, active, start, catch429 };
}
