// The project directory as the inbox reads it: members, accounts and tags by id.
// Wired to the project directory once that lands; until then its lists are empty.

export interface DirectoryMember { user_id: string; name?: string | null; role_name?: string | null; team_ids?: string[] }
export interface DirectoryTag { id: string; name: string; color?: string | null }
export interface DirectoryAccount { id: string; title?: string | null; channel?: string | null }

export interface InboxLookup {
  members: readonly DirectoryMember[];
  tags: readonly DirectoryTag[];
  tagsLoaded: boolean;
  account(id: string | null | undefined): DirectoryAccount | undefined;
  tag(id: string): DirectoryTag | undefined;
  memberName(id: string | null | undefined): string;
  teamName(id: string | null | undefined): string;
}

const EMPTY: InboxLookup = {
  members: [],
  tags: [],
  tagsLoaded: false,
  account: () => undefined,
  tag: () => undefined,
  memberName: (id) => (id ? `· ${id.slice(0, 4)}` : '—'),
  teamName: (id) => (id ? `· ${id.slice(0, 4)}` : '—'),
};

export function useInboxLookup(): InboxLookup {
  return EMPTY;
}

/** Whether the project is being moved to another cell (actions wait meanwhile). */
export function useInboxProjectMoving(): boolean {
  return false;
}
