// The permission keys and the role templates.

export const PERMISSIONS = [
  'project.settings.view', 'project.settings.manage', 'project.api_keys.view', 'project.api_keys.manage',
  'project.webhooks.view', 'project.webhooks.manage', 'project.ai.view', 'project.ai.manage',
  'project.automation.view', 'project.automation.manage', 'project.automation.run', 'project.campaigns.view',
  'project.campaigns.manage', 'project.billing.manage', 'project.quality.view', 'project.quality.manage',
  'project.embed.create',
  'team.members.view', 'team.roles.view', 'team.groups.view', 'team.members.invite', 'team.members.manage',
  'team.roles.manage', 'team.groups.manage',
  'audit.log.view',
  'chats.conversations.view', 'chats.messages.send', 'chats.messages.send_as', 'chats.conversations.assign',
  'chats.conversations.status', 'chats.conversations.take', 'chats.messages.edit', 'chats.messages.delete',
  'chats.calls.make', 'chats.calls.view', 'chats.calls.recordings', 'chats.scheduled.manage',
  'chats.messages.approve', 'chats.notes.view', 'chats.notes.write', 'chats.conversations.tag',
  'chats.tags.manage', 'chats.templates.manage', 'chats.messages.view_deleted',
  'crm.contacts.view', 'crm.contacts.view_pii', 'crm.contacts.manage', 'crm.contacts.merge', 'crm.contacts.erase',
  'crm.deals.view', 'crm.deals.manage', 'crm.deals.delete', 'crm.deals.report', 'crm.pipelines.manage',
  'crm.fields.manage',
  'routing.policies.view', 'routing.policies.manage', 'routing.schedules.view', 'routing.schedules.manage',
  'routing.presence.view',
  'moderation.rules.view', 'moderation.rules.manage', 'moderation.violations.view',
  'project.analytics.view', 'project.analytics.export',
  'channels.accounts.view', 'channels.accounts.manage', 'channels.accounts.connect', 'channels.proxies.view',
  'channels.proxies.manage',
  'security.staff_access.view', 'security.staff_access.manage',
] as const;

export type Permission = (typeof PERMISSIONS)[number];

export type Template = 'owner' | 'admin' | 'supervisor' | 'manager' | 'quality' | 'analyst' | 'integrator';

/** The Russian titles under which the API server names roles made from the templates. */
export const TEMPLATE_TITLES: Readonly<Record<Template, string>> = {
  owner: 'Владелец',
  admin: 'Администратор',
  supervisor: 'Руководитель',
  manager: 'Менеджер',
  quality: 'Контроль качества',
  analyst: 'Аналитик',
  integrator: 'API-интегратор',
};

/** Null: every key. */
export const TEMPLATE_PERMISSIONS: Readonly<Record<Template, readonly Permission[] | null>> = {
  owner: null,
  admin: null,
  supervisor: [
    'audit.log.view', 'channels.accounts.view', 'chats.calls.make', 'chats.calls.view', 'chats.calls.recordings',
    'chats.conversations.assign', 'chats.conversations.status', 'chats.conversations.tag', 'chats.conversations.take',
    'chats.conversations.view', 'chats.messages.delete', 'chats.messages.edit', 'chats.messages.send',
    'chats.messages.view_deleted', 'chats.notes.view', 'chats.notes.write', 'chats.messages.approve',
    'chats.scheduled.manage', 'chats.tags.manage', 'chats.templates.manage', 'crm.contacts.manage',
    'crm.contacts.merge', 'crm.contacts.view', 'crm.contacts.view_pii', 'crm.deals.delete', 'crm.deals.manage',
    'crm.deals.report', 'crm.deals.view', 'moderation.rules.view', 'moderation.violations.view',
    'project.analytics.export', 'project.analytics.view', 'project.automation.run', 'project.automation.view',
    'project.campaigns.manage', 'project.campaigns.view', 'project.quality.view', 'project.settings.view',
    'routing.policies.manage', 'routing.policies.view', 'routing.presence.view', 'routing.schedules.manage',
    'routing.schedules.view', 'team.groups.view', 'team.members.view', 'team.roles.view',
  ],
  manager: [
    'chats.calls.make', 'chats.calls.view', 'chats.calls.recordings', 'chats.conversations.status',
    'chats.conversations.tag', 'chats.conversations.take', 'chats.conversations.view', 'chats.messages.approve',
    'chats.messages.delete', 'chats.messages.edit', 'chats.messages.send', 'chats.notes.view', 'chats.notes.write',
    'crm.contacts.view', 'crm.deals.manage', 'crm.deals.view', 'project.analytics.view', 'routing.presence.view',
    'routing.schedules.view', 'team.groups.view', 'team.members.view',
  ],
  quality: [
    'audit.log.view', 'chats.calls.view', 'chats.calls.recordings', 'chats.conversations.view',
    'chats.messages.view_deleted', 'chats.notes.view', 'chats.notes.write', 'crm.contacts.view', 'crm.deals.view',
    'moderation.rules.manage', 'moderation.rules.view', 'moderation.violations.view', 'project.analytics.view',
    'project.automation.view', 'project.quality.manage', 'project.quality.view', 'team.groups.view',
    'team.members.view',
  ],
  analyst: [
    'crm.deals.report', 'crm.deals.view', 'project.analytics.export', 'project.analytics.view',
    'project.campaigns.view', 'project.quality.view', 'team.groups.view', 'team.members.view',
  ],
  integrator: ['project.settings.view'],
};

export function templateByTitle(title: string | null | undefined): Template | undefined {
  if (!title) return undefined;
  return (Object.keys(TEMPLATE_TITLES) as Template[]).find((template) => TEMPLATE_TITLES[template] === title);
}
