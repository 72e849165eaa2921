// The project directory: members, teams, channel accounts and tags loaded once per project into
// the shared cache, the members' profiles and photos, and how a person is labelled without a name.

import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { activeProject, api, isApiError } from '../api';
import { messagesFor, type Locale } from '../i18n';
import { directoryMessages } from './directoryMessages';
import { queryClient } from '../query/client';

export interface MemberEntry {
  user_id: string;
  name?: string | null;
  email?: string | null;
  [field: string]: unknown;
}

export interface Profile {
  user_id: string;
  name?: string | null;
  former?: boolean;
  [field: string]: unknown;
}

export interface MemberPhoto {
  user_id: string;
  state: string;
  url?: string | null;
  /** Seconds since the epoch, when the URL stops working. */
  expires_at?: number | null;
  [field: string]: unknown;
}

export interface TeamEntry {
  id: string;
  name?: string | null;
  [field: string]: unknown;
}

export interface AccountEntry {
  id: string;
  title?: string | null;
  channel?: string;
  [field: string]: unknown;
}

export interface TagEntry {
  id: string;
  name?: string;
  color?: string;
  [field: string]: unknown;
}

export const directoryKeys = {
  members: (projectId: string): QueryKey => ['p', projectId, 'tenancy', 'members'],
  teams: (projectId: string): QueryKey => ['p', projectId, 'tenancy', 'teams'],
  accounts: (projectId: string): QueryKey => ['p', projectId, 'channels', 'accounts', { include_disabled: true }],
  tags: (projectId: string): QueryKey => ['p', projectId, 'messaging', 'tags'],
  profiles: (projectId: string): QueryKey => ['p', projectId, 'tenancy', 'profiles'],
  photos: (projectId: string): QueryKey => ['p', projectId, 'media', 'member-photos'],
};

const LONG = 300_000;

export const directoryFreshness = {
  members: LONG, teams: LONG, accounts: 60_000, tags: LONG, profiles: LONG, photos: LONG,
} as const;

// Lists come as arrays or wrapped in `items`.
function listOf<T>(answer: unknown): T[] {
  if (Array.isArray(answer)) return answer as T[];
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

// A list the user may not see is an empty one.
async function listOrEmpty<T>(request: Promise<unknown>): Promise<T[]> {
  try {
    return listOf<T>(await request);
  } catch (error) {
    if (isApiError(error, 'permission_denied', 'not_found')) return [];
    throw error;
  }
}

export const directoryFetchers = {
  members: (project_id: string) => listOrEmpty<MemberEntry>(api.tenancy.list_members({ project_id })),
  teams: (project_id: string) => listOrEmpty<TeamEntry>(api.tenancy.list_teams({ project_id })),
  accounts: (project_id: string) =>
    listOrEmpty<AccountEntry>(api.channels.list_accounts({ project_id, include_disabled: true })),
  tags: (project_id: string) => listOrEmpty<TagEntry>(api.messaging.list_tags({ project_id })),
  profiles: (project_id: string) => listOrEmpty<Profile>(api.tenancy.member_profiles({ project_id })),
  photos: (project_id: string) => listOrEmpty<MemberPhoto>(api.media.member_photos({ project_id })),
};

export const PHOTO_REFETCH_MIN_MS = 60_000;
export const PHOTO_REFETCH_EARLY_MS = 120_000;

/** When the photo list is read again so that its URLs never expire in view; false without expiries. */
export function photoRefetchInterval(photos: readonly MemberPhoto[] | undefined, now: number): number | false {
  const expiries = (photos ?? []).map((photo) => photo.expires_at).filter((at): at is number => typeof at === 'number');
  if (expiries.length === 0) return false;
  return Math.max(PHOTO_REFETCH_MIN_MS, Math.min(...expiries) * 1000 - now - PHOTO_REFETCH_EARLY_MS);
}

const NONE = '—';
const shortId = (id: string) => `· ${id.slice(0, 4)}`;

// Profiles by project and user, for the page's life.
const profiles = new Map<string, Map<string, Profile>>();

function entriesOf(cache: Map<string, Map<string, Profile>>, projectId: string): Map<string, Profile> {
  let entries = cache.get(projectId);
  if (!entries) cache.set(projectId, (entries = new Map()));
  return entries;
}

const cacheOf = (projectId: string) => entriesOf(profiles, projectId);

export const BATCH_DELAY_MS = 300;

/**
 * Fetches the profiles a screen asks for and the cache lacks: each project and user once in the
 * page's life, held until the project's profile list has loaded, in one call per project 300 ms
 * after the last request.
 */
export function createProfileBatcher(client: QueryClient, cache: Map<string, Map<string, Profile>> = profiles) {
  const cacheOf = (projectId: string) => entriesOf(cache, projectId);
  const asked = new Set<string>();
  const held = new Map<string, Set<string>>();
  const batches = new Map<string, { users: Set<string>; timer: ReturnType<typeof setTimeout> }>();

  const listLoaded = (projectId: string) => client.getQueryState(directoryKeys.profiles(projectId))?.status === 'success';

  function replaceEntries<T extends { user_id: string }>(key: QueryKey, users: readonly string[], found: readonly T[]) {
    client.setQueryData<T[]>(key, (list) =>
      list ? [...list.filter((entry) => !users.includes(entry.user_id)), ...found] : list);
  }

  async function flush(projectId: string, users: string[]) {
    const [foundProfiles, foundPhotos] = await Promise.allSettled([
      api.tenancy.member_profiles({ project_id: projectId, user_id: users }),
      api.media.member_photos({ project_id: projectId, user_id: users }),
    ]);
    if (foundProfiles.status === 'fulfilled') {
      const list = listOf<Profile>(foundProfiles.value);
      for (const profile of list) cacheOf(projectId).set(profile.user_id, profile);
      replaceEntries(directoryKeys.profiles(projectId), list.map((profile) => profile.user_id), list);
    }
    if (foundPhotos.status === 'fulfilled') {
      const list = listOf<MemberPhoto>(foundPhotos.value);
      replaceEntries(directoryKeys.photos(projectId), list.map((photo) => photo.user_id), list);
    }
  }

  function enqueue(projectId: string, userIds: Iterable<string>) {
    const batch = batches.get(projectId) ?? { users: new Set<string>(), timer: undefined as never };
    for (const userId of userIds) batch.users.add(userId);
    if (batch.users.size === 0) return;
    clearTimeout(batch.timer);
    batch.timer = setTimeout(() => {
      batches.delete(projectId);
      void flush(projectId, [...batch.users]);
    }, BATCH_DELAY_MS);
    batches.set(projectId, batch);
  }

  // Held requests go out once the list has loaded, for the users it still lacks.
  client.getQueryCache().subscribe((event) => {
    if (event.type !== 'updated' || event.action.type !== 'success') return;
    const [p, projectId, service, list] = event.query.queryKey as unknown[];
    if (p !== 'p' || service !== 'tenancy' || list !== 'profiles' || typeof projectId !== 'string') return;
    const waiting = held.get(projectId);
    if (!waiting) return;
    held.delete(projectId);
    const known = new Set(listOf<Profile>(event.query.state.data).map((profile) => profile.user_id));
    enqueue(projectId, [...waiting].filter((userId) => !known.has(userId) && !cacheOf(projectId).has(userId)));
  });

  return {
    request(projectId: string, userId: string) {
      const pair = `${projectId}\n${userId}`;
      if (asked.has(pair)) return;
      asked.add(pair);
      if (listLoaded(projectId)) {
        enqueue(projectId, [userId]);
      } else {
        let waiting = held.get(projectId);
        if (!waiting) held.set(projectId, (waiting = new Set()));
        waiting.add(userId);
      }
    },
  };
}

let batcher: ReturnType<typeof createProfileBatcher> | null = null;

/** The user's profile in the project (the active one by default); a missing one is fetched. */
export function profileOf(userId: string, projectId: string | null = activeProject()): Profile | undefined {
  if (!projectId || !userId) return undefined;
  const cached = cacheOf(projectId).get(userId);
  if (cached) return cached;
  const listed = queryClient.getQueryData<Profile[]>(directoryKeys.profiles(projectId))?.find((entry) => entry.user_id === userId);
  if (listed) return listed;
  (batcher ??= createProfileBatcher(queryClient)).request(projectId, userId);
  return undefined;
}

/** A person's label: the first of profile name, member name, e-mail, "Former member", "Member", a short id, "—". */
export function memberLabel(member: MemberEntry | null | undefined, userId: string | null | undefined,
  projectId: string | null = activeProject(), locale: Locale = 'ru', profile?: Profile): string {
  const id = userId ?? member?.user_id ?? null;
  const known = profile ?? (id ? profileOf(id, projectId) : undefined);
  const texts = messagesFor(directoryMessages, locale);
  if (known?.name) return known.name;
  if (member?.name) return member.name;
  if (member?.email) return member.email;
  if (known?.former) return texts.former;
  if (known || member) return texts.member;
  return id ? shortId(id) : NONE;
}

/** A team's name, else a short id, else "—". */
export function teamName(team: TeamEntry | null | undefined, teamId?: string | null): string {
  if (team?.name) return team.name;
  const id = teamId ?? team?.id;
  return id ? shortId(id) : NONE;
}

/** Writes the user's changed profile into the cache and the project's profile list. */
export function putProfile(projectId: string, profile: Profile, client: QueryClient = queryClient): void {
  cacheOf(projectId).set(profile.user_id, profile);
  client.setQueryData<Profile[]>(directoryKeys.profiles(projectId), (list) =>
    list ? [...list.filter((entry) => entry.user_id !== profile.user_id), profile] : list);
}

/** Writes the user's new photo into the project's photo list; only a ready photo is kept. */
export function putPhoto(projectId: string, userId: string, photo: Omit<MemberPhoto, 'user_id'> | null,
  client: QueryClient = queryClient): void {
  client.setQueryData<MemberPhoto[]>(directoryKeys.photos(projectId), (list) => {
    if (!list) return list;
    const rest = list.filter((entry) => entry.user_id !== userId);
    return photo?.state === 'ready' ? [...rest, { ...photo, user_id: userId } as MemberPhoto] : rest;
  });
}
