// The texts an edited message has had, oldest first: the original, then each edit.

import type { Msg } from './model.js';

type Version = { version_at: string; text: string | null };

const kept = new WeakMap<Msg, Version[]>();

/** Called as a message is edited, before its text changes. */
export function noteEdit(message: Msg, next: string | null, at: string): void {
  const list = kept.get(message) ?? [{ version_at: message.sent_at, text: message.text }];
  list.push({ version_at: at, text: next });
  kept.set(message, list);
}

export function versionsOf(message: Msg): Version[] {
  return [...(kept.get(message) ?? [])];
}
