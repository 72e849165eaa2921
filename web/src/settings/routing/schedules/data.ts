// The schedule of one owner from the server: none when it answers not_found.

import { useQueries, useQuery } from '@tanstack/react-query';
import { api, isApiError } from '../../../core/api';
import { routingKeys } from '../routingMessages';
import type { Interval, OwnerKind, Schedule, Week } from './schedule';

export interface Owner {
  kind: OwnerKind;
  id: string;
}

export async function fetchSchedule(projectId: string, { kind, id }: Owner): Promise<Schedule | null> {
  try {
    return await api.routing.get_schedule({ project_id: projectId, owner_kind: kind, owner_id: id }) as Schedule;
  } catch (error) {
    if (isApiError(error, 'not_found')) return null;
    throw error;
  }
}

export const scheduleQuery = (projectId: string, owner: Owner) => ({
  queryKey: routingKeys.schedule(projectId, owner.kind, owner.id),
  queryFn: () => fetchSchedule(projectId, owner),
  staleTime: 30_000,
});

export const useSchedule = (projectId: string, owner: Owner | null) =>
  useQuery({ ...scheduleQuery(projectId, owner ?? { kind: 'project', id: projectId }), enabled: owner !== null && projectId !== '' });

/** Several owners' schedules through the same per-owner queries (hints, what applies). */
export const useSchedules = (projectId: string, owners: readonly Owner[]) =>
  useQueries({ queries: owners.map((owner) => ({ ...scheduleQuery(projectId, owner), enabled: projectId !== '' })) });

export const saveWeek = (projectId: string, owner: Owner, week: Week, idempotencyKey: string) =>
  api.routing.set_schedule({ project_id: projectId, owner_kind: owner.kind, owner_id: owner.id, body: week }, { idempotencyKey });

export const saveException = (projectId: string, owner: Owner, day: string, body: { intervals: Interval[]; note: string | null },
  idempotencyKey: string) =>
  api.routing.set_exception({ project_id: projectId, owner_kind: owner.kind, owner_id: owner.id, day, body }, { idempotencyKey });
