// The project directory as the inbox reads it.

import { useLookup, type Lookup } from '../core/directory';

export type InboxLookup = Lookup;

export const useInboxLookup = (): InboxLookup => useLookup();

/** A tag's name, or a short form of its id while the directory lacks it. */
export function tagName(lookup: InboxLookup, id: string): string {
  return lookup.tag(id)?.name ?? `· ${id.slice(0, 4)}`;
}
