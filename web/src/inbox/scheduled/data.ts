// Scheduled and held messages on the server: the lists, who may act, the author's label and the
// writes, each followed by a reload of the conversation's lists and the project's queue.

import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { api, isApiError } from '../../core/api';
import { memberLabel, useLookup } from '../../core/directory';
import { useLocale } from '../../core/i18n';
import { projectKey } from '../../core/query';
import { usePermissions } from '../../core/permissions';
import { useMe } from '../data/hooks';
import { inboxKeys } from '../data/keys';
import { approvalSource, type ScheduledRecord, type ScheduledState } from './logic';
import type { ScheduledText } from './messages';

export function reloadScheduled(qc: QueryClient, pid: string, cid?: string): void {
  void qc.invalidateQueries({ queryKey: cid ? inboxKeys.scheduledAll(pid, cid) : inboxKeys.allScheduled(pid) });
  void qc.invalidateQueries({ queryKey: inboxKeys.scheduledQueue(pid) });
}

const asList = (value: unknown): ScheduledRecord[] => (Array.isArray(value) ? value as ScheduledRecord[] : []);

export function useScheduledList(pid: string, cid: string, state: ScheduledState) {
  return useQuery({
    queryKey: inboxKeys.scheduled(pid, cid, state),
    queryFn: async () => asList(await api.messaging.list_scheduled({ project_id: pid, conversation_id: cid, state })),
    staleTime: 60_000,
  });
}

interface ApiKey {
  id: string;
  name?: string | null;
}

/** The project's API key names, for members who may see them. */
export function useKeyName(pid: string): (id: string) => string | null {
  const allowed = usePermissions().has('project.api_keys.view');
  const keys = useQuery({
    queryKey: projectKey(pid, 'tenancy', 'api-keys'),
    queryFn: async () => (await api.tenancy.list_api_keys({ project_id: pid })) as ApiKey[],
    enabled: allowed,
    staleTime: 300_000,
    retry: false,
  });
  const list = Array.isArray(keys.data) ? keys.data : [];
  return useCallback((id: string) => list.find((k) => k.id === id)?.name ?? null, [list]);
}

export function useCanManageScheduled(): (record: ScheduledRecord) => boolean {
  const perms = usePermissions();
  const me = useMe();
  return (record) => perms.has('chats.messages.send') && record.state === 'scheduled'
    && (record.author_id === me || perms.has('chats.scheduled.manage'));
}

/** Member names as the directory gives them. */
export function useMemberName(pid: string): (id: string) => string {
  const lookup = useLookup(pid);
  const [locale] = useLocale();
  return useCallback((id: string) => memberLabel(lookup.member(id), id, pid, locale, lookup.profile(id)), [lookup, pid, locale]);
}

export function useScheduledAuthor(pid: string, t: ScheduledText): (record: ScheduledRecord) => string {
  const me = useMe();
  const keyName = useKeyName(pid);
  const name = useMemberName(pid);
  return (record) => {
    if (!record.author_id || record.origin) return approvalSource(t.t, record, keyName).text;
    if (record.author_kind === 'integration') {
      const key = keyName(record.author_id);
      return key ? t.t('author.key', { name: key }) : t.t('author.integration');
    }
    return record.author_id === me ? t.t('author.you') : name(record.author_id);
  };
}

export interface Ids {
  pid: string;
  cid: string;
  id: string;
}

const path = ({ pid, cid, id }: Ids) => ({ project_id: pid, conversation_id: cid, scheduled_id: id });
const freshKey = () => ({ idempotencyKey: crypto.randomUUID() });

export const scheduledApi = {
  schedule: (pid: string, cid: string, body: { client_id: string; text: string; send_at: string }) =>
    api.messaging.schedule({ project_id: pid, conversation_id: cid, body }, { idempotencyKey: body.client_id }) as Promise<ScheduledRecord>,
  reschedule: (ids: Ids, body: { send_at: string; text?: string }) =>
    api.messaging.reschedule({ ...path(ids), body }, freshKey()) as Promise<ScheduledRecord>,
  cancel: (ids: Ids) => api.messaging.cancel(path(ids)),
  sendNow: (ids: Ids) => api.messaging.send_now(path(ids), freshKey()),
  approve: (ids: Ids, body: Record<string, unknown>) =>
    api.messaging.approve_scheduled({ ...path(ids), body }, freshKey()) as Promise<{ state?: string; reason?: string }>,
  reject: (ids: Ids, reason: string) => api.messaging.reject_scheduled({ ...path(ids), body: { reason } }, freshKey()),
};

/** Codes after which the lists are out of date. */
export const reloadsAfter = (error: unknown, codes: readonly string[]) => isApiError(error) && codes.includes(error.code);

export function useReload(pid: string): (cid?: string) => void {
  const qc = useQueryClient();
  return useCallback((cid?: string) => reloadScheduled(qc, pid, cid), [qc, pid]);
}
