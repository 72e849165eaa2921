// The project directory as the inbox reads it.

import { useLookup, type Lookup } from '../core/directory';
import { useSession } from '../core/session';

export type InboxLookup = Lookup;

export const useInboxLookup = (): InboxLookup => useLookup();

/** A tag's name, or a short form of its id while the directory lacks it. */
export function tagName(lookup: InboxLookup, id: string): string {
  return lookup.tag(id)?.name ?? `· ${id.slice(0, 4)}`;
}

/** The signed-in member's id, or null before the session is ready. */
export function useMe(): string | null {
  const { state } = useSession();
  return state.status === 'ready' ? state.info.user_id : null;
}
