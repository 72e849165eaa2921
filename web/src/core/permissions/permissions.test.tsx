import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen } from '@testing-library/react';
import { api, signals, VelmorError } from '../api';
import { SessionContext, type SessionValue } from '../session';
import { allowedTabs, homePath, matchNav, NAV, navHref, navVisible, relativePath } from '../navigation/nav';
import { accessHas, resolveAccess, type MemberRecord, type RoleRecord } from './access';
import { PERMISSIONS, TEMPLATE_PERMISSIONS } from './keys';
import { Can, PermissionsProvider, RequirePermission } from './provider';

const refusal = () => new VelmorError({ status: 403, code: 'permission_denied', title: 'Forbidden' });
const me: MemberRecord = { user_id: 'u1', role_id: 'r1', role_name: 'Аналитик', visibility: 'team' };
const source = (members: MemberRecord[] | Error, roles: RoleRecord[] | Error) => ({
  members: () => (members instanceof Error ? Promise.reject(members) : Promise.resolve(members)),
  roles: () => (roles instanceof Error ? Promise.reject(roles) : Promise.resolve(roles)),
});

test('the keys: 72, in order, analytics after moderation', () => {
  expect(PERMISSIONS).toHaveLength(72);
  expect(new Set(PERMISSIONS).size).toBe(72);
  expect(PERMISSIONS.indexOf('project.analytics.view')).toBe(PERMISSIONS.indexOf('moderation.violations.view') + 1);
  for (const keys of Object.values(TEMPLATE_PERMISSIONS)) for (const key of keys ?? []) expect(PERMISSIONS).toContain(key);
  expect([46, 21, 18, 8, 1]).toEqual(['supervisor', 'manager', 'quality', 'analyst', 'integrator'].map((t) => TEMPLATE_PERMISSIONS[t as 'analyst']!.length));
});

describe('resolveAccess', () => {
  test.each<[string, ReturnType<typeof source>, object, string[], string[]]>([
    ['the owner', source([{ ...me, is_owner: true }], refusal()), { source: 'owner', isOwner: true, mode: 'known' }, ['security.staff_access.manage'], []],
    ['an admin role, keys beyond its list', source([me], [{ id: 'r1', template: 'admin', permissions: [] }]), { source: 'role', mode: 'known' }, ['project.billing.manage'], []],
    ['a custom role', source([me], [{ id: 'r1', template: null, permissions: ['project.quality.view'] }]), { source: 'role' }, ['project.quality.view'], ['crm.deals.view']],
    ['roles refused, a template title', source([me], refusal()), { source: 'template', mode: 'known' }, ['crm.deals.report'], ['chats.conversations.view']],
    ['role missing from the list, a template title', source([me], [{ id: 'other', permissions: [] }]), { source: 'template' }, ['project.analytics.export'], ['project.settings.view']],
    ['roles refused, an English title', source([{ ...me, role_name: 'Analyst' }], refusal()), { source: 'unknown', mode: 'unknown', me: { ...me, role_name: 'Analyst' } }, ['project.billing.manage'], []],
    ['members refused', source(refusal(), []), { source: 'unknown', mode: 'unknown' }, ['crm.deals.view'], []],
    ['members fail on the network', source(new TypeError('Failed to fetch'), []), { mode: 'unknown' }, ['crm.deals.view'], []],
    ['roles fail on the network', source([me], new TypeError('Failed to fetch')), { mode: 'unknown', me }, ['crm.deals.view'], []],
    ['not a member', source([{ ...me, user_id: 'u2' }], []), { mode: 'unknown', me: undefined }, ['crm.deals.view'], []],
  ])('%s', async (_name, given, fields, held, missing) => {
    const access = await resolveAccess('u1', given);
    expect(access).toMatchObject(fields);
    for (const key of held) expect(accessHas(access, key)).toBe(true);
    for (const key of missing) expect(accessHas(access, key)).toBe(false);
  });

  test('without a record nothing is held', () => {
    expect(accessHas(null, 'crm.deals.view')).toBe(false);
  });
});

describe('the provider and the guards', () => {
  const SIGNED_IN: SessionValue = {
    state: { status: 'ready', info: { user_id: 'u1', level: 'mfa' } },
    reload: async () => {}, logout: async () => {}, applyLogin: async () => {}, loadError: null, expired: false,
  };

  function Probe() {
    return (
      <>
        <span><Can perm="crm.deals.view" fallback="deals hidden">deals shown</Can></span>
        <span><Can any={['crm.contacts.view', 'chats.conversations.view']} fallback="lists hidden">lists shown</Can></span>
        <RequirePermission any={['crm.deals.view']}><span>guarded page</span></RequirePermission>
        <RequirePermission any={[]}><span>open page</span></RequirePermission>
      </>
    );
  }

  afterEach(() => vi.restoreAllMocks());

  test('waits for the record, then answers from it; "access-changed" resolves again', async () => {
    let roles: RoleRecord[] = [{ id: 'r1', permissions: ['chats.conversations.view'] }];
    const members = vi.spyOn(api.tenancy, 'list_members').mockImplementation(async () => [me]);
    vi.spyOn(api.tenancy, 'list_roles').mockImplementation(async () => roles);
    render(
      <QueryClientProvider client={new QueryClient()}>
        <SessionContext.Provider value={SIGNED_IN}>
          <PermissionsProvider projectId="7"><Probe /></PermissionsProvider>
        </SessionContext.Provider>
      </QueryClientProvider>,
    );
    // Before the record: nothing is allowed, guarded routes wait.
    expect(screen.getByText('deals hidden')).toBeTruthy();
    expect(screen.getByText('lists hidden')).toBeTruthy();
    expect(screen.getAllByRole('status')).toHaveLength(2);
    await screen.findByText('lists shown');
    expect(screen.getByText('deals hidden')).toBeTruthy();
    expect(screen.queryByText('guarded page')).toBeNull();
    expect(screen.getByText('open page')).toBeTruthy();
    expect(members).toHaveBeenCalledWith({ project_id: '7' });

    roles = [{ id: 'r1', permissions: ['crm.deals.view'] }];
    signals.emit('access-changed', { projectId: '8' });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText('deals shown')).toBeNull();
    signals.emit('access-changed', { projectId: '7' });
    await screen.findByText('guarded page');
    expect(screen.getByText('deals shown')).toBeTruthy();
  });

  test('outside a project everything is allowed', () => {
    render(<Probe />);
    expect(screen.getByText('deals shown')).toBeTruthy();
    expect(screen.getByText('guarded page')).toBeTruthy();
  });
});

describe('the navigation model', () => {
  const only = (...keys: string[]) => (...asked: string[]) => asked.some((key) => keys.includes(key));

  test.each([
    [['project.quality.view'], 'analytics/quality'],
    [['chats.conversations.view'], 'conversations'],
    [[], 'conversations'],
    [['moderation.violations.view'], 'conversations/violations'],
    [['crm.deals.report'], 'analytics/funnel'],
    [['crm.contacts.view', 'crm.deals.view'], 'deals'],
    [['channels.proxies.view'], 'settings/channels/proxies'],
    [['audit.log.view'], 'settings/project/audit'],
  ])('homePath for %j is %s', (keys, path) => {
    expect(homePath(only(...keys))).toBe(path);
  });

  test('integrations for a user with only project.ai.view', () => {
    const section = NAV.find((item) => item.id === 'integrations')!;
    expect(navHref(section, only('project.ai.view'))).toBe('settings/integrations/ai');
    expect(navVisible(section, only('project.ai.view'))).toBe(true);
    expect(navVisible(section, only('crm.deals.view'))).toBe(false);
    expect(allowedTabs(section, only('project.ai.view', 'project.api_keys.view')).map((tab) => tab.path)).toEqual([
      'settings/integrations/api-keys', 'settings/integrations/ai',
    ]);
  });

  test('every key of a section is covered by one of its tabs', () => {
    expect(NAV).toHaveLength(16);
    for (const section of NAV) {
      if (!section.tabs) continue;
      for (const key of section.any) expect(section.tabs.some((tab) => tab.any.includes(key))).toBe(true);
    }
  });

  test.each([
    ['conversations/42', 'inbox', 'conversations'],
    ['conversations/now', 'inbox', 'conversations/now'],
    ['settings/channels/proxies/5', 'channels', 'settings/channels/proxies'],
    ['settings/tags', 'replies', 'settings/tags'],
    ['deals/9', 'deals', undefined],
    ['settings/integrations', 'integrations', undefined],
    ['reminders', undefined, undefined],
    ['conversationsx', undefined, undefined],
  ])('matchNav(%s)', (path, id, tab) => {
    const found = matchNav(path);
    expect(found.item?.id).toBe(id);
    expect(found.tab).toBe(tab);
  });

  test('relativePath drops the project prefix and trailing slashes', () => {
    expect(relativePath('/projects/7/settings/team/')).toBe('settings/team');
    expect(relativePath('/projects/7')).toBe('');
  });
});
