// The composer's sends as outbox items: each shown at once, settled by the answer or the echo,
// kept as "network" when it may not have reached the server, handed back when it was refused.

import type { QueryClient } from '@tanstack/react-query';
import { patchConversation } from '../data/conversations';
import { upsertMessage } from '../data/messages';
import { dropOut, notePreview, outbox, patchOut, previewOfMessage, putOut } from '../data/stores';
import type { Conversation } from '../data/types';
import type { OutEntry } from './keep';
import { isNetworkFailure, sendMessage, type Held, type SendDeps, type SendInput } from './send';

export interface OutFile {
  fileId: string;
  name: string;
  kind: string;
  size: number;
}

export interface OutgoingEnv {
  qc: QueryClient;
  deps: SendDeps;
  me: string | null;
  now(): number;
  newId(): string;
  /** A refusal: the item is gone, its text and files go back to the composer. */
  onRefused(item: OutEntry, error: unknown): void;
  onHeld(item: OutEntry, held: Held): void;
}

function settle(env: OutgoingEnv, item: OutEntry, input: SendInput): void {
  const { pid, cid } = item;
  sendMessage(env.deps, pid, cid, input).then((answer) => {
    if ('held' in answer) {
      dropOut(pid, cid, item.clientId);
      env.onHeld(item, answer.held);
      return;
    }
    const message = answer.message;
    upsertMessage(env.qc, pid, cid, message);
    dropOut(pid, cid, item.clientId);
    notePreview(pid, cid, previewOfMessage(message));
    patchConversation(env.qc, pid, env.me, cid, (conv: Conversation) =>
      (Date.parse(message.sent_at) > Date.parse(conv.last_activity_at) ? { ...conv, last_activity_at: message.sent_at } : conv), { lift: true });
  }, (error: unknown) => {
    if (isNetworkFailure(error)) {
      patchOut(pid, cid, item.clientId, { state: 'network' });
      return;
    }
    dropOut(pid, cid, item.clientId);
    env.onRefused(item, error);
  });
}

const inputOf = (item: OutEntry): SendInput => ({
  clientId: item.clientId,
  text: item.text,
  replyTo: item.replyTo ?? null,
  email: item.email ?? null,
  attachmentId: item.files ? null : item.attachment?.fileId ?? null,
  attachmentIds: item.files?.map((file) => file.fileId),
});

/**
 * A chat message: one item without files, else one per file 1 ms apart, the text and the reply
 * target only on the first.
 */
export function sendChat(env: OutgoingEnv, pid: string, cid: string, text: string, replyTo: string | null, files: readonly OutFile[]): OutEntry[] {
  const start = env.now();
  const parts: (OutFile | null)[] = files.length > 0 ? [...files] : [null];
  const items = parts.map((file, index): OutEntry => ({
    clientId: env.newId(),
    createdAt: start + index,
    pid,
    cid,
    text: index === 0 && text !== '' ? text : null,
    state: 'sending',
    replyTo: index === 0 ? replyTo : null,
    ...(file ? { attachment: { fileId: file.fileId, name: file.name, kind: file.kind === 'image' ? 'photo' : file.kind, size: file.size } } : {}),
  }));
  for (const item of items) putOut(pid, cid, item);
  for (const item of items) settle(env, item, inputOf(item));
  return items;
}

/** A letter: one item with the e-mail part and every file. */
export function sendLetter(env: OutgoingEnv, pid: string, cid: string, text: string, replyTo: string | null,
  email: Record<string, unknown>, files: readonly OutFile[]): OutEntry {
  const attached = files.map((file) => ({ fileId: file.fileId, name: file.name, kind: file.kind === 'image' ? 'photo' : file.kind, size: file.size }));
  const item: OutEntry = {
    clientId: env.newId(), createdAt: env.now(), pid, cid, text: text !== '' ? text : null, state: 'sending', replyTo, email,
    ...(attached.length === 1 ? { attachment: attached[0]! } : attached.length > 1 ? { files: attached } : {}),
  };
  putOut(pid, cid, item);
  settle(env, item, inputOf(item));
  return item;
}

/** "Send again": the same client id, reply target and files. */
export function retryOut(env: OutgoingEnv, item: OutEntry): void {
  patchOut(item.pid, item.cid, item.clientId, { state: 'sending' });
  settle(env, { ...item, state: 'sending' }, inputOf(item));
}

export function dismissOut(item: Pick<OutEntry, 'pid' | 'cid' | 'clientId'>): void {
  dropOut(item.pid, item.cid, item.clientId);
}

export function outItemsOf(pid: string, cid: string): readonly OutEntry[] {
  return (outbox.get()[`${pid}:${cid}`] ?? []) as readonly OutEntry[];
}

/** "Retry" of a failed text: its text again as a new message, with a new client id and the same reply target. */
export function resendMessage(env: OutgoingEnv, pid: string, cid: string, message: { text: string | null; reply_to_message_id: string | null }): void {
  if (message.text) sendChat(env, pid, cid, message.text, message.reply_to_message_id, []);
}
