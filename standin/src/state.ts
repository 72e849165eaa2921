// The stand-in's in-memory state, seeded with sample data: users, projects, members, tags,
// sessions and tokens. Everything returns to the seed on reset.

import { randomBytes } from 'node:crypto';
import { seedDirectory, type Role } from './directory.js';
import { seedProjects } from './projects.js';
import { seedAccount } from './sessions.js';
import { seedInvitations } from './invitations.js';
import { seedSignups } from './signups.js';
import { inboxFor, type InboxModel } from './inbox/setup.js';

export interface User {
  id: string;
  email: string;
  name: string;
  password: string;
  /** The base32 secret of the user's authenticator app. */
  totp?: string;
  /** The level a sign-in reaches before any second factor. */
  level?: 'mfa' | 'password';
  /** False while the address waits for its confirmation. */
  verified?: boolean;
}

export interface Project {
  id: string;
  name: string;
  region: string | null;
}

export interface Member {
  user_id: string;
  role: string;
  visibility: 'own' | 'team' | 'all';
  team_ids: string[];
  is_owner?: boolean;
  role_id?: string | null;
  role_name?: string;
  kind?: 'regular' | 'managed';
}

export interface Tag {
  id: string;
  name: string;
  color: string;
}

export interface StoredFile {
  id: string;
  kind: string;
  name: string | null;
  content_type: string;
  size: number;
}

export interface Session {
  /** Stays with the session across token rotations. */
  id: string;
  userId: string;
  level: 'mfa' | 'password' | 'enrollment';
  device: unknown;
  createdAt: number;
  /** Until when the session counts as confirmed with the second factor. */
  stepUpUntil?: number;
  /** What the last request under this session carried. */
  lastSeenAt?: number;
  userAgent?: string;
  ip?: string;
}

export interface AccessToken {
  userId: string;
  projectId: string | null;
  expiresAt: number;
  stepUpUntil?: number;
  /** The session that asked for the token: ending it ends the token. */
  sessionId?: string;
}

/** How long a partial sign-in (a second factor due) may take. */
export const PARTIAL_TTL_MS = 10 * 60_000;

/** Seconds a project token stays valid. */
export const ACCESS_TTL_S = 600;

/** The sample user who can sign in. */
export const DEMO_USER = { email: 'demo@velmor.test', password: 'demo-password' } as const;

/** Authenticator secrets of the sample users (base32), as the README lists them. */
export const TOTP_SECRETS: Record<string, string> = { u1: 'PXLINMXBDNGDMMX6TFHG2FQOQCRXCJJJ', u3: 'G5JWGPXF5ZPD3QWPYAP5DUC6FFBIOFB4' };

export function secret(prefix: string): string {
  return `${prefix}_${randomBytes(18).toString('base64url')}`;
}

export class State {
  users = new Map<string, User>();
  projects = new Map<string, Project>();
  members = new Map<string, Member[]>();
  roles = new Map<string, Role[]>();
  tags = new Map<string, Tag[]>();
  files = new Map<string, StoredFile[]>();
  photos = new Map<string, { size: number; content_type: string }>();
  sessions = new Map<string, Session>();
  tokens = new Map<string, AccessToken>();
  inboxes = new Map<string, InboxModel>();
  private counter = 0;

  constructor(readonly now: () => number = Date.now) {
    this.seed();
  }

  nextId(prefix: string): string {
    this.counter += 1;
    return `${prefix}${this.counter}`;
  }

  private seed(): void {
    const users: User[] = [
      // The demo account's factors never stop its sign-in, so that people and tests can use it.
      { id: 'u1', email: DEMO_USER.email, name: 'Dana Demo', password: DEMO_USER.password, level: 'mfa' },
      { id: 'u2', email: 'ivan@velmor.test', name: 'Ivan Petrov', password: 'ivan-password' },
      { id: 'u3', email: 'olga@velmor.test', name: 'Olga Sidorova', password: 'olga-password', level: 'password' },
      { id: 'u5', email: 'nina@velmor.test', name: 'Нина Новикова', password: 'nina-password-1', verified: false },
      { id: 'u6', email: 'anna@velmor.test', name: 'Anna Appleton', password: 'anna-password-1' },
      { id: 'u7', email: 'pavel@velmor.test', name: 'Павел Ключников', password: 'pavel-password-1' },
      { id: 'u8', email: 'vera@velmor.test', name: 'Вера Новая', password: 'vera-password-1' },
    ];
    for (const user of users) this.users.set(user.id, { ...user, totp: TOTP_SECRETS[user.id] });
    this.projects.set('p1', { id: 'p1', name: 'Velmor Demo', region: 'ru' });
    this.projects.set('p2', { id: 'p2', name: 'Second Shop', region: null });
    this.members.set('p1', [
      { user_id: 'u1', role: 'owner', visibility: 'all', team_ids: [] },
      { user_id: 'u2', role: 'manager', visibility: 'team', team_ids: ['t1'] },
    ]);
    this.members.set('p2', [{ user_id: 'u1', role: 'owner', visibility: 'all', team_ids: [] }]);
    this.tags.set('p1', [
      { id: 'tag1', name: 'VIP', color: 'amber' },
      { id: 'tag2', name: 'Wholesale', color: 'teal' },
    ]);
    this.tags.set('p2', []);
    seedDirectory(this);
    seedProjects(this);
    seedAccount(this);
    seedInvitations(this);
    seedSignups(this);
  }

  /** The project's inbox, seeded when first asked for. */
  inbox(projectId: string): InboxModel {
    return inboxFor(this.inboxes, projectId, this.now);
  }

  userByEmail(email: string): User | undefined {
    return [...this.users.values()].find((user) => user.email.toLowerCase() === email.toLowerCase());
  }

  isMember(projectId: string, userId: string): boolean {
    return (this.members.get(projectId) ?? []).some((member) => member.user_id === userId);
  }

  openSession(userId: string, device: unknown, level: Session['level'] = 'mfa'): string {
    const token = secret('sess');
    this.sessions.set(token, { id: this.nextId('s'), userId, level, device, createdAt: this.now() });
    return token;
  }

  /** The session of a token; a partial one (second factor due) ends after ten minutes. */
  liveSession(token: string): Session | undefined {
    const session = this.sessions.get(token);
    if (session && session.level !== 'mfa' && this.now() - session.createdAt > PARTIAL_TTL_MS) {
      this.sessions.delete(token);
      return undefined;
    }
    return session;
  }

  issueToken(userId: string, projectId: string | null): string {
    const token = secret('at');
    this.tokens.set(token, { userId, projectId, expiresAt: this.now() + ACCESS_TTL_S * 1000 });
    return token;
  }

  /** The project token's record when it is known and not expired. */
  accessToken(token: string): AccessToken | undefined {
    const entry = this.tokens.get(token);
    return entry && entry.expiresAt > this.now() ? entry : undefined;
  }
}
