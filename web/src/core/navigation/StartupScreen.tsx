// The start page: where a signed-in user goes first, by the session's state.

import { useCallback, useEffect, useRef, useState } from 'react';
import { queryClient } from '../query/client';
import { tokens, useSession } from '../session';
import { useNavigation } from './context';
import { fetchProjects, lastProject, projectPath, PROJECTS_KEY } from './projects';
import { SplashScreen } from './SplashScreen';
import { StartError } from './StartError';

// A list this young is reused: the start page asks again sooner than the list's own freshness.
export const START_REUSE_MS = 10_000;

/** The project to open: the last one when the user still has it, else the first; none → the list page. */
export async function startTarget(): Promise<string> {
  await tokens.get();
  const projects = await queryClient.fetchQuery({ queryKey: PROJECTS_KEY, queryFn: fetchProjects, staleTime: START_REUSE_MS });
  const stored = lastProject.get();
  const project = projects.find((entry) => entry.id === stored) ?? projects[0];
  return project ? projectPath(project.id) : '/projects';
}

export function StartupScreen() {
  const { state, loadError } = useSession();
  const { engine } = useNavigation();
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const run = useRef(0);

  // A deep link or an opened notification that arrives meanwhile wins: move only while "/" stands.
  const replace = useCallback((to: string) => {
    if (engine.location().pathname === '/') engine.go(to, { replace: true });
  }, [engine]);

  const start = useCallback(async () => {
    const attempt = ++run.current;
    setFailure(null);
    try {
      const target = await startTarget();
      if (attempt === run.current) replace(target);
    } catch (error) {
      if (attempt === run.current) setFailure({ error });
    }
  }, [replace]);

  const level = state.status === 'partial' ? state.level : null;
  useEffect(() => {
    if (state.status === 'anonymous') replace('/login');
    else if (state.status === 'partial') replace(level === 'enrollment' ? '/mfa/setup' : '/mfa');
    else if (state.status === 'ready') void start();
    return () => {
      run.current += 1;
    };
  }, [state.status, level, replace, start]);

  if (failure) return <StartError error={failure.error} onRetry={() => void start()} />;
  return <SplashScreen problem={state.status === 'loading' ? loadError : undefined} />;
}
