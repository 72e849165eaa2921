// INTERIM stand-in for the session module, so that the router builds and its tests run: the page
// is always anonymous. The real session module replaces this file whole.

import { createContext, createElement, Fragment, useContext, useEffect, type ReactNode } from 'react';
import { currentNext, navigateTo, withNext } from '../navigation/bridge';
import { SplashScreen } from '../navigation/SplashScreen';

export interface SessionInfo {
  user_id: string;
  level: string;
  [field: string]: unknown;
}

export type SessionState =
  | { status: 'loading' }
  | { status: 'ready'; info: SessionInfo }
  | { status: 'partial'; level: string; info: SessionInfo; methods: string[] }
  | { status: 'anonymous' };

export interface SessionValue {
  state: SessionState;
  reload(): Promise<void>;
  logout(): Promise<void>;
  applyLogin(answer: { level: string; methods?: string[] }): void;
  loadError: unknown;
  expired: boolean;
}

const nothing = async () => {};

export const SessionContext = createContext<SessionValue>({
  state: { status: 'loading' },
  reload: nothing,
  logout: nothing,
  applyLogin() {},
  loadError: null,
  expired: false,
});

const ANONYMOUS: SessionValue = {
  state: { status: 'anonymous' },
  reload: nothing,
  logout: nothing,
  applyLogin() {},
  loadError: null,
  expired: false,
};

export function SessionProvider({ children }: { children: ReactNode }) {
  return createElement(SessionContext.Provider, { value: ANONYMOUS }, children);
}

export function useSession(): SessionValue {
  return useContext(SessionContext);
}

export function RequireSession({ children }: { children: ReactNode }) {
  const { state, expired, loadError } = useSession();
  const target =
    state.status === 'anonymous' ? (expired ? '/session-expired' : '/login')
    : state.status === 'partial' ? (state.level === 'enrollment' ? '/mfa/setup' : '/mfa')
    : null;
  useEffect(() => {
    if (target) navigateTo(withNext(target, currentNext()), { replace: true });
  }, [target]);
  if (state.status === 'ready') return createElement(Fragment, null, children);
  return state.status === 'loading' ? createElement(SplashScreen, { problem: loadError }) : null;
}

export function StepUpHost() {
  return null;
}

export function applyLogin(): void {}
export async function logout(): Promise<void> {}

export const tokens = {
  get: (_projectId?: string | null): Promise<string> => Promise.reject(new Error('no session')),
  refresh: (_projectId?: string | null): Promise<string> => Promise.reject(new Error('no session')),
  clear(): void {},
};

export function onSessionExpired(_listener: () => void): () => void {
  return () => {};
}
