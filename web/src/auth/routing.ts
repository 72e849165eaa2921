// What the sign-in screens read of the current location and how they move on. One small place, so
// that the screens stay the same whichever router carries them.

import { useEffect, useState } from 'react';
import { navigateTo, safeNext, withNext } from '../core/navigation/bridge';

interface Place {
  search: string;
  state: unknown;
}

function place(): Place {
  const entry = window.history.state as { usr?: unknown } | null;
  return { search: window.location.search, state: entry?.usr ?? null };
}

export function usePlace(): Place {
  const [current, setCurrent] = useState(place);
  useEffect(() => {
    const update = () => setCurrent(place());
    window.addEventListener('popstate', update);
    return () => window.removeEventListener('popstate', update);
  }, []);
  return current;
}

/** One query parameter of the current location, or null. */
export function useQueryParam(name: string): string | null {
  return new URLSearchParams(usePlace().search).get(name);
}

/** Where to go after signing in: the `next` parameter when it is an in-app path, else "/". */
export function useNext(): string {
  return safeNext(useQueryParam('next'));
}

/** The address another sign-in screen handed over in the navigation state. */
export function usePassedEmail(): string {
  const { state } = usePlace();
  const email = state !== null && typeof state === 'object' ? (state as { email?: unknown }).email : undefined;
  return typeof email === 'string' ? email : '';
}

export function go(to: string, opts?: { replace?: boolean; state?: { email: string } }): void {
  navigateTo(to, opts);
}

/** A link to another sign-in screen that keeps `next`. */
export function linkTo(path: string, next: string): string {
  return withNext(path, next === '/' ? null : next);
}
