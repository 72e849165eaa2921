// What the page knows of the user's rights in one project, worked out from its members and roles.

import { isApiError } from '../api';
import { TEMPLATE_PERMISSIONS, templateByTitle } from './keys';

export interface MemberRecord {
  user_id: string;
  is_owner?: boolean;
  role_id?: string | null;
  role_name?: string | null;
  visibility?: 'own' | 'team' | 'all';
  [field: string]: unknown;
}

export interface RoleRecord {
  id: string;
  template?: string | null;
  permissions?: readonly string[];
  [field: string]: unknown;
}

export interface Access {
  mode: 'known' | 'unknown';
  /** Null: every key. */
  permissions: ReadonlySet<string> | null;
  isOwner: boolean;
  me?: MemberRecord;
  source: 'owner' | 'role' | 'template' | 'unknown';
}

export interface AccessSource {
  members(): Promise<readonly MemberRecord[]>;
  roles(): Promise<readonly RoleRecord[]>;
}

const unknown = (me?: MemberRecord): Access => ({ mode: 'unknown', permissions: null, isOwner: false, me, source: 'unknown' });
const refused = (error: unknown) => isApiError(error) && error.status === 403;

export async function resolveAccess(userId: string, source: AccessSource): Promise<Access> {
  let members: readonly MemberRecord[];
  try {
    members = await source.members();
  } catch {
    // A refusal and any other failure alike: the page cannot tell, so the server decides.
    return unknown();
  }
  const me = members.find((member) => member.user_id === userId);
  if (!me) return unknown();
  if (me.is_owner) return { mode: 'known', permissions: null, isOwner: true, me, source: 'owner' };
  let roles: readonly RoleRecord[] | null = null;
  try {
    roles = await source.roles();
  } catch (error) {
    if (!refused(error)) return unknown(me);
  }
  const role = roles?.find((candidate) => candidate.id === me.role_id);
  if (role) {
    const everything = role.template === 'owner' || role.template === 'admin';
    return { mode: 'known', permissions: everything ? null : new Set(role.permissions ?? []), isOwner: false, me, source: 'role' };
  }
  const template = templateByTitle(me.role_name);
  if (template) {
    const keys = TEMPLATE_PERMISSIONS[template];
    return { mode: 'known', permissions: keys && new Set(keys), isOwner: false, me, source: 'template' };
  }
  return unknown(me);
}

export function accessHas(access: Access | null | undefined, key: string): boolean {
  if (!access) return false;
  return access.mode === 'unknown' || access.permissions === null || access.permissions.has(key);
}

export const accessKey = (projectId: string) => ['p', projectId, 'core', 'access'] as const;
