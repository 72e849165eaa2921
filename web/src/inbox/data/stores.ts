// The inbox's page-wide stores and their operations. Each keeps equal values as they were, so
// that a repeated event redraws nothing.

import { signals, type SignalBus } from '../../core/api/signals';
import { createStore, Table as KeyTable, withEntry, type Store } from './store';
import type { Conversation, Message } from './types';

export const convKey = (pid: string, cid: string) => `${pid}:${cid}`;

export interface Preview {
  text: string | null;
  kind: string;
  direction: string;
  at: string;
  durationMs: number | null;
  fileName: string | null;
  deleted: boolean;
  id: string | null;
  call: { status: unknown; direction: unknown } | null;
  form: boolean;
  subject?: string | null;
}

export interface Typing {
  actorKind: string;
  actorId: string | null;
  until: number;
}

export interface OutItem {
  clientId: string;
  createdAt: number;
  [field: string]: unknown;
}

export interface PendingOp {
  op: 'edit' | 'delete' | 'react';
  pid: string;
  cid: string;
  messageId: string;
  emoji?: string | null;
}

export type Known = Partial<Conversation> & { id: string };

export interface NoteJump {
  pid: string;
  cid: string;
  noteId: string;
  at: number;
}

type Table<V> = Readonly<Record<string, V>>;

export const previews = createStore(KeyTable.empty<Preview>());
export const typing = createStore<Table<Typing>>({});
export const outbox = createStore<Table<readonly OutItem[]>>({});
export const pendingOps = createStore<Table<PendingOp>>({});
export const known = createStore(KeyTable.empty<Known>());
export const noteJump = createStore<NoteJump | null>(null);

const ALL: Pick<Store<unknown>, 'reset'>[] = [previews, typing, outbox, pendingOps, known, noteJump];

export function resetInboxStores(): void {
  for (const store of ALL) store.reset();
}

/** Every store empties when the session ends. */
export function resetStoresOnLogout(bus: SignalBus = signals): () => void {
  return bus.on('logout', resetInboxStores);
}
resetStoresOnLogout();

const time = (iso: string | null | undefined) => (iso ? Date.parse(iso) : Number.NaN);

function isFormOnly(message: Pick<Message, 'text' | 'form'>): boolean {
  const form = message.form;
  if (!form || typeof form !== 'object') return false;
  const text = (message.text ?? '').trim();
  if (text === '') return true;
  const fields = Array.isArray(form.fields) ? form.fields as { label?: unknown; value?: unknown }[] : [];
  return text === fields.map((field) => `${String(field.label ?? '')}: ${String(field.value ?? '')}`).join('\n');
}

export function previewOfMessage(message: Message): Preview {
  const first = message.attachments[0];
  const preview: Preview = {
    text: message.text,
    kind: message.kind,
    direction: message.direction,
    at: message.sent_at,
    durationMs: typeof first?.duration_ms === 'number' ? first.duration_ms : null,
    fileName: typeof first?.file_name === 'string' ? first.file_name : null,
    deleted: message.deleted,
    id: message.id,
    call: message.call ? { status: message.call.status ?? null, direction: message.call.direction ?? null } : null,
    form: isFormOnly(message),
  };
  if (message.email) {
    const subject = typeof message.email.subject === 'string' ? message.email.subject.replace(/\s+/g, ' ').trim() : '';
    preview.subject = subject === '' ? null : subject;
  }
  return preview;
}

export function notePreview(pid: string, cid: string, preview: Preview): void {
  previews.set((all) => {
    const old = all.get(convKey(pid, cid));
    if (old) {
      if (time(old.at) > time(preview.at)) return all;
      if (old.at === preview.at && old.text === preview.text && old.kind === preview.kind
        && old.deleted === preview.deleted && old.call?.status === preview.call?.status
        && old.subject === preview.subject) return all;
    }
    return all.with(convKey(pid, cid), preview);
  });
}

/** Changes only the call status of the stored preview, when it is this message's. */
export function notePreviewCall(pid: string, cid: string, messageId: string, call: { status: unknown; direction: unknown }): void {
  previews.set((all) => {
    const old = all.get(convKey(pid, cid));
    if (!old || old.id !== messageId || old.call?.status === call.status) return all;
    return all.with(convKey(pid, cid), { ...old, call });
  });
}

export function noteTyping(pid: string, cid: string, entry: Typing): void {
  typing.set((all) => withEntry(all, convKey(pid, cid), entry));
}

export function clearTyping(pid: string, cid: string, actorKind?: string): void {
  typing.set((all) => {
    const old = all[convKey(pid, cid)];
    if (!old || (actorKind !== undefined && old.actorKind !== actorKind)) return all;
    return withEntry(all, convKey(pid, cid), undefined);
  });
}

export function putOut(pid: string, cid: string, item: OutItem): void {
  outbox.set((all) => {
    const items = all[convKey(pid, cid)] ?? [];
    const at = items.findIndex((other) => other.clientId === item.clientId);
    const next = at < 0 ? [...items, item] : items.map((other, index) => (index === at ? item : other));
    return withEntry(all, convKey(pid, cid), next);
  });
}

export function patchOut(pid: string, cid: string, clientId: string, patch: Partial<OutItem>): void {
  outbox.set((all) => {
    const items = all[convKey(pid, cid)];
    if (!items?.some((item) => item.clientId === clientId)) return all;
    return withEntry(all, convKey(pid, cid), items.map((item) => (item.clientId === clientId ? { ...item, ...patch } : item)));
  });
}

export function dropOut(pid: string, cid: string, clientId: string | null | undefined): void {
  if (!clientId) return;
  outbox.set((all) => {
    const items = all[convKey(pid, cid)];
    if (!items?.some((item) => item.clientId === clientId)) return all;
    const rest = items.filter((item) => item.clientId !== clientId);
    return withEntry(all, convKey(pid, cid), rest.length > 0 ? rest : undefined);
  });
}

export function putOp(id: string, entry: PendingOp): void {
  pendingOps.set((all) => withEntry(all, id, entry));
}

export function dropOp(id: string): PendingOp | undefined {
  const entry = pendingOps.get()[id];
  if (entry) pendingOps.set((all) => withEntry(all, id, undefined));
  return entry;
}

export function settleOps(messageId: string, op: PendingOp['op']): void {
  pendingOps.set((all) => {
    const keep = Object.entries(all).filter(([, entry]) => entry.messageId !== messageId || entry.op !== op);
    return keep.length === Object.keys(all).length ? all : Object.fromEntries(keep);
  });
}

/** Merges what was learnt of conversations, field by field (a page of them in one change). */
export function noteKnown(pid: string, ...learnt: Known[]): void {
  known.set((all) => {
    let next = all;
    for (const fields of learnt) {
      const key = convKey(pid, fields.id);
      const old = next.get(key);
      // An older copy never replaces a newer one.
      if (old && typeof old.last_seq === 'number' && typeof fields.last_seq === 'number' && fields.last_seq < old.last_seq) continue;
      if (old && Object.entries(fields).every(([field, value]) => sameValue(old[field as keyof Known], value))) continue;
      next = next.with(key, { ...old, ...fields });
    }
    return next;
  });
}

export function forgetKnown(pid: string, cid: string): void {
  known.set((all) => all.with(convKey(pid, cid), undefined));
}

export function jumpToNote(pid: string, cid: string, noteId: string, at = Date.now()): void {
  noteJump.set({ pid, cid, noteId, at });
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => Object.is(item, b[i]));
  return false;
}
