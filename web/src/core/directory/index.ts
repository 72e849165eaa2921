// The project directory of members, teams, channel accounts and tags.

export {
  BATCH_DELAY_MS, createProfileBatcher, directoryKeys, memberLabel, photoRefetchInterval, profileOf,
  putPhoto, putProfile, teamName,
} from './directory';
export { directoryMessages } from './directoryMessages';
export type { AccountEntry, MemberEntry, MemberPhoto, Profile, TagEntry, TeamEntry } from './directory';
export { useAccounts, useDirectoryResync, useLookup, useMemberPhotos, useMembers, useProfiles, useTags, useTeams } from './hooks';
export type { Lookup } from './hooks';
export { useProjectMoving } from '../navigation/projects';
