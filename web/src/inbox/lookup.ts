// The project directory as the inbox reads it.

import { createContext, useContext } from 'react';
import { useLookup, type Lookup } from '../core/directory';

export type InboxLookup = Lookup;

export const useInboxLookup = (): InboxLookup => useLookup();

/** The directory as the conversation view read it, handed to the feed's rows so that no row reads it again. */
export const FeedLookup = createContext<InboxLookup | null>(null);

export function useFeedLookup(): InboxLookup {
  const lookup = useContext(FeedLookup);
  if (!lookup) throw new Error('the feed rows are drawn outside the conversation view');
  return lookup;
}

/** A tag's name, or a short form of its id while the directory lacks it. */
export function tagName(lookup: InboxLookup, id: string): string {
  return lookup.tag(id)?.name ?? `· ${id.slice(0, 4)}`;
}
