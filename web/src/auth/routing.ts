// What the sign-in screens read of the current location and how they move on: the one place where
// they meet the router.

import { useSyncExternalStore } from 'react';
import { navigateTo, safeNext, withNext } from '../core/navigation/bridge';
import { useNavigation } from '../core/navigation/context';

/**
 * A value read from the current history entry, read again whenever the router has moved. The
 * router moves with the History API, which announces nothing, and its own popstate listener lets
 * no other hear the browser's moves: a screen that stays (the sign-in screen given a new `next`)
 * would keep reading the entry it was drawn for.
 */
function useEntry<T extends string | null>(read: () => T): T {
  const { router } = useNavigation();
  return useSyncExternalStore(router.subscribe, read);
}

/** One query parameter of the current location, or null. */
export function useQueryParam(name: string): string | null {
  return useEntry(() => new URLSearchParams(window.location.search).get(name));
}

/** Where to go after signing in: the `next` parameter when it is an in-app path, else "/". */
export function useNext(): string {
  return safeNext(useQueryParam('next'));
}

/** The address another sign-in screen handed over in the navigation state. */
export function usePassedEmail(): string {
  return useEntry(() => {
    const entry = window.history.state as { usr?: unknown } | null;
    const state = entry?.usr;
    const email = state !== null && typeof state === 'object' ? (state as { email?: unknown }).email : undefined;
    return typeof email === 'string' ? email : '';
  });
}

export function go(to: string, opts?: { replace?: boolean; state?: { email: string } }): void {
  navigateTo(to, opts);
}

/** A link to another sign-in screen that keeps `next`. */
export function linkTo(path: string, next: string): string {
  return withNext(path, next === '/' ? null : next);
}
