// The writes of the inbox screen and the conversation view: message operations realtime first,
// REST only when the connection is offline, and the conversation actions over the API.

import type { QueryClient } from '@tanstack/react-query';
import { api, isApiError, newKey } from '../core/api';
import type { ErrorOverrides } from '../core/i18n';
import { gateway } from '../core/realtime';
import { patchConversation, rereadConversation } from './data/conversations';
import { inboxKeys } from './data/keys';
import { inboxServer } from './data/live';
import { dropFromQueue } from './data/queue';
import { isGatewayOffline } from './data/read';
import { dropOp, putOp, type PendingOp } from './data/stores';
import type { InboxText } from './messages';

export const EMOJIS = ['👍', '❤️', '😂', '😮', '😢', '🙏', '👌', '🔥'] as const;
export const MAX_TAGS_PER_CONVERSATION = 20;

type Command = (t: string, d: Record<string, unknown>) => Promise<unknown>;

/** The realtime command, or the REST call when the connection is offline. */
async function realtimeFirst(command: Command, t: string, d: Record<string, unknown>, rest: () => Promise<unknown>): Promise<void> {
  try {
    await command(t, d);
  } catch (error) {
    if (!isGatewayOffline(error)) throw error;
    await rest();
  }
}

export interface MessageOpEnv {
  command: Command;
  messaging: typeof api.messaging;
}

const liveEnv: MessageOpEnv = { command: (t, d) => gateway.command(t, d), messaging: api.messaging };

const restOptions = (operationId: string) => ({ idempotencyKey: operationId });

export async function editMessage(pid: string, cid: string, messageId: string, operationId: string, text: string, env = liveEnv): Promise<void> {
  const d = { conversation_id: cid, message_id: messageId, operation_id: operationId, text };
  const rest = () => env.messaging.edit_message({ project_id: pid, conversation_id: cid, message_id: messageId, body: { operation_id: operationId, text } },
    restOptions(operationId));
  try {
    await realtimeFirst(env.command, 'message.edit', d, rest);
  } catch (error) {
    // A block without stop-word violations is the gateway's own: the REST road decides.
    const body = (error as { body?: { violations?: unknown[] } }).body;
    if (!isApiError(error, 'message_blocked') || (Array.isArray(body?.violations) && body.violations.length > 0)) throw error;
    await rest();
  }
}

export function deleteMessage(pid: string, cid: string, messageId: string, operationId: string, env = liveEnv): Promise<void> {
  return realtimeFirst(env.command, 'message.delete', { conversation_id: cid, message_id: messageId, operation_id: operationId },
    () => env.messaging.delete_message({ project_id: pid, conversation_id: cid, message_id: messageId, operation_id: operationId },
      restOptions(operationId)));
}

export function reactMessage(pid: string, cid: string, messageId: string, operationId: string, emoji: string | null, env = liveEnv): Promise<void> {
  return realtimeFirst(env.command, 'message.react', { conversation_id: cid, message_id: messageId, operation_id: operationId, emoji },
    () => env.messaging.react_to_message({ project_id: pid, conversation_id: cid, message_id: messageId, body: { operation_id: operationId, emoji } },
      restOptions(operationId)));
}

/**
 * Runs a message operation with its pending entry recorded first, so that an outcome arriving
 * before the answer finds it; a failed send drops it again.
 */
export async function pending(op: PendingOp, send: (operationId: string) => Promise<void>, operationId = newKey()): Promise<void> {
  putOp(operationId, op);
  try {
    await send(operationId);
  } catch (error) {
    dropOp(operationId);
    throw error;
  }
}

/** The screen's own texts of refused writes, by error code (others take the common texts). */
export const takeErrors = (t: InboxText): ErrorOverrides => ({
  conflict: t.t('take.conflict'), take_not_allowed: t.t('take.not_allowed'), take_limit_reached: t.t('take.limit_reached'),
});
const channelErrors = (t: InboxText): ErrorOverrides => ({
  conflict: t.t('react.conflict'), validation_failed: t.t('react.validation'), channel_unavailable: t.t('react.unavailable'),
});
export const deleteErrors = (t: InboxText): ErrorOverrides => ({ ...channelErrors(t), permission_denied: t.t('delete.denied') });
export const transferErrors = (t: InboxText): ErrorOverrides => ({ conflict: t.t('take.conflict'), validation_failed: t.t('transfer.invalid') });
export const tagsErrors = (t: InboxText): ErrorOverrides => ({ validation_failed: t.t('tags.invalid') });
export const noteErrors = (t: InboxText): ErrorOverrides => ({ permission_denied: t.t('note.denied') });

/** A refused reaction: its own words, else "The platform rejected the reaction". */
export function reactionErrorText(t: InboxText, error: unknown): string {
  const code = isApiError(error) ? error.code : '';
  return channelErrors(t)[code] ?? t.t('react.failed');
}

const env = (qc: QueryClient) => ({ qc, server: inboxServer });

/** After a take: mine, out of the queue. */
export function tookConversation(qc: QueryClient, pid: string, me: string, cid: string): void {
  // A queue entry is no list row: the conversation is read so that it takes its place under "Mine".
  if (!patchConversation(qc, pid, me, cid, { assignee_id: me })) reread(qc, pid, me, cid);
  dropFromQueue(qc, pid, cid);
}

/** Someone else was first: out of the queue, the queue and the conversation read again. */
export function lostTake(qc: QueryClient, pid: string, me: string | null, cid: string): void {
  dropFromQueue(qc, pid, cid);
  void qc.invalidateQueries({ queryKey: inboxKeys.queue(pid) });
  reread(qc, pid, me, cid);
}

export function setStatusCached(qc: QueryClient, pid: string, me: string | null, cid: string, answer: { status?: unknown; seq?: unknown }): void {
  if (typeof answer.status !== 'string') return;
  const status = answer.status;
  patchConversation(qc, pid, me, cid, (conv) => ({
    ...conv, status, last_seq: typeof answer.seq === 'number' && answer.seq > conv.last_seq ? answer.seq : conv.last_seq,
  }));
  if (status !== 'open') dropFromQueue(qc, pid, cid);
}

export function patchConversationAssignee(qc: QueryClient, pid: string, me: string | null, cid: string, assignee: string | null): void {
  patchConversation(qc, pid, me, cid, { assignee_id: assignee });
}

export function setTagsCached(qc: QueryClient, pid: string, me: string | null, cid: string, tagIds: unknown): void {
  if (Array.isArray(tagIds)) patchConversation(qc, pid, me, cid, { tag_ids: tagIds.map(String) });
}

export function reread(qc: QueryClient, pid: string, me: string | null, cid: string): void {
  void rereadConversation(env(qc), pid, me, cid).catch(() => undefined);
}

