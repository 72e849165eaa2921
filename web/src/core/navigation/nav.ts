// The navigation model: sections and tabs with who may see them, the home page choice, old paths
// that still lead somewhere, and the named paths other modules link to.

export interface Label {
  ru: string;
  en: string;
}

export interface NavTab {
  path: string;
  label: Label;
  any: readonly string[];
}

export interface NavSection {
  id: string;
  group: 'work' | 'settings';
  path: string;
  icon: string;
  label: Label;
  any: readonly string[];
  module?: string;
  tabs?: readonly NavTab[];
}

/** The permission test: true when the user holds at least one of the keys. */
export type AnyTest = (...keys: string[]) => boolean;

const tab = (path: string, ru: string, en: string, ...any: string[]): NavTab => ({ path, label: { ru, en }, any });

export const NAV: readonly NavSection[] = [
  {
    id: 'inbox', group: 'work', path: 'conversations', icon: 'inbox', label: { ru: 'Переписка', en: 'Inbox' },
    any: ['chats.conversations.view', 'moderation.violations.view'],
    tabs: [
      tab('conversations', 'Диалоги', 'Conversations', 'chats.conversations.view'),
      tab('conversations/now', 'Сейчас', 'Right now', 'routing.presence.view', 'project.analytics.view'),
      tab('conversations/scheduled', 'Отложенные', 'Scheduled', 'chats.conversations.view'),
      tab('conversations/violations', 'Нарушения', 'Violations', 'moderation.violations.view'),
    ],
  },
  {
    id: 'calls', group: 'work', path: 'calls', icon: 'phone', label: { ru: 'Звонки', en: 'Calls' }, module: 'telephony',
    any: ['chats.calls.view', 'project.analytics.view', 'channels.accounts.view'],
    tabs: [
      tab('calls', 'Журнал', 'Call log', 'chats.calls.view'),
      tab('calls/missed', 'Пропущенные', 'Missed', 'chats.calls.view'),
      tab('calls/report', 'Отчёт', 'Report', 'project.analytics.view'),
      tab('calls/settings', 'Настройки', 'Settings', 'channels.accounts.view'),
    ],
  },
  {
    id: 'contacts', group: 'work', path: 'contacts', icon: 'crm', label: { ru: 'Контакты', en: 'Contacts' },
    any: ['crm.contacts.view'],
    tabs: [
      tab('contacts', 'Контакты', 'Contacts', 'crm.contacts.view'),
      tab('contacts/duplicates', 'Дубли', 'Duplicates', 'crm.contacts.merge'),
      tab('contacts/erasures', 'Стирания', 'Erasures', 'crm.contacts.erase'),
    ],
  },
  { id: 'deals', group: 'work', path: 'deals', icon: 'deals', label: { ru: 'Сделки', en: 'Deals' }, any: ['crm.deals.view'] },
  {
    id: 'campaigns', group: 'work', path: 'campaigns', icon: 'send', label: { ru: 'Рассылки', en: 'Campaigns' },
    any: ['project.campaigns.view'],
  },
  {
    id: 'analytics', group: 'work', path: 'analytics', icon: 'analytics', label: { ru: 'Аналитика', en: 'Analytics' },
    any: ['project.analytics.view', 'crm.deals.report', 'project.quality.view'],
    tabs: [
      tab('analytics', 'Диалоги', 'Conversations', 'project.analytics.view'),
      tab('analytics/funnel', 'Воронки', 'Funnels', 'project.analytics.view', 'crm.deals.report'),
      tab('analytics/time', 'Рабочее время', 'Working time', 'project.analytics.view'),
      tab('analytics/quality', 'Качество', 'Quality', 'project.quality.view'),
      tab('analytics/exports', 'Выгрузки', 'Exports', 'project.analytics.export'),
    ],
  },
  {
    id: 'channels', group: 'settings', path: 'settings/channels', icon: 'channels', label: { ru: 'Каналы', en: 'Channels' },
    any: ['channels.accounts.view', 'channels.proxies.view'],
    tabs: [
      tab('settings/channels', 'Аккаунты и боты', 'Accounts & bots', 'channels.accounts.view'),
      tab('settings/channels/proxies', 'Прокси', 'Proxies', 'channels.proxies.view'),
    ],
  },
  {
    id: 'widgets', group: 'settings', path: 'settings/widgets', icon: 'globe',
    label: { ru: 'Виджеты для сайта', en: 'Website widgets' }, any: ['channels.accounts.view'],
  },
  {
    id: 'team', group: 'settings', path: 'settings/team', icon: 'members', label: { ru: 'Команда', en: 'Team' },
    any: ['team.members.view', 'team.groups.view', 'team.roles.view'],
    tabs: [
      tab('settings/team', 'Участники', 'Members', 'team.members.view'),
      tab('settings/team/teams', 'Команды', 'Teams', 'team.groups.view'),
      tab('settings/team/roles', 'Роли', 'Roles', 'team.roles.view'),
    ],
  },
  {
    id: 'routing', group: 'settings', path: 'settings/routing', icon: 'routing', label: { ru: 'Распределение', en: 'Routing' },
    any: ['routing.policies.view', 'routing.schedules.view'],
    tabs: [
      tab('settings/routing', 'Правила', 'Rules', 'routing.policies.view'),
      tab('settings/routing/sla', 'Сроки ответа', 'SLA', 'routing.policies.view'),
      tab('settings/routing/schedules', 'Графики', 'Schedules', 'routing.schedules.view'),
      tab('settings/routing/autoreplies', 'Автоответы', 'Auto-replies', 'routing.policies.view'),
    ],
  },
  {
    id: 'replies', group: 'settings', path: 'settings/templates', icon: 'templates',
    label: { ru: 'Шаблоны и метки', en: 'Replies & tags' }, any: ['chats.templates.manage', 'chats.tags.manage'],
    tabs: [
      tab('settings/templates', 'Шаблоны ответов', 'Quick replies', 'chats.templates.manage'),
      tab('settings/tags', 'Метки', 'Tags', 'chats.tags.manage'),
    ],
  },
  {
    id: 'moderation', group: 'settings', path: 'settings/moderation', icon: 'stopwords',
    label: { ru: 'Стоп-слова', en: 'Stop words' }, any: ['moderation.rules.view'],
  },
  {
    id: 'pipelines', group: 'settings', path: 'settings/pipelines', icon: 'filter',
    label: { ru: 'Воронки и поля', en: 'Pipelines & fields' }, any: ['crm.pipelines.manage', 'crm.fields.manage'],
    tabs: [
      tab('settings/pipelines', 'Воронки', 'Pipelines', 'crm.pipelines.manage'),
      tab('settings/fields', 'Поля', 'Fields', 'crm.fields.manage'),
    ],
  },
  {
    id: 'automation', group: 'settings', path: 'settings/automation', icon: 'automation',
    label: { ru: 'Сценарии', en: 'Automation' }, any: ['project.automation.view'],
    tabs: [
      tab('settings/automation', 'Сценарии', 'Scenarios', 'project.automation.view'),
      tab('settings/automation/runs', 'Запуски', 'Runs', 'project.automation.view'),
    ],
  },
  {
    id: 'integrations', group: 'settings', path: 'settings/integrations', icon: 'integrations',
    label: { ru: 'Интеграции', en: 'Integrations' },
    any: ['project.api_keys.view', 'project.webhooks.view', 'project.settings.view', 'project.ai.view'],
    tabs: [
      tab('settings/integrations/api-keys', 'Ключи API', 'API keys', 'project.api_keys.view'),
      tab('settings/integrations/webhooks', 'Вебхуки', 'Webhooks', 'project.webhooks.view'),
      tab('settings/integrations/embed', 'Встраивание', 'Embedding', 'project.settings.view'),
      tab('settings/integrations/ai', 'ИИ и расшифровка', 'AI & transcription', 'project.ai.view'),
    ],
  },
  {
    id: 'project', group: 'settings', path: 'settings/project', icon: 'project', label: { ru: 'Проект', en: 'Project' },
    any: ['project.settings.view', 'security.staff_access.view', 'audit.log.view'],
    tabs: [
      tab('settings/project', 'Общее', 'General', 'project.settings.view'),
      tab('settings/project/modules', 'Модули', 'Modules', 'project.settings.view'),
      tab('settings/project/approval', 'Одобрение исходящих', 'Outgoing approval', 'project.settings.view'),
      tab('settings/project/member-webhooks', 'Личные вебхуки', 'Personal webhooks', 'project.settings.view'),
      tab('settings/project/billing', 'Тариф и потребление', 'Plan & usage', 'project.settings.view'),
      tab('settings/project/staff-access', 'Доступ Velmor', 'Velmor access', 'security.staff_access.view'),
      tab('settings/project/audit', 'Журнал действий', 'Audit log', 'audit.log.view'),
    ],
  },
];

export function allowedTabs(section: NavSection, any: AnyTest): NavTab[] {
  return (section.tabs ?? []).filter((item) => any(...item.any));
}

export function navVisible(section: NavSection, any: AnyTest): boolean {
  return any(...section.any) && (!section.tabs || allowedTabs(section, any).length > 0);
}

export function navHref(section: NavSection, any: AnyTest): string {
  return allowedTabs(section, any)[0]?.path ?? section.path;
}

const HOME_PRIORITY = ['inbox', 'analytics', 'deals', 'contacts'];

/** The user's home page in a project, below the project's path. */
export function homePath(any: AnyTest): string {
  const rank = (section: NavSection) => {
    const at = HOME_PRIORITY.indexOf(section.id);
    return at >= 0 ? at : HOME_PRIORITY.length;
  };
  const visible = NAV.filter((section) => navVisible(section, any));
  // A stable sort keeps NAV's order among the sections outside the priority list.
  const first = [...visible].sort((a, b) => rank(a) - rank(b))[0];
  return first ? navHref(first, any) : 'conversations';
}

const within = (path: string, prefix: string) => path === prefix || path.startsWith(`${prefix}/`);

/** The section (and its tab) a path below the project belongs to: the longest match wins. */
export function matchNav(path: string): { item?: NavSection; tab?: string } {
  let found: { item: NavSection; length: number } | null = null;
  for (const section of NAV) {
    for (const candidate of [section.path, ...(section.tabs ?? []).map((item) => item.path)]) {
      if (within(path, candidate) && (!found || candidate.length > found.length)) found = { item: section, length: candidate.length };
    }
  }
  if (!found) return {};
  const tabs = (found.item.tabs ?? []).filter((item) => within(path, item.path));
  const tabPath = tabs.sort((a, b) => b.path.length - a.path.length)[0]?.path;
  return tabPath ? { item: found.item, tab: tabPath } : { item: found.item };
}

export function relativePath(pathname: string): string {
  return pathname.split('/').slice(3).join('/').replace(/\/+$/, '');
}

export const LEGACY_PATHS: Readonly<Record<string, string>> = {
  'conversations/tags': 'settings/tags',
  'conversations/templates': 'settings/templates',
  'contacts/fields': 'settings/fields',
  'deals/pipelines': 'settings/pipelines',
  'analytics/live': 'conversations/now',
  'analytics/calls': 'calls/report',
  'settings/members': 'settings/team',
  'settings/members/invitations': 'settings/team',
  'settings/members/teams': 'settings/team/teams',
  'settings/roles': 'settings/team/roles',
  'settings/roles/catalog': 'me/permissions',
  'settings/routing/presence': 'conversations/now',
  'settings/moderation/violations': 'conversations/violations',
  'settings/embed': 'settings/integrations/embed',
  'settings/security': 'settings/project/staff-access',
  'settings/security/audit': 'settings/project/audit',
  'settings/project/reseller': 'settings/integrations/api-keys',
};

export const ROOT_PATHS = {
  login: '/login',
  register: '/register',
  verifyEmail: '/verify-email',
  forgotPassword: '/forgot-password',
  resetPassword: '/reset-password',
  mfa: '/mfa',
  mfaSetup: '/mfa/setup',
  projects: '/projects',
  account: '/account',
} as const;

export const PROJECT_PATHS = {
  conversation: (id: string) => `conversations/${id}`,
  notifications: 'notifications',
  notificationSettings: 'notifications/settings',
  mySchedule: 'me/schedule',
  myPermissions: 'me/permissions',
  myProfile: 'me/profile',
  reminders: 'reminders',
  campaign: (id: string) => `campaigns/${id}`,
} as const;
