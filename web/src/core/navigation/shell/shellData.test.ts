import { describe, expect, test } from 'vitest';
import { contextOf, resolveAccess, TEMPLATE_PERMISSIONS, type MemberRecord, type RoleRecord } from '../../permissions';
import { accountNames, personalLinks, shellNav } from './shellData';

const ownerRecord: MemberRecord = { user_id: 'u1', is_owner: true, role_id: null, role_name: 'Владелец' };
const manager: MemberRecord = { user_id: 'u2', role_id: 'r-manager', role_name: 'Менеджер' };
const quality: MemberRecord = { user_id: 'u3', role_id: 'r-quality', role_name: 'Проверка качества' };
const analyst: MemberRecord = { user_id: 'u4', role_id: 'r-gone', role_name: 'Аналитик', kind: 'managed' };
const roles: RoleRecord[] = [
  { id: 'r-manager', template: 'manager', permissions: [...TEMPLATE_PERMISSIONS.manager!] },
  { id: 'r-quality', template: null, permissions: ['project.quality.view'] },
];

async function anyOf(member: MemberRecord) {
  const access = await resolveAccess(member.user_id, { members: async () => [member], roles: async () => roles });
  return contextOf(access).any;
}

describe('what the shell shows', () => {
  test.each<[string, MemberRecord, string[], string[]]>([
    ['the owner', ownerRecord,
      ['inbox', 'calls', 'contacts', 'deals', 'campaigns', 'analytics', 'channels', 'widgets', 'team', 'routing', 'replies',
        'moderation', 'pipelines', 'automation', 'integrations', 'project'],
      ['myProfile', 'notificationSettings', 'mySchedule', 'myPermissions']],
    ['a manager', manager, ['inbox', 'calls', 'contacts', 'deals', 'analytics', 'team', 'routing'],
      ['myProfile', 'notificationSettings', 'mySchedule', 'myPermissions']],
    ['"project.quality.view" only', quality, ['analytics'], ['myProfile', 'notificationSettings', 'myPermissions']],
    ['the managed "Аналитик"', analyst, ['calls', 'deals', 'campaigns', 'analytics', 'team'], ['notificationSettings', 'myPermissions']],
  ])('%s', async (_name, member, sections, personal) => {
    const any = await anyOf(member);
    const nav = shellNav(any, 'p 1', 'en', { visible: true });
    expect(nav.map((item) => item.id)).toEqual(sections);
    expect(personalLinks(any, member.kind, 'p 1').map((link) => link.id)).toEqual(personal);
    expect(nav.every((item) => item.href.startsWith('/projects/p%201/'))).toBe(true);
  });

  test('hrefs lead to the first allowed tab; labels follow the locale; calls hide while telephony is off', async () => {
    const any = await anyOf(quality);
    expect(shellNav(any, '7', 'ru', { visible: true })).toEqual([
      { id: 'analytics', label: 'Аналитика', icon: 'analytics', group: 'work', href: '/projects/7/analytics/quality' },
    ]);
    const owner = await anyOf(ownerRecord);
    expect(shellNav(owner, '7', 'en', { visible: false }).some((item) => item.id === 'calls')).toBe(false);
    expect(shellNav(owner, '7', 'en', { visible: true, count: 3 }).find((item) => item.id === 'calls')?.count).toBe(3);
  });
});

test.each([
  ['the profile name', { name: 'Дана' }, { name: 'Dana', email: 'demo@x' }, null, { name: 'Дана', email: 'demo@x' }],
  ['the member name', {}, { name: 'Dana', email: 'demo@x' }, null, { name: 'Dana', email: 'demo@x' }],
  ['the e-mail, not twice', undefined, { email: 'demo@x' }, null, { name: 'demo@x', email: null }],
  ['the session e-mail', undefined, undefined, 'demo@x', { name: 'demo@x', email: null }],
  ['nothing known', undefined, undefined, null, { name: '—', email: null }],
])('account: %s', (_name, profile, member, sessionEmail, names) => {
  expect(accountNames(profile, member, sessionEmail)).toEqual(names);
});
