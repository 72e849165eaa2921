// INTERIM STUB (sign-in screens' branch): the device-session work replaces this whole module with
// the real session state, provider and step-up. Only the names the sign-in screens read are here,
// in their final shapes.

import {
  createContext, createElement, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode,
} from 'react';
import { api } from '../api';

export type SessionInfo = { user_id: string; level: string } & Record<string, unknown>;

export type SessionState =
  | { status: 'loading' }
  | { status: 'ready'; info: SessionInfo }
  | { status: 'partial'; level: 'password' | 'enrollment'; info: SessionInfo | null; methods: string[] }
  | { status: 'anonymous' };

export interface LoginAnswer {
  level?: string;
  methods?: string[];
}

export interface SessionValue {
  state: SessionState;
  reload(): Promise<void>;
  logout(): Promise<void>;
  applyLogin(answer: LoginAnswer): void;
  loadError: unknown;
  expired: boolean;
}

const idle = async () => {};

export const SessionContext = createContext<SessionValue>({
  state: { status: 'loading' },
  reload: idle,
  logout: idle,
  applyLogin: () => {},
  loadError: null,
  expired: false,
});

export function useSession(): SessionValue {
  return useContext(SessionContext);
}

/** Passkeys need a web browser; the desktop program never offers them. */
export const canUsePasskey = false;

/** Seconds as minutes, a colon and two-digit seconds: 245 → "4:05". */
export function clock(seconds: number): string {
  const whole = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

const isPartial = (level: unknown): level is 'password' | 'enrollment' => level === 'password' || level === 'enrollment';

/** A bare provider: loads `session_info`, applies sign-in answers, signs out. */
export function SessionProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<SessionState>({ status: 'loading' });
  // The methods of the last sign-in answer; the session answer does not carry them.
  const methods = useRef<string[]>([]);

  const reload = useCallback(async () => {
    try {
      const info = (await api.identity.session_info()) as SessionInfo;
      setState(isPartial(info.level)
        ? { status: 'partial', level: info.level, info, methods: methods.current }
        : { status: 'ready', info });
    } catch {
      setState({ status: 'anonymous' });
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const value = useMemo<SessionValue>(() => ({
    state,
    reload,
    async logout() {
      await api.identity.logout().catch(() => {});
      setState({ status: 'anonymous' });
    },
    applyLogin(answer) {
      methods.current = answer.methods ?? [];
      setState(isPartial(answer.level)
        ? { status: 'partial', level: answer.level, info: null, methods: answer.methods ?? [] }
        : { status: 'loading' });
      void reload();
    },
    loadError: null,
    expired: false,
  }), [state, reload]);

  return createElement(SessionContext.Provider, { value }, children);
}
