// Scheduled messages and automation runs followed live.

import type { QueryClient } from '@tanstack/react-query';
import { inboxKeys } from './keys';
import type { InboxEvent } from './types';

export const EXTRA_EVENT_TYPES = ['messaging.scheduled.changed.v1', 'automation.run.changed.v1'] as const;

export interface ConversationRun {
  id: string;
  flow_id: string;
  flow_name: string;
  wait: 'pause' | 'answer' | 'approval' | null;
  wake_at: string | null;
  member_reply: 'continue' | 'stop';
  started_at: string;
}

const str = (value: unknown) => (typeof value === 'string' ? value : undefined);

/** A run as the server or an event gives it, with its closed vocabularies. */
export function normalizeRun(run: Record<string, unknown> | null | undefined): ConversationRun | null {
  if (!run || typeof run !== 'object' || typeof run.id !== 'string') return null;
  const wait = run.wait === 'pause' || run.wait === 'answer' || run.wait === 'approval' ? run.wait : null;
  return {
    id: run.id,
    flow_id: str(run.flow_id) ?? '',
    flow_name: str(run.flow_name) ?? '',
    wait,
    wake_at: str(run.wake_at) ?? null,
    member_reply: run.member_reply === 'continue' ? 'continue' : 'stop',
    started_at: str(run.started_at) ?? '',
  };
}

export function applyExtraEvent(qc: QueryClient, pid: string, event: InboxEvent): void {
  const d = event.data;
  const cid = str(d.conversation_id);
  if (cid === undefined) return;
  if (event.type === 'messaging.scheduled.changed.v1') {
    void qc.invalidateQueries({ queryKey: inboxKeys.scheduledAll(pid, cid) });
    void qc.invalidateQueries({ queryKey: inboxKeys.scheduledQueue(pid) });
    return;
  }
  if (event.type !== 'automation.run.changed.v1') return;
  const key = inboxKeys.run(pid, cid);
  if (qc.getQueryState(key)?.status === 'success') {
    const cached = qc.getQueryData<ConversationRun | null>(key) ?? null;
    const runId = str(d.run_id);
    let next: ConversationRun | null;
    if (d.state === 'active' && runId !== undefined) {
            next = normalizeRun({
        id: runId,
        flow_id: str(d.flow_id) ?? cached?.flow_id ?? '',
        flow_name: str(d.flow_name) ?? cached?.flow_name ?? '',
        wait: d.wait,
        wake_at: d.wake_at,
        member_reply: d.member_reply,
        started_at: (cached?.id === runId ? cached.started_at : '') || str(d.changed_at) || event.time,
      });
    } else {
      next = cached && cached.id !== runId ? cached : null;
    }
    if (next !== cached) qc.setQueryData(key, next);
  }
  void qc.invalidateQueries({ queryKey: inboxKeys.runs(pid, cid) });
}
