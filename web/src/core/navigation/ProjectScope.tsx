// The project scope: obtains the project's token, decides whether the project can be shown, and
// frames its pages in the realtime connection, the permissions and the application shell.

import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { api, isHandledError, setActiveProject, signals, VelmorError, withProject } from '../api';
import { isAppFocused, isAppVisible, onAppVisibleChange } from '../desktop/appState';
import { queryClient, removeProjectQueries } from '../query/client';
import { RequireSession, tokens } from '../session';
import { Stage } from './context';
import { useParams } from './hooks';
import { fetchProjects, lastProject, PROJECTS_KEY, useProjectMoving } from './projects';
import { SplashScreen } from './SplashScreen';
import { StartError } from './StartError';

// The frame's code is fetched as soon as the session lets the scope ask for its token, beside
// that request; the unavailable screen's only when it is shown.
const loadFrame = () => import('./ProjectFrame');
const ProjectFrame = lazy(loadFrame);
const ProjectUnavailableScreen = lazy(() => import('./ProjectUnavailableScreen').then((m) => ({ default: m.ProjectUnavailableScreen })));

export type ScopeStatus = 'loading' | 'ready' | 'unavailable' | 'error';

export const CHECK_EVERY_MS = 60_000;
export const TICKET_PROBE_MS = 60_000;

function unavailable(error: unknown): boolean {
  return error instanceof VelmorError && (error.code === 'permission_denied' || error.status === 404 || error.status === 422);
}

/** 401 and failures an earlier layer handled belong to the session: the scope keeps waiting. */
function sessionsOwn(error: unknown): boolean {
  return isHandledError(error) || (error instanceof VelmorError && error.status === 401);
}

/** Calls `handler` when the app regains focus while visible, after it had lost focus or view. */
function onFocusReturn(handler: () => void): () => void {
  let away = !isAppFocused();
  const update = () => {
    if (!isAppFocused()) away = true;
    else if (away) {
      away = false;
      handler();
    }
  };
  window.addEventListener('focus', update);
  window.addEventListener('blur', update);
  const stop = onAppVisibleChange(update);
  return () => {
    window.removeEventListener('focus', update);
    window.removeEventListener('blur', update);
    stop();
  };
}

export function useProjectScope(projectId: string): { status: ScopeStatus; error: unknown; retry(): void } {
  const [status, setStatus] = useState<ScopeStatus>('loading');
  const [error, setError] = useState<unknown>(null);
  const attempt = useRef(0);
  const lastCheck = useRef(-Infinity);

  const obtain = useCallback(async (retry: boolean) => {
    const current = ++attempt.current;
    setStatus('loading');
    try {
      await (retry ? tokens.refresh(projectId) : tokens.get(projectId));
      if (current !== attempt.current) return;
      lastProject.set(projectId);
      setStatus('ready');
      if (retry) void queryClient.invalidateQueries({ queryKey: PROJECTS_KEY, refetchType: 'all' });
    } catch (failure) {
      if (current !== attempt.current) return;
      if (unavailable(failure)) setStatus('unavailable');
      else if (!sessionsOwn(failure)) {
        setError(failure);
        setStatus('error');
      }
    }
  }, [projectId]);

  const check = useCallback(async (force: boolean) => {
    const now = Date.now();
    if (!force && now - lastCheck.current < CHECK_EVERY_MS) return;
    lastCheck.current = now;
    const current = attempt.current;
    try {
      const projects = await queryClient.fetchQuery({ queryKey: PROJECTS_KEY, queryFn: fetchProjects, staleTime: 0 });
      if (current === attempt.current && !projects.some((project) => project.id === projectId)) {
        attempt.current += 1;
        setStatus('unavailable');
      }
    } catch {
      // The list could not be read: nothing is decided.
    }
  }, [projectId]);

  useEffect(() => {
    setActiveProject(projectId);
    void obtain(false);
    loadFrame().catch(() => {});
    return () => {
      // A request still running decides nothing now.
      attempt.current += 1;
      setActiveProject(null);
      removeProjectQueries(projectId);
    };
  }, [projectId, obtain]);

  useEffect(() => {
    const mine = (value: { projectId: string }) => value.projectId === projectId;
    const removers = [
      signals.on('project-check', (value) => {
        if (mine(value)) void check(Boolean(value.force));
      }),
      signals.on('project-unavailable', (value) => {
        if (!mine(value)) return;
        attempt.current += 1;
        setStatus('unavailable');
        void check(true);
      }),
      signals.on('wrong-cell', (value) => {
        if (mine(value)) void queryClient.invalidateQueries({ queryKey: PROJECTS_KEY, refetchType: 'none' });
      }),
    ];
    return () => {
      for (const remove of removers) remove();
    };
  }, [projectId, check]);

  useEffect(() => {
    if (status !== 'unavailable') return;
    return onFocusReturn(() => void obtain(true));
  }, [status, obtain]);

  // While the project moves between cells, a ticket request tells when it is served again.
  const moving = useProjectMoving(projectId);
  useEffect(() => {
    if (!moving) return;
    const timer = setInterval(() => {
      if (isAppVisible()) api.gateway.issue_ticket(undefined, withProject(projectId)).catch(() => {});
    }, TICKET_PROBE_MS);
    return () => clearInterval(timer);
  }, [moving, projectId]);

  return { status, error, retry: useCallback(() => void obtain(true), [obtain]) };
}

export function ProjectScope({ projectId, children }: { projectId: string; children?: ReactNode }) {
  const { status, error, retry } = useProjectScope(projectId);
  if (status === 'loading') return <SplashScreen />;
  if (status === 'error') return <StartError error={error} onRetry={retry} />;
  return (
    <Suspense fallback={<SplashScreen />}>
      {status === 'unavailable' ? <ProjectUnavailableScreen projectId={projectId} /> : <ProjectFrame projectId={projectId}>{children}</ProjectFrame>}
    </Suspense>
  );
}

/** The layout of "/projects/<id>": one scope per project id. */
export function ProjectLayout() {
  const { projectId = '' } = useParams();
  return (
    <RequireSession>
      <ProjectScope key={projectId} projectId={projectId}>
        <Stage />
      </ProjectScope>
    </RequireSession>
  );
}
