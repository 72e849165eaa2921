// The page-wide reply target of each conversation, set by a message's "Reply".

import { useCallback } from 'react';
import { createStore, useStore, withEntry } from '../data/store';
import { convKey } from '../data/stores';
import type { Message } from '../data/types';

export const replyTargets = createStore<Readonly<Record<string, Message>>>({});

export function setReplyTarget(pid: string, cid: string, message: Message | null): void {
  replyTargets.set((all) => withEntry(all, convKey(pid, cid), message ?? undefined));
}

export function useReplyTarget(pid: string, cid: string): Message | null {
  return useStore(replyTargets, useCallback((all: Readonly<Record<string, Message>>) => all[convKey(pid, cid)] ?? null, [pid, cid]));
}

/** The message being edited in each conversation's composer. */
export const editTargets = createStore<Readonly<Record<string, Message>>>({});

export function setEditTarget(pid: string, cid: string, message: Message | null): void {
  editTargets.set((all) => withEntry(all, convKey(pid, cid), message ?? undefined));
}

export function useEditTarget(pid: string, cid: string): Message | null {
  return useStore(editTargets, useCallback((all: Readonly<Record<string, Message>>) => all[convKey(pid, cid)] ?? null, [pid, cid]));
}
