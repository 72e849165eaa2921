// The permission context screens read, its provider inside a project, and the guards.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { createContext, useContext, useEffect, useMemo, type ComponentType, type ReactNode } from 'react';
import { api, signals } from '../api';
import { NoAccessScreen } from '../navigation/screens';
import { SplashScreen } from '../navigation/SplashScreen';
import { useSession } from '../session';
import { accessHas, accessKey, resolveAccess, type Access, type MemberRecord } from './access';

export interface PermissionContext {
  ready: boolean;
  mode: 'known' | 'unknown';
  has(key: string): boolean;
  any(...keys: string[]): boolean;
  isOwner: boolean;
  me?: MemberRecord;
}

const no = () => false;
const yes = () => true;

/** Outside any project: everything is allowed, the server decides. */
const OUTSIDE: PermissionContext = { ready: true, mode: 'unknown', has: yes, any: yes, isOwner: false };
const WAITING: PermissionContext = { ready: false, mode: 'known', has: no, any: no, isOwner: false };

const Context = createContext<PermissionContext>(OUTSIDE);

export function contextOf(access: Access): PermissionContext {
  const has = (key: string) => accessHas(access, key);
  return { ready: true, mode: access.mode, has, any: (...keys) => keys.some(has), isOwner: access.isOwner, me: access.me };
}

export function PermissionsProvider({ projectId, children }: { projectId: string; children?: ReactNode }) {
  const { state } = useSession();
  const userId = state.status === 'ready' ? state.info.user_id : null;
  const client = useQueryClient();
  const query = useQuery({
    queryKey: [...accessKey(projectId), userId],
    enabled: userId !== null,
    staleTime: 300_000,
    queryFn: () =>
      resolveAccess(userId!, {
        members: () => api.tenancy.list_members({ project_id: projectId }),
        roles: () => api.tenancy.list_roles({ project_id: projectId }),
      }),
  });
  useEffect(
    () =>
      signals.on('access-changed', (signal) => {
        if (signal.projectId === projectId) void client.invalidateQueries({ queryKey: accessKey(projectId) });
      }),
    [client, projectId],
  );
  const value = useMemo(() => (query.data ? contextOf(query.data) : WAITING), [query.data]);
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function usePermissions(): PermissionContext {
  return useContext(Context);
}

export function Can({ perm, any, fallback = null, children }: {
  perm?: string;
  any?: readonly string[];
  fallback?: ReactNode;
  children?: ReactNode;
}) {
  const permissions = usePermissions();
  const allowed = perm !== undefined ? permissions.has(perm) : !any || permissions.any(...any);
  return <>{allowed ? children : fallback}</>;
}

export function RequirePermission({ any, children }: { any: readonly string[]; children?: ReactNode }) {
  const permissions = usePermissions();
  if (!permissions.ready) return <SplashScreen inline />;
  if (any.length > 0 && !permissions.any(...any)) return <NoAccessScreen />;
  return <>{children}</>;
}

/** A route's screen behind `RequirePermission`. */
export function guarded(keys: readonly string[], Screen: ComponentType): ComponentType {
  const Guarded = () => (
    <RequirePermission any={keys}>
      <Screen />
    </RequirePermission>
  );
  Guarded.displayName = `guarded(${Screen.displayName ?? Screen.name})`;
  return Guarded;
}
