import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { api, VelmorError } from '../api';
import {
  createProfileBatcher, directoryFetchers, directoryKeys, memberLabel, photoRefetchInterval, putPhoto, putProfile, teamName,
  type Profile,
} from './directory';

const refusal = (status: number, code: string) => new VelmorError({ status, code, title: code });

describe('labels', () => {
  // `profile` given: no fetch for a missing one.
  test.each<[string, Parameters<typeof memberLabel>[0], string | null, Profile | undefined, 'ru' | 'en', string]>([
    ['the profile name first', { user_id: 'u1', name: 'Member name' }, 'u1', { user_id: 'u1', name: 'Profile name' }, 'en', 'Profile name'],
    ['the member name', { user_id: 'u1', name: 'Ivan', email: 'ivan@x' }, 'u1', { user_id: 'u1' }, 'en', 'Ivan'],
    ['the e-mail', { user_id: 'u1', email: 'ivan@x' }, 'u1', undefined, 'en', 'ivan@x'],
    ['a former member', null, 'u9', { user_id: 'u9', former: true }, 'en', 'Former member'],
    ['a former member in Russian', null, 'u9', { user_id: 'u9', former: true }, 'ru', 'Бывший участник'],
    ['a member record without a name', { user_id: 'u2' }, 'u2', undefined, 'en', 'Member'],
    ['a profile without a name', null, 'u2', { user_id: 'u2' }, 'ru', 'Участник'],
    ['only an id', null, 'user-1234567', undefined, 'en', '· user'],
    ['no id', null, null, undefined, 'en', '—'],
  ])('%s', (_name, member, userId, profile, locale, label) => {
    expect(memberLabel(member, userId, null, locale, profile)).toBe(label);
  });

  test.each([
    [{ id: 't1', name: 'Sales' }, 't1', 'Sales'],
    [undefined, 'team-9876', '· team'],
    [{ id: 'abcdef' }, undefined, '· abcd'],
    [undefined, null, '—'],
  ])('team %#', (team, id, name) => {
    expect(teamName(team, id)).toBe(name);
  });
});

describe('photo refetch interval', () => {
  const now = 1_700_000_000_000;
  const at = (ms: number) => ({ user_id: 'u', state: 'ready', expires_at: (now + ms) / 1000 });
  test.each<[string, Parameters<typeof photoRefetchInterval>[0], number | false]>([
    ['10 minutes → 8', [at(600_000), at(3_600_000)], 480_000],
    ['2 minutes → 1', [at(3_600_000), at(120_000)], 60_000],
    ['already expired → 1', [at(-5_000)], 60_000],
    ['no expiry → none', [{ user_id: 'u', state: 'ready', expires_at: null }], false],
    ['no list → none', undefined, false],
  ])('%s', (_name, photos, interval) => {
    expect(photoRefetchInterval(photos, now)).toBe(interval);
  });
});

describe('the lists', () => {
  afterEach(() => vi.restoreAllMocks());

  test.each([
    ['permission_denied', refusal(403, 'permission_denied'), []],
    ['not_found', refusal(404, 'not_found'), []],
  ])('%s is an empty list', async (_name, error, list) => {
    vi.spyOn(api.tenancy, 'list_members').mockRejectedValue(error);
    await expect(directoryFetchers.members('p1')).resolves.toEqual(list);
  });

  test('other failures stay failures', async () => {
    vi.spyOn(api.tenancy, 'list_teams').mockRejectedValue(refusal(500, 'internal'));
    await expect(directoryFetchers.teams('p1')).rejects.toThrow();
  });

  test('the accounts include disabled ones', async () => {
    const spy = vi.spyOn(api.channels, 'list_accounts').mockResolvedValue({ items: [{ id: 'a1' }] });
    await expect(directoryFetchers.accounts('p1')).resolves.toEqual([{ id: 'a1' }]);
    expect(spy).toHaveBeenCalledWith({ project_id: 'p1', include_disabled: true });
    expect(directoryKeys.accounts('p1')).toEqual(['p', 'p1', 'channels', 'accounts', { include_disabled: true }]);
  });
});

describe('missing profiles', () => {
  let client: QueryClient;
  let profiles: ReturnType<typeof vi.fn>;
  let photos: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    vi.useFakeTimers();
    client = new QueryClient();
    profiles = vi.fn(async ({ user_id }: { user_id: string[] }) =>
      user_id.map((id) => ({ user_id: id, name: `Name ${id}`, former: id === 'x0' })));
    photos = vi.fn(async ({ user_id }: { user_id: string[] }) => user_id.map((id) => ({ user_id: id, state: 'ready', url: `/${id}.png` })));
    vi.spyOn(api.tenancy, 'member_profiles').mockImplementation(profiles as never);
    vi.spyOn(api.media, 'member_photos').mockImplementation(photos as never);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const loaded = (projectId: string) => {
    client.setQueryData(directoryKeys.profiles(projectId), [{ user_id: 'known', name: 'Known' }]);
    client.setQueryData(directoryKeys.photos(projectId), []);
  };
  const users = (n: number, prefix = 'x') => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

  test('ten missing → one call of each with ten user ids after 300 ms, then never again', async () => {
    loaded('p1');
    const batcher = createProfileBatcher(client, new Map());
    for (const id of users(10)) batcher.request('p1', id);
    await vi.advanceTimersByTimeAsync(299);
    expect(profiles).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(profiles).toHaveBeenCalledTimes(1);
    expect(profiles.mock.calls[0]![0]).toEqual({ project_id: 'p1', user_id: users(10) });
    expect(photos).toHaveBeenCalledTimes(1);
    expect(photos.mock.calls[0]![0]).toEqual({ project_id: 'p1', user_id: users(10) });
    // The results replace list entries.
    const list = client.getQueryData<Profile[]>(directoryKeys.profiles('p1'))!;
    expect(list.map((entry) => entry.user_id)).toEqual(['known', ...users(10)]);
    expect(client.getQueryData<unknown[]>(directoryKeys.photos('p1'))).toHaveLength(10);
    for (const id of users(10)) batcher.request('p1', id);
    await vi.advanceTimersByTimeAsync(1000);
    expect(profiles).toHaveBeenCalledTimes(1);
  });

  test('a request resets the 300 ms wait', async () => {
    loaded('p1');
    const batcher = createProfileBatcher(client, new Map());
    batcher.request('p1', 'a');
    await vi.advanceTimersByTimeAsync(200);
    batcher.request('p1', 'b');
    await vi.advanceTimersByTimeAsync(200);
    expect(profiles).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(profiles.mock.calls).toEqual([[{ project_id: 'p1', user_id: ['a', 'b'] }]]);
  });

  test('held until the profile list loads; users it holds are not asked', async () => {
    const batcher = createProfileBatcher(client, new Map());
    batcher.request('p1', 'known');
    batcher.request('p1', 'x1');
    await vi.advanceTimersByTimeAsync(1000);
    expect(profiles).not.toHaveBeenCalled();
    await client.fetchQuery({ queryKey: directoryKeys.profiles('p1'), queryFn: async () => [{ user_id: 'known', name: 'Known' }] });
    // The cache tells its listeners in a later turn.
    await vi.advanceTimersByTimeAsync(0);
    expect(profiles).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(profiles.mock.calls).toEqual([[{ project_id: 'p1', user_id: ['x1'] }]]);
  });

  test('two projects, two batches', async () => {
    loaded('p1');
    loaded('p2');
    const batcher = createProfileBatcher(client, new Map());
    batcher.request('p1', 'a');
    batcher.request('p2', 'a');
    batcher.request('p2', 'b');
    await vi.advanceTimersByTimeAsync(300);
    expect(profiles.mock.calls).toEqual([[{ project_id: 'p1', user_id: ['a'] }], [{ project_id: 'p2', user_id: ['a', 'b'] }]]);
  });

  test('failures are ignored', async () => {
    loaded('p1');
    profiles.mockRejectedValue(refusal(500, 'internal'));
    photos.mockRejectedValue(refusal(500, 'internal'));
    const batcher = createProfileBatcher(client, new Map());
    batcher.request('p1', 'a');
    await vi.advanceTimersByTimeAsync(300);
    expect(client.getQueryData(directoryKeys.profiles('p1'))).toEqual([{ user_id: 'known', name: 'Known' }]);
  });
});

describe('own profile and photo', () => {
  test('put replaces the entry; only a ready photo is kept', () => {
    const client = new QueryClient();
    client.setQueryData(directoryKeys.profiles('p1'), [{ user_id: 'u1', name: 'Old' }, { user_id: 'u2', name: 'Two' }]);
    client.setQueryData(directoryKeys.photos('p1'), [{ user_id: 'u1', state: 'ready', url: '/old' }]);
    putProfile('p1', { user_id: 'u1', name: 'New' }, client);
    expect(client.getQueryData(directoryKeys.profiles('p1'))).toEqual([{ user_id: 'u2', name: 'Two' }, { user_id: 'u1', name: 'New' }]);
    putPhoto('p1', 'u1', { state: 'processing' }, client);
    expect(client.getQueryData(directoryKeys.photos('p1'))).toEqual([]);
    putPhoto('p1', 'u1', { state: 'ready', url: '/new' }, client);
    expect(client.getQueryData(directoryKeys.photos('p1'))).toEqual([{ state: 'ready', url: '/new', user_id: 'u1' }]);
  });
});
