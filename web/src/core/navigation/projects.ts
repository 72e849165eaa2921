// The user's projects: the shared list, the project of the route, switching, the last project
// opened on this device, and the projects being moved between server cells.

import { useQuery } from '@tanstack/react-query';
import { useCallback, useSyncExternalStore } from 'react';
import { api, signals } from '../api';
import { useSession } from '../session/provider';
import { kv, KEYS } from '../storage';
import { useNavigate, useProjectId } from './hooks';

export { useProjectId };

export interface ProjectRecord {
  id: string;
  name: string;
  [field: string]: unknown;
}

export const PROJECTS_KEY = ['me', 'projects'] as const;
export const PROJECTS_FRESH_MS = 60_000;

export async function fetchProjects(): Promise<ProjectRecord[]> {
  const answer: unknown = await api.tenancy.my_projects();
  return Array.isArray(answer) ? (answer as ProjectRecord[]) : [];
}

export function useProjects() {
  const { state } = useSession();
  return useQuery({
    queryKey: PROJECTS_KEY,
    queryFn: fetchProjects,
    staleTime: PROJECTS_FRESH_MS,
    enabled: state.status === 'ready',
  });
}

export function useCurrentProject(): ProjectRecord | undefined {
  const projectId = useProjectId();
  return useProjects().data?.find((project) => project.id === projectId);
}

export const projectPath = (projectId: string) => `/projects/${encodeURIComponent(projectId)}`;

export function useSwitchProject(): (projectId: string) => void {
  const navigate = useNavigate();
  return useCallback((projectId: string) => navigate(projectPath(projectId)), [navigate]);
}

export const lastProject = {
  get: (): string | null => kv.get(KEYS.lastProject),
  set: (projectId: string): void => kv.set(KEYS.lastProject, projectId),
};

/** The ids of the projects being moved between server cells. */
function createMovingStore() {
  let ids: ReadonlySet<string> = new Set();
  const listeners = new Set<() => void>();
  const update = (next: ReadonlySet<string>) => {
    ids = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => ids,
    has: (projectId: string) => ids.has(projectId),
    add(projectId: string) {
      if (!ids.has(projectId)) update(new Set([...ids, projectId]));
    },
    remove(projectId: string) {
      if (!ids.has(projectId)) return;
      const next = new Set(ids);
      next.delete(projectId);
      update(next);
    },
    clear: () => update(new Set()),
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export const movingStore = createMovingStore();
signals.on('project-moving', ({ projectId }) => movingStore.add(projectId));
signals.on('project-mutated', ({ projectId }) => movingStore.remove(projectId));
signals.on('logout', () => movingStore.clear());

/** Whether the project (the route's by default) is being moved. */
export function useProjectMoving(projectId?: string): boolean {
  const routeProject = useProjectId();
  const id = projectId ?? routeProject;
  return useSyncExternalStore(movingStore.subscribe, () => movingStore.has(id), () => false);
}
