// Sending one message: realtime first, the HTTP operation with the same client id as idempotency key
// when the gateway cannot take it.

import { VelmorError } from '../../core/api/error';
import { GatewayOfflineError, utf8Length } from '../../core/realtime';
import type { Message } from '../data/types';

/** The gateway's frame limit: a frame larger than this is never sent over the socket. */
export const FRAME_LIMIT_BYTES = 65_536;

export interface SendInput {
  clientId: string;
  text?: string | null;
  replyTo?: string | null;
  email?: Record<string, unknown> | null;
  template?: Record<string, unknown> | null;
  attachmentId?: string | null;
  attachmentIds?: readonly string[];
}

/** A message the project holds until a member approves it. */
export interface Held {
  id: string;
  state: string;
  [field: string]: unknown;
}

export type SendAnswer = { message: Message } | { held: Held };

/** A send's answer that waits for approval: it has a state and no delivery status. */
export function isHeldForApproval(record: unknown): record is Held {
  return !!record && typeof record === 'object' && 'state' in record && !('status' in record);
}

export interface SendDeps {
  /** A realtime command; fails with `GatewayOfflineError` when the gateway cannot take it. */
  command(type: string, data: Record<string, unknown>): Promise<unknown>;
  /** `messaging.send_message`. */
  sendRest(pid: string, cid: string, body: Record<string, unknown>, idempotencyKey: string): Promise<unknown>;
}

/** The reply target of each send in flight, by client id. */
export const pendingReplyOf = new Map<string, string | null>();

export function forgetReply(clientId: string): void {
  pendingReplyOf.delete(clientId);
}

/** The stop-word violations of a refusal: entries with a text fragment. */
export function violationsOf(error: unknown): { rule: string; fragment: string }[] {
  if (!(error instanceof VelmorError)) return [];
  const body = error.body as { violations?: unknown } | null;
  const list = body && typeof body === 'object' && Array.isArray(body.violations) ? body.violations : [];
  return list
    .filter((v): v is { rule?: unknown; fragment: string } => !!v && typeof v === 'object' && typeof (v as { fragment?: unknown }).fragment === 'string')
    .map((v) => ({ rule: typeof v.rule === 'string' ? v.rule : '', fragment: v.fragment }));
}

function answerOf(answer: unknown): SendAnswer {
  const record = answer && typeof answer === 'object' && 'message' in answer ? (answer as { message: unknown }).message : answer;
  if (isHeldForApproval(record)) return { held: record };
  return { message: record as Message };
}

/** The realtime frame's size in UTF-8, with the largest request id the connection would give it. */
export function frameBytes(data: Record<string, unknown>): number {
  return utf8Length(JSON.stringify({ t: 'message.send', id: 'c9007199254740991', d: data }));
}

export async function sendMessage(deps: SendDeps, pid: string, cid: string, input: SendInput): Promise<SendAnswer> {
  const { clientId } = input;
  pendingReplyOf.set(clientId, input.replyTo ?? null);
  try {
    const hasText = typeof input.text === 'string' && input.text !== '';
    const rest = async () => answerOf(await deps.sendRest(pid, cid, {
      client_id: clientId,
      ...(hasText ? { text: input.text } : {}),
      ...(input.attachmentIds && input.attachmentIds.length > 1 ? { attachment_ids: input.attachmentIds }
        : input.attachmentId ? { attachment_id: input.attachmentId } : {}),
      ...(input.email ? { email: input.email } : {}),
      ...(input.template ? { template: input.template } : {}),
      ...(input.replyTo ? { reply_to_message_id: input.replyTo } : {}),
    }, clientId));
    if (input.template || input.email || (input.attachmentIds?.length ?? 0) > 1) return await rest();
    const data: Record<string, unknown> = {
      conversation_id: cid,
      client_id: clientId,
      ...(hasText ? { text: input.text } : {}),
      ...(input.attachmentId ? { attachment_id: input.attachmentId } : {}),
      ...(input.replyTo ? { reply_to_message_id: input.replyTo } : {}),
    };
    // A text inside the length limit can still make too large a frame (four-byte characters, JSON
    // escapes): it goes by HTTP, where the same client id keeps it to one message.
    if (frameBytes(data) > FRAME_LIMIT_BYTES) return await rest();
    try {
      return answerOf(await deps.command('message.send', data));
    } catch (error) {
      if (error instanceof GatewayOfflineError) return await rest();
      if (error instanceof VelmorError && error.code === 'message_blocked' && violationsOf(error).length === 0) return await rest();
      throw error;
    }
  } finally {
    forgetReply(clientId);
  }
}

/** Failures after which the message may not have reached the server: kept for "Send again". */
export function isNetworkFailure(error: unknown): boolean {
  if (error instanceof VelmorError) return ['network_error', 'dependency_unavailable', 'internal_error'].includes(error.code);
  const name = error && typeof error === 'object' ? (error as { name?: unknown }).name : undefined;
  return name === 'AbortError' || name === 'GatewayOfflineError';
}
