// Project members' roles: the role records of each project, and the sample members who show the
// ways the page works out a user's rights (owner, a built-in role, a custom role, a role known only
// by its title).

import type { State } from './state.js';

export interface Role {
  id: string;
  name: string;
  /** The template a built-in role was made from; null for a custom role. */
  template: string | null;
  permissions: string[];
}

const MANAGER_PERMISSIONS = [
  'chats.calls.make', 'chats.calls.view', 'chats.calls.recordings', 'chats.conversations.status',
  'chats.conversations.tag', 'chats.conversations.take', 'chats.conversations.view', 'chats.messages.approve',
  'chats.messages.delete', 'chats.messages.edit', 'chats.messages.send', 'chats.notes.view', 'chats.notes.write',
  'crm.contacts.view', 'crm.deals.manage', 'crm.deals.view', 'project.analytics.view', 'routing.presence.view',
  'routing.schedules.view', 'team.groups.view', 'team.members.view',
];

export function seedDirectory(state: State): void {
  // Olga is the sign-in samples' user too: keep her record, give her the custom role.
  if (!state.users.has('u3')) state.users.set('u3', { id: 'u3', email: 'olga@velmor.test', name: 'Olga Sidorova', password: 'olga-password' });
  state.users.set('u4', { id: 'u4', email: 'artem@velmor.test', name: 'Artem Analyst', password: 'artem-password' });
  state.roles.set('p1', [
    { id: 'r-manager', name: 'Менеджер', template: 'manager', permissions: MANAGER_PERMISSIONS },
    { id: 'r-quality', name: 'Проверка качества', template: null, permissions: ['project.quality.view'] },
  ]);
  state.roles.set('p2', []);
  state.members.set('p1', [
    { user_id: 'u1', role: 'owner', visibility: 'all', team_ids: [], is_owner: true, role_id: null, role_name: 'Владелец', kind: 'regular' },
    { user_id: 'u2', role: 'manager', visibility: 'team', team_ids: ['t1'], is_owner: false, role_id: 'r-manager', role_name: 'Менеджер', kind: 'regular' },
    { user_id: 'u3', role: 'custom', visibility: 'own', team_ids: [], is_owner: false, role_id: 'r-quality', role_name: 'Проверка качества', kind: 'regular' },
    // Its role is not in the list: the page goes by the title.
    { user_id: 'u4', role: 'analyst', visibility: 'all', team_ids: [], is_owner: false, role_id: 'r-gone', role_name: 'Аналитик', kind: 'managed' },
  ]);
  for (const member of state.members.get('p2') ?? []) Object.assign(member, { is_owner: true, role_id: null, role_name: 'Владелец', kind: 'regular' });
}
