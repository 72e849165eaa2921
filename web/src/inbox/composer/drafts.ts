// Drafts in session storage: marked on every change, written together 300 ms after the last one,
// at once when the page is left or the session expires, erased at logout.

import { signals, type SignalBus } from '../../core/api/signals';
import { KEYS, sessionKv, type KeyValueStore } from '../../core/storage';
import type { Mode } from './caps';

export interface Draft {
  text: string;
  mode: Mode;
  /** Member id → the label inserted after "@". */
  mentions: Record<string, string>;
}

export const DRAFT_PREFIX = 'velmor.inbox.draft.';
export const DRAFT_DELAY_MS = 300;

export interface DraftStoreDeps {
  kv: KeyValueStore;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

export function createDrafts(deps: DraftStoreDeps) {
  const marked = new Map<string, Draft | null>();
  let timer: unknown = null;

  function flushDrafts(): void {
    if (timer !== null) deps.clearTimeout(timer);
    timer = null;
    for (const [key, draft] of marked) {
      if (!draft || (draft.mode === 'message' && draft.text === '')) deps.kv.remove(key);
      else deps.kv.set(key, JSON.stringify(draft));
    }
    marked.clear();
  }

  return {
    readDraft(pid: string, cid: string): Draft | null {
      const key = KEYS.inboxDraft(pid, cid);
      if (marked.has(key)) return marked.get(key) ?? null;
      return parseDraft(deps.kv.get(key));
    },
    saveDraft(pid: string, cid: string, draft: Draft | null): void {
      marked.set(KEYS.inboxDraft(pid, cid), draft && draft.text !== '' ? draft : null);
      if (timer !== null) deps.clearTimeout(timer);
      timer = deps.setTimeout(flushDrafts, DRAFT_DELAY_MS);
    },
    flushDrafts,
    eraseDrafts(): void {
      if (timer !== null) deps.clearTimeout(timer);
      timer = null;
      marked.clear();
      for (const key of deps.kv.keys(DRAFT_PREFIX)) deps.kv.remove(key);
    },
  };
}

/** A stored draft counts only when its text is a string. */
export function parseDraft(raw: string | null): Draft | null {
  if (raw === null) return null;
  try {
    const value = JSON.parse(raw) as Partial<Draft> | null;
    if (!value || typeof value.text !== 'string') return null;
    const mentions: Record<string, string> = {};
    if (value.mentions && typeof value.mentions === 'object') {
      for (const [id, label] of Object.entries(value.mentions)) if (typeof label === 'string') mentions[id] = label;
    }
    return { text: value.text, mode: value.mode === 'note' ? 'note' : 'message', mentions };
  } catch {
    return null;
  }
}

export const drafts = createDrafts({
  kv: sessionKv,
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (timer) => globalThis.clearTimeout(timer as number),
});

export const { readDraft, saveDraft, flushDrafts, eraseDrafts } = drafts;

/** Logout erases every draft. */
export function eraseDraftsOnLogout(bus: SignalBus = signals, erase: () => void = eraseDrafts): () => void {
  return bus.on('logout', erase);
}
