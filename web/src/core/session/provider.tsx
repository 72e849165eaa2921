// The session state every screen sees: loaded from the server, retried while it cannot be reached,
// moved by the pipeline's signals, by a sign-in answer and by signing out.

import {
  createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode,
} from 'react';
import { api, signals as pageSignals, VelmorError, type SignalBus } from '../api';
import { currentNext, navigateTo, withNext, type NavigateOptions } from '../navigation/bridge';
import { SplashScreen } from '../navigation/SplashScreen';
import { queryClient } from '../query/client';
import * as seams from '../seams';
import { tokens as pageTokens } from './services';

export interface SessionInfo {
  user_id: string;
  level: string;
  [field: string]: unknown;
}

export type SessionState =
  | { status: 'loading' }
  | { status: 'ready'; info: SessionInfo }
  | { status: 'partial'; level: string; info: SessionInfo | null; methods: string[] }
  | { status: 'anonymous' };

export interface LoginAnswer {
  level?: string;
  methods?: string[];
  [field: string]: unknown;
}

export interface SessionValue {
  state: SessionState;
  reload(): Promise<void>;
  logout(): Promise<void>;
  applyLogin(answer: LoginAnswer): Promise<void>;
  loadError: unknown;
  expired: boolean;
}

/** What the provider works with; the page's own modules by default. */
export interface SessionEnv {
  loadInfo(): Promise<SessionInfo>;
  signOut(): Promise<unknown>;
  tokens: { clear(): void };
  clearCache(): void;
  signals: SignalBus;
  navigate(to: string, opts: NavigateOptions): void;
  currentNext(): string | null;
  onOnline(handler: (online: boolean) => void): () => void;
  onVisible(handler: (visible: boolean) => void): () => void;
}

const DEFAULT_ENV: SessionEnv = {
  loadInfo: () => api.identity.session_info(),
  signOut: () => api.identity.logout(),
  tokens: pageTokens,
  clearCache: () => queryClient.clear(),
  signals: pageSignals,
  navigate: navigateTo,
  currentNext,
  onOnline: seams.onOnlineChange,
  onVisible: seams.onAppVisibleChange,
};

const idle = async () => {};

export const SessionContext = createContext<SessionValue>({
  state: { status: 'loading' },
  reload: idle,
  logout: idle,
  applyLogin: idle,
  loadError: null,
  expired: false,
});

export function useSession(): SessionValue {
  return useContext(SessionContext);
}

const expiryListeners = new Set<() => void>();

/** Adds a listener called when the session ends by expiry; answers the remover. */
export function onSessionExpired(listener: () => void): () => void {
  expiryListeners.add(listener);
  return () => {
    expiryListeners.delete(listener);
  };
}

function runExpiryListeners(): void {
  for (const listener of [...expiryListeners]) {
    try {
      listener();
    } catch (error) {
      console.error('[core] обработчик конца сессии упал', error);
    }
  }
}

/** The pause before the next load after `count` failures: 1, 2, 4, 8, 16, then 30 seconds. */
export function retryDelay(count: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.min(count - 1, 5));
}

// Whether the session is known, for code outside components: the router holds a signed-in page's
// code until then. A failed load counts as known (not ready), so the page can show the problem.
let known: boolean | null = null;
const knownWaiters = new Set<(ready: boolean) => void>();

function publish(ready: boolean | null): void {
  known = ready;
  if (ready === null) return;
  for (const waiter of [...knownWaiters]) waiter(ready);
  knownWaiters.clear();
}

/** Settles once the session is known: true when it is ready, false when it is not or cannot be read. */
export function sessionKnown(): Promise<boolean> {
  if (known !== null) return Promise.resolve(known);
  return new Promise((resolve) => knownWaiters.add(resolve));
}

// The mounted provider, for the sign-in screens that call these outside a component.
let mounted: SessionValue | null = null;

export function applyLogin(answer: LoginAnswer): Promise<void> {
  return mounted ? mounted.applyLogin(answer) : Promise.resolve();
}

export function logout(): Promise<void> {
  return mounted ? mounted.logout() : Promise.resolve();
}

export function SessionProvider({ children, env: given }: { children: ReactNode; env?: Partial<SessionEnv> }) {
  const [env] = useState<SessionEnv>(() => ({ ...DEFAULT_ENV, ...given }));
  const [state, setStateValue] = useState<SessionState>({ status: 'loading' });
  const [loadError, setLoadError] = useState<unknown>(null);
  const [failures, setFailures] = useState(0);
  const [expired, setExpired] = useState(false);

  // The same values for the signal handlers, which run between renders.
  const current = useRef<SessionState>(state);
  const failureCount = useRef(0);
  const methods = useRef<string[]>([]);
  const lastUser = useRef<string | null>(null);
  // Moves on whenever the token changes: a load sent before that must not decide the state.
  const generation = useRef(0);
  const inFlight = useRef<{ generation: number; done: Promise<void> } | null>(null);
  const followUp = useRef<Promise<void> | null>(null);
  const alive = useRef(true);

  const setState = useCallback((next: SessionState) => {
    current.current = next;
    setStateValue(next);
    publish(next.status === 'loading' ? null : next.status === 'ready');
  }, []);

  const loaded = useCallback((info: SessionInfo) => {
    failureCount.current = 0;
    setFailures(0);
    setLoadError(null);
    if (lastUser.current !== null && lastUser.current !== info.user_id) {
      env.clearCache();
      env.tokens.clear();
    }
    lastUser.current = info.user_id;
    if (info.level === 'mfa') {
      setExpired(false);
      setState({ status: 'ready', info });
    } else {
      setState({ status: 'partial', level: info.level, info, methods: methods.current });
    }
  }, [env, setState]);

  const failed = useCallback((error: unknown) => {
    if (error instanceof VelmorError && error.status === 401) {
      failureCount.current = 0;
      setFailures(0);
      setLoadError(null);
      setState({ status: 'anonymous' });
      return;
    }
    failureCount.current += 1;
    setFailures(failureCount.current);
    setLoadError(error);
    if (current.current.status === 'loading') publish(false);
  }, [setState]);

  const reload = useCallback((): Promise<void> => {
    const out = inFlight.current;
    if (out && out.generation === generation.current) return out.done;
    if (out) {
      // Sent before the token changed: wait for it, then load once more, shared by all who ask.
      followUp.current ??= out.done.then(() => {
        followUp.current = null;
        return reload();
      });
      return followUp.current;
    }
    const sent = generation.current;
    const done = Promise.resolve().then(async () => {
      try {
        const info = await env.loadInfo();
        if (alive.current && sent === generation.current) loaded(info);
      } catch (error) {
        if (alive.current && sent === generation.current) failed(error);
      } finally {
        if (inFlight.current?.done === done) inFlight.current = null;
      }
    });
    inFlight.current = { generation: sent, done };
    return done;
  }, [env, loaded, failed]);

  const expire = useCallback(() => {
    setExpired(true);
    runExpiryListeners();
    env.navigate(withNext('/session-expired', env.currentNext()), { replace: true });
  }, [env]);

  const applyLoginValue = useCallback((answer: LoginAnswer): Promise<void> => {
    methods.current = Array.isArray(answer.methods) ? answer.methods : [];
    env.tokens.clear();
    generation.current += 1;
    const level = String(answer.level ?? '');
    if (level === 'password' || level === 'enrollment') {
      const before = current.current;
      setState({
        status: 'partial',
        level,
        info: before.status === 'partial' ? before.info : null,
        methods: methods.current,
      });
    } else {
      setState({ status: 'loading' });
    }
    return reload();
  }, [env, reload, setState]);

  const logoutValue = useCallback(async () => {
    await env.signOut().catch(() => {});
    env.tokens.clear();
    generation.current += 1;
    // The query layer empties its cache on this signal, in the next turn.
    env.signals.emit('logout');
    methods.current = [];
    lastUser.current = null;
    setExpired(false);
    setState({ status: 'anonymous' });
    env.navigate('/login', { replace: true });
  }, [env, setState]);

  useEffect(() => {
    alive.current = true;
    void reload();
    const stops = [
      env.signals.on('session-expired', () => {
        env.tokens.clear();
        const was = current.current.status;
        if (was === 'anonymous') return;
        setState({ status: 'anonymous' });
        if (was === 'ready' || was === 'partial') expire();
      }),
      env.signals.on('session-check', () => {
        const signedIn = current.current.status === 'ready' || current.current.status === 'partial';
        generation.current += 1;
        void reload().then(() => {
          const now: SessionState = current.current;
          if (signedIn && now.status === 'anonymous') {
            env.tokens.clear();
            expire();
          }
        });
      }),
      env.signals.on('session-level', () => {
        generation.current += 1;
        void reload();
      }),
    ];
    return () => {
      alive.current = false;
      for (const stop of stops) stop();
    };
  }, [env, reload, expire, setState]);

  // While the load fails: again after a growing pause, and at once when the machine is back online
  // or the window comes into view.
  useEffect(() => {
    if (!loadError) return;
    const timer = setTimeout(() => void reload(), retryDelay(failures));
    const now = (yes: boolean) => {
      if (yes) void reload();
    };
    const stops = [env.onOnline(now), env.onVisible(now)];
    return () => {
      clearTimeout(timer);
      for (const stop of stops) stop();
    };
  }, [env, loadError, failures, reload]);

  const value = useMemo<SessionValue>(() => ({
    state, reload, logout: logoutValue, applyLogin: applyLoginValue, loadError, expired,
  }), [state, reload, logoutValue, applyLoginValue, loadError, expired]);

  useEffect(() => {
    mounted = value;
    return () => {
      if (mounted === value) mounted = null;
    };
  }, [value]);

  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

/** Shows the signed-in routes when the session is ready; otherwise the way to it. */
export function RequireSession({ children }: { children: ReactNode }) {
  const { state, loadError, expired } = useSession();
  const level = state.status === 'partial' ? state.level : null;

  useEffect(() => {
    let target: string | null = null;
    if (state.status === 'anonymous') target = expired ? '/session-expired' : '/login';
    else if (state.status === 'partial') target = level === 'enrollment' ? '/mfa/setup' : '/mfa';
    if (!target) return;
    const next = currentNext();
    // The end of the session has already brought its notice, carrying the page to come back to:
    // going there again from the notice itself would lose that page.
    if (target === '/session-expired' && next === null) return;
    navigateTo(withNext(target, next), { replace: true });
  }, [state.status, level, expired]);

  if (state.status === 'ready') return <>{children}</>;
  if (state.status === 'loading') return <SplashScreen problem={loadError} />;
  return null;
}
