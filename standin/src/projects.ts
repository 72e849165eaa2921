// A project's directory beyond its members and teams: channel accounts, members' profiles and photos
// (the pictures themselves served from the API origin), a third project owned by someone else, and
// the control action that removes a membership or gives it back.

import { deflateSync } from 'node:zlib';
import type { RouteHandler, RouteScope } from './api.js';
import { INBOX_ACCOUNTS } from './inbox/gallery.js';
import { json, notFound, problem, type Reply } from './reply.js';
import type { Member, State } from './state.js';

interface Account {
  id: string;
  title: string;
  channel: string;
  status: 'active' | 'disabled';
  /** A mailbox's own address. */
  address?: string;
}

interface Profile {
  user_id: string;
  name: string | null;
  former: boolean;
}

interface Directory {
  accounts: Map<string, Account[]>;
  /** Profile names by project and user; a former member keeps a profile. */
  profiles: Map<string, Profile[]>;
  /** Photo states by project and user; "ready" ones have a picture. */
  photos: Map<string, Map<string, string>>;
  /** Memberships taken away through the control API, to give back. */
  removed: Map<string, Member>;
}

/** Seconds a photo URL keeps working. */
export const PHOTO_TTL_S = 3600;

const extras = new WeakMap<State, Directory>();

function directoryOf(state: State): Directory {
  let directory = extras.get(state);
  if (!directory) {
    directory = {
      accounts: new Map([
        ['p1', [
          { id: 'acc1', title: 'Telegram: Velmor Demo', channel: 'telegram', status: 'active' },
          { id: 'acc2', title: 'Почта поддержки', channel: 'email', status: 'active', address: 'support@velmor.test' },
          { id: 'acc3', title: 'Old WhatsApp', channel: 'whatsapp', status: 'disabled' },
          { id: 'acc_wa', title: 'WhatsApp: Velmor Shop', channel: 'wa_cloud', status: 'active' },
          ...INBOX_ACCOUNTS,
        ]],
        ['p2', []],
        ['p3', []],
      ]),
      profiles: new Map([
        ['p1', [
          { user_id: 'u1', name: 'Дана Демидова', former: false },
          { user_id: 'u2', name: 'Иван Петров', former: false },
          { user_id: 'u3', name: 'Olga Sidorova', former: false },
          { user_id: 'u4', name: null, former: false },
          // Removed from the project, still the author of old messages.
          { user_id: 'u9', name: null, former: true },
        ]],
        ['p2', [{ user_id: 'u1', name: 'Dana Demo', former: false }]],
        ['p3', [{ user_id: 'u2', name: 'Ivan Petrov', former: false }, { user_id: 'u1', name: 'Dana Demo', former: false }]],
      ]),
      photos: new Map([
        ['p1', new Map([['u1', 'ready'], ['u2', 'ready'], ['u3', 'processing']])],
        ['p3', new Map([['u2', 'ready']])],
      ]),
      removed: new Map(),
    };
    extras.set(state, directory);
  }
  return directory;
}

/** The third project: owned by Ivan, with the demo user as a manager. */
export function seedProjects(state: State): void {
  state.projects.set('p3', { id: 'p3', name: 'Студия «Север»', region: 'ru' });
  state.members.set('p3', [
    { user_id: 'u2', role: 'owner', visibility: 'all', team_ids: [], is_owner: true, role_id: null, role_name: 'Владелец', kind: 'regular' },
    { user_id: 'u1', role: 'manager', visibility: 'team', team_ids: [], is_owner: false, role_id: 'r3-manager', role_name: 'Менеджер', kind: 'regular' },
  ]);
  const manager = state.roles.get('p1')?.find((role) => role.id === 'r-manager');
  state.roles.set('p3', manager ? [{ ...manager, id: 'r3-manager' }] : []);
  state.tags.set('p3', []);
}

function asked(query: URLSearchParams): Set<string> | null {
  const users = query.getAll('user_id');
  return users.length > 0 ? new Set(users) : null;
}

// A 16 × 16 picture of one colour per user, so that photos differ.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export function picture(seed: string, size = 16): Buffer {
  let hash = 0;
  for (const char of seed) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  const rgb = [64 + (hash & 0x7f), 64 + ((hash >> 8) & 0x7f), 64 + ((hash >> 16) & 0x7f)];
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, ...Array.from({ length: size }, () => rgb).flat()]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: size }, () => row)));
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

type Route = (method: string, template: string, scope: RouteScope, handler: RouteHandler) => void;

export function registerProjectRoutes(route: Route): void {
  route('GET', '/v1/projects/{project_id}/channels/accounts', 'bearer', ({ state, params, query }) => {
    const all = directoryOf(state).accounts.get(params.project_id!) ?? [];
    const channel = query.get('channel');
    return json(all.filter((account) =>
      (query.get('include_disabled') === 'true' || account.status !== 'disabled') && (!channel || account.channel === channel)));
  });

  route('GET', '/v1/projects/{project_id}/members/profiles', 'bearer', ({ state, params, query }) => {
    const projectId = params.project_id!;
    const users = asked(query);
    const profiles = directoryOf(state).profiles.get(projectId) ?? [];
    // Without users asked for, the current members'; by id, also former ones.
    return json(profiles.filter((profile) => (users ? users.has(profile.user_id) : state.isMember(projectId, profile.user_id))));
  });

  route('GET', '/v1/projects/{project_id}/files/photos/members', 'bearer', ({ state, params, query, origin }) => {
    const projectId = params.project_id!;
    const users = asked(query);
    const states = new Map(directoryOf(state).photos.get(projectId));
    // A photo a member uploaded is ready too.
    for (const key of state.photos.keys()) if (key.startsWith(`${projectId}/`)) states.set(key.slice(projectId.length + 1), 'ready');
    const expires = Math.floor(state.now() / 1000) + PHOTO_TTL_S;
    return json([...states].filter(([userId]) => (users ? users.has(userId) : state.isMember(projectId, userId))).map(([userId, photoState]) =>
      photoState === 'ready'
        ? { user_id: userId, state: 'ready', url: `${origin}/v1/media/member-photos/${projectId}/${userId}?expires=${expires}`, expires_at: expires }
        : { user_id: userId, state: photoState, url: null, expires_at: null }));
  });

  // The pictures behind the photo URLs: the URL itself is the permission, until it expires.
  route('GET', '/v1/media/member-photos/{project_id}/{user_id}', 'public', ({ state, params, query }) => {
    if (Number(query.get('expires')) * 1000 < state.now()) return problem(403, 'permission_denied', 'The link has expired');
    return { status: 200, headers: { 'content-type': 'image/png', 'cache-control': 'private, max-age=3600' }, body: picture(`${params.project_id}/${params.user_id}`) };
  });
}

/** POST /_control/membership {project_id, user_id, member}: takes a membership away or gives it back. */
export function membershipControl(state: State, input: { project_id?: unknown; user_id?: unknown; member?: unknown }): Reply {
  const { project_id: projectId, user_id: userId, member } = input;
  if (typeof projectId !== 'string' || typeof userId !== 'string' || typeof member !== 'boolean') {
    return problem(400, 'bad_request', 'project_id, user_id and member are required');
  }
  const members = state.members.get(projectId);
  if (!members) return notFound('No such project');
  const { removed } = directoryOf(state);
  const key = `${projectId}/${userId}`;
  const at = members.findIndex((entry) => entry.user_id === userId);
  if (!member && at >= 0) {
    removed.set(key, members[at]!);
    members.splice(at, 1);
  } else if (member && at < 0) {
    members.push(removed.get(key) ?? { user_id: userId, role: 'manager', visibility: 'own', team_ids: [] });
    removed.delete(key);
  }
  return { status: 204 };
}
