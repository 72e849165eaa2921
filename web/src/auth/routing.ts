// What the sign-in screens read of the current location and how they move on: the one place where
// they meet the router.

import { navigateTo, safeNext, withNext } from '../core/navigation/bridge';
import { useLocation } from '../core/navigation/hooks';

// Read from the place the router shows the screen at: a screen still shown while the router loads
// the next one must not read where the window already is, and one moved within its own route (a
// new `next`) reads its new place.

/** One query parameter of the current location, or null. */
export function useQueryParam(name: string): string | null {
  return new URLSearchParams(useLocation().search).get(name);
}

/** Where to go after signing in: the `next` parameter when it is an in-app path, else "/". */
export function useNext(): string {
  return safeNext(useQueryParam('next'));
}

/** The address another sign-in screen handed over in the navigation state. */
export function usePassedEmail(): string {
  const { state } = useLocation();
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
