// The directory's queries and the lookups screens use.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { useLocale } from '../i18n';
import { useProjectId } from '../navigation/hooks';
import { useResync } from '../realtime/hooks';
import {
  directoryFetchers, directoryFreshness, directoryKeys, memberLabel, photoRefetchInterval, profileOf, teamName,
  type AccountEntry, type MemberEntry, type MemberPhoto, type Profile, type TagEntry, type TeamEntry,
} from './directory';

type ListName = keyof typeof directoryKeys;

function useList<T>(name: ListName, given?: string) {
  const routeProject = useProjectId();
  const projectId = given ?? routeProject;
  return useQuery({
    queryKey: directoryKeys[name](projectId),
    queryFn: () => directoryFetchers[name](projectId) as Promise<T[]>,
    staleTime: directoryFreshness[name],
    enabled: projectId !== '',
    // Photo URLs are read again before they expire; never while the app is out of view.
    refetchInterval: name === 'photos' ? (query) => photoRefetchInterval(query.state.data as MemberPhoto[] | undefined, Date.now()) : false,
    refetchIntervalInBackground: false,
  });
}

export const useMembers = (projectId?: string) => useList<MemberEntry>('members', projectId);
export const useTeams = (projectId?: string) => useList<TeamEntry>('teams', projectId);
export const useAccounts = (projectId?: string) => useList<AccountEntry>('accounts', projectId);
export const useTags = (projectId?: string) => useList<TagEntry>('tags', projectId);
export const useProfiles = (projectId?: string) => useList<Profile>('profiles', projectId);
export const useMemberPhotos = (projectId?: string) => useList<MemberPhoto>('photos', projectId);

const EMPTY: never[] = [];

function byId<T>(list: readonly T[], id: (item: T) => string): Map<string, T> {
  return new Map(list.map((item) => [id(item), item]));
}

export interface Lookup {
  members: MemberEntry[];
  teams: TeamEntry[];
  accounts: AccountEntry[];
  tags: TagEntry[];
  member(id: string | null | undefined): MemberEntry | undefined;
  memberName(id: string | null | undefined): string;
  profile(id: string | null | undefined): Profile | undefined;
  photo(id: string | null | undefined): string | undefined;
  team(id: string | null | undefined): TeamEntry | undefined;
  teamName(id: string | null | undefined): string;
  account(id: string | null | undefined): AccountEntry | undefined;
  tag(id: string | null | undefined): TagEntry | undefined;
}

/** The project's lists and lookups by id; the lists are empty until loaded. */
export function useLookup(given?: string): Lookup {
  const routeProject = useProjectId();
  const projectId = given ?? routeProject;
  const [locale] = useLocale();
  const members = useMembers(projectId).data ?? EMPTY;
  const teams = useTeams(projectId).data ?? EMPTY;
  const accounts = useAccounts(projectId).data ?? EMPTY;
  const tags = useTags(projectId).data ?? EMPTY;
  const profiles = useProfiles(projectId).data ?? EMPTY;
  const photos = useMemberPhotos(projectId).data ?? EMPTY;
  return useMemo(() => {
    const memberMap = byId(members, (entry) => entry.user_id);
    const profileMap = byId(profiles, (entry) => entry.user_id);
    const photoMap = byId(photos.filter((entry) => entry.state === 'ready' && entry.url), (entry) => entry.user_id);
    const teamMap = byId(teams, (entry) => entry.id);
    const accountMap = byId(accounts, (entry) => entry.id);
    const tagMap = byId(tags, (entry) => entry.id);
    const profile = (id: string | null | undefined) => (id ? profileMap.get(id) ?? profileOf(id, projectId) : undefined);
    return {
      members, teams, accounts, tags,
      member: (id) => (id ? memberMap.get(id) : undefined),
      memberName: (id) => memberLabel(id ? memberMap.get(id) : undefined, id, projectId, locale, profile(id)),
      profile,
      photo: (id) => (id ? photoMap.get(id)?.url ?? undefined : undefined),
      team: (id) => (id ? teamMap.get(id) : undefined),
      teamName: (id) => teamName(id ? teamMap.get(id) : undefined, id),
      account: (id) => (id ? accountMap.get(id) : undefined),
      tag: (id) => (id ? tagMap.get(id) : undefined),
    };
  }, [members, teams, accounts, tags, profiles, photos, projectId, locale]);
}

/** Profiles and photos are read again whenever the realtime stream resynchronises. */
export function useDirectoryResync(projectId: string): void {
  const client = useQueryClient();
  useResync(() => {
    void client.invalidateQueries({ queryKey: directoryKeys.profiles(projectId) });
    void client.invalidateQueries({ queryKey: directoryKeys.photos(projectId) });
  });
}
