import { describe, expect, test } from 'vitest';
import { CHOSEN, SERVICES, type OperationDef, type RequestSpec } from './operations';

// Every operation by service, in the table's order.
const NAMES: Record<string, [count: number, className: string, names: string]> = {
  audit: [3, 'AuditApi', 'my_security_log project_log project_integrity'],
  identity: [33, 'IdentityApi', 'device_login device_refresh resend verify_email login logout logout_all factors passkey_options passkey_register_options passkey_register verify_passkey remove_passkey regenerate_recovery verify_recovery remove_totp totp_confirm totp_setup verify_totp passwordless_options passwordless_login change_password confirm_reset request_reset register session_info sessions revoke_session step_up_passkey_options step_up_passkey step_up_totp access_token exchange'],
  tenancy: [55, 'TenancyApi', 'my_invitations accept_invitation decline_invitation my_partner_invitations accept_partner_invitation my_partners get_partner list_partner_api_keys create_partner_api_key revoke_partner_api_key list_child_projects create_child_project detach_child_project invite_child_owner resume_child_project suspend_child_project my_projects create_project get_project update_project list_api_keys create_api_key revoke_api_key archive_project get_embed_origins put_embed_origins open_embed_session revoke_embed_session list_invitations invite revoke_invitation leave_project list_members add_managed_member put_my_profile member_profiles remove_member update_member get_modules put_module get_project_partner set_partner_key_scopes list_permissions list_roles create_role delete_role update_role list_requests revoke approve deny list_teams create_team delete_team rename_team'],
  staffbot: [3, 'StaffbotApi', 'unlink status link'],
  billing: [6, 'BillingApi', 'allocate_child_quotas partner_quotas project_billing public_plans request_plan cancel_plan_request'],
  aigateway: [10, 'AigatewayApi', 'list_calls list_connections create_connection delete_connection get_connection update_connection check_connection get_defaults set_defaults get_usage'],
  analytics: [17, 'AnalyticsApi', 'call_report conversation_report list_exports create_export get_export funnel_report live_board quality_report conversation_assessments reassess list_criteria create_criterion delete_criterion update_criterion quality_settings set_quality_settings time_report'],
  automation: [14, 'AutomationApi', 'get_conversation_run stop_conversation_run list_flows create_flow delete_flow get_flow update_flow publish_flow start_run list_versions get_version list_runs get_run stop_run'],
  messaging: [55, 'MessagingApi', 'call_log make_call call_lines missed_calls missed_count dismiss_missed get_call list_conversations start_conversation conversation_changes conversation_changes_compact list_conversations_compact conversation_queue get_conversation assign list_messages send_message delete_message edit_message attachment_link set_call_outcome message_html react_to_message transcribe_message message_versions list_notes create_note delete_note peer_photo_link mark_read list_scheduled schedule cancel reschedule approve_scheduled reject_scheduled send_now set_status suggest_replies change_conversation_tags take approval_policy set_approval_policy suggestion_settings set_suggestion_settings project_queue search_messages list_tags create_tag delete_tag update_tag list_templates create_template delete_template update_template'],
  campaigns: [13, 'CampaignsApi', 'list_campaigns create_campaign delete_campaign get_campaign update_campaign pause_campaign preview_campaign list_recipients export_recipients campaign_report resume_campaign start_campaign stop_campaign'],
  channels: [38, 'ChannelsApi', 'list_accounts connect_account disconnect_account get_account update_account replace_credentials get_mailbox set_signature forbid_group allow_group account_history history_import rotate_hook_secret login_state enter_code enter_password link_by_phone start_qr resend_code pause_account get_pbx set_pbx_extensions unbind_proxy bind_proxy pool_proxy_of take_pool_proxy resume_account peer_writes peer_deletes peer_edits peer_reads list_templates mail_servers list_proxies add_proxy delete_proxy get_proxy update_proxy'],
  crm: [34, 'CrmApi', 'list_contacts create_contact get_contact update_contact list_duplicates erase_contact list_merges merge_contacts undo_merge reveal_contact crm_settings set_crm_settings list_deals create_deal delete_deal get_deal update_deal unlink_conversation link_conversation deal_history move_deal list_erasures get_erasure list_fields create_field delete_field update_field list_pipelines create_pipeline delete_pipeline get_pipeline update_pipeline pipeline_report replace_stages'],
  media: [6, 'MediaApi', 'upload_file delete_my_photo my_photo put_my_photo member_photos get_file'],
  moderation: [12, 'ModerationApi', 'check_text list_rule_sets create_rule_set delete_rule_set update_rule_set create_rule delete_rule get_rule replace_rule get_settings put_settings list_violations'],
  notifications: [26, 'NotificationsApi', 'list_notifications list_member_webhooks get_policy put_policy delete_member_webhook get_preferences put_preferences list_devices register_device unregister_device push_key unsubscribe subscribe mark_read delete_webhook get_webhook put_webhook rotate_secret try_webhook list_reminders create_reminder delete_reminder get_reminder update_reminder complete_reminder snooze_reminder'],
  routing: [14, 'RoutingApi', 'delete_autoreply list_autoreplies set_autoreply delete_policy list_policies set_policy presence set_my_presence get_schedule set_schedule set_exception delete_sla list_sla set_sla'],
  speech: [2, 'SpeechApi', 'get_settings put_settings'],
  webhooks: [12, 'WebhooksApi', 'get_client_certificate get_delivery retry_delivery list_endpoints create_endpoint delete_endpoint get_endpoint update_endpoint list_deliveries rotate_secret send_test event_types'],
  widgets: [7, 'WidgetsApi', 'list_widgets create_widget delete_widget get_widget update_widget check_widget_installation widget_snippet'],
  gateway: [1, 'GatewayApi', 'issue_ticket'],
};

// Method, path and request of the operations whose route is fixed outright, in the words of the
// operation table.
const FIXED: [className: string, name: string, route: string, request: string][] = [
    ['AuditApi', 'my_security_log', 'GET /v1/audit/mine', 'query `before_seq`, `limit`; optional'],
    ['AuditApi', 'project_log', 'GET /v1/projects/{project_id}/audit', 'query `actor_id`, `action`, `outcome`, `since`, `until`, `before_seq`, `limit`'],
    ['AuditApi', 'project_integrity', 'GET /v1/projects/{project_id}/audit/integrity', '-'],
    ['IdentityApi', 'device_login', 'POST /v1/auth/device/login', 'JSON body'],
    ['IdentityApi', 'device_refresh', 'POST /v1/auth/device/refresh', 'optional'],
    ['IdentityApi', 'resend', 'POST /v1/auth/email/resend', 'JSON body'],
    ['IdentityApi', 'verify_email', 'POST /v1/auth/email/verify', 'JSON body'],
    ['IdentityApi', 'login', 'POST /v1/auth/login', 'JSON body'],
    ['IdentityApi', 'logout', 'POST /v1/auth/logout', 'optional'],
    ['IdentityApi', 'logout_all', 'POST /v1/auth/logout-all', 'JSON body'],
    ['IdentityApi', 'factors', 'GET /v1/auth/mfa/factors', 'optional'],
    ['IdentityApi', 'passkey_options', 'POST /v1/auth/mfa/passkey/options', 'optional'],
    ['IdentityApi', 'passkey_register_options', 'POST /v1/auth/mfa/passkey/register/options', 'optional'],
    ['IdentityApi', 'passkey_register', 'POST /v1/auth/mfa/passkey/register/verify', 'JSON body'],
    ['IdentityApi', 'verify_passkey', 'POST /v1/auth/mfa/passkey/verify', 'JSON body'],
    ['IdentityApi', 'remove_passkey', 'DELETE /v1/auth/mfa/passkeys/{passkey_id}', '-'],
    ['IdentityApi', 'regenerate_recovery', 'POST /v1/auth/mfa/recovery/regenerate', 'optional'],
    ['IdentityApi', 'verify_recovery', 'POST /v1/auth/mfa/recovery/verify', 'JSON body'],
    ['IdentityApi', 'remove_totp', 'DELETE /v1/auth/mfa/totp', 'optional'],
    ['IdentityApi', 'totp_confirm', 'POST /v1/auth/mfa/totp/confirm', 'JSON body'],
    ['IdentityApi', 'totp_setup', 'POST /v1/auth/mfa/totp/setup', 'optional'],
    ['IdentityApi', 'verify_totp', 'POST /v1/auth/mfa/totp/verify', 'JSON body'],
    ['IdentityApi', 'passwordless_options', 'POST /v1/auth/passkey/login/options', 'optional'],
    ['IdentityApi', 'passwordless_login', 'POST /v1/auth/passkey/login/verify', 'JSON body'],
    ['IdentityApi', 'change_password', 'POST /v1/auth/password/change', 'JSON body'],
    ['IdentityApi', 'confirm_reset', 'POST /v1/auth/password/reset/confirm', 'JSON body'],
    ['IdentityApi', 'request_reset', 'POST /v1/auth/password/reset/request', 'JSON body'],
    ['IdentityApi', 'register', 'POST /v1/auth/register', 'JSON body'],
    ['IdentityApi', 'session_info', 'GET /v1/auth/session', 'optional'],
    ['IdentityApi', 'sessions', 'GET /v1/auth/sessions', 'optional'],
    ['IdentityApi', 'revoke_session', 'DELETE /v1/auth/sessions/{session_id}', '-'],
    ['IdentityApi', 'step_up_passkey_options', 'POST /v1/auth/step-up/passkey/options', 'optional'],
    ['IdentityApi', 'step_up_passkey', 'POST /v1/auth/step-up/passkey/verify', 'JSON body'],
    ['IdentityApi', 'step_up_totp', 'POST /v1/auth/step-up/totp', 'JSON body'],
    ['IdentityApi', 'access_token', 'POST /v1/auth/token', 'JSON body'],
    ['IdentityApi', 'exchange', 'POST /v1/embed/token', 'JSON body'],
    ['TenancyApi', 'my_invitations', 'GET /v1/invitations', 'optional'],
    ['TenancyApi', 'accept_invitation', 'POST /v1/invitations/{invitation_id}/accept', '-'],
    ['TenancyApi', 'decline_invitation', 'POST /v1/invitations/{invitation_id}/decline', '-'],
    ['TenancyApi', 'my_projects', 'GET /v1/projects', 'optional'],
    ['TenancyApi', 'create_project', 'POST /v1/projects', 'JSON body'],
    ['TenancyApi', 'get_project', 'GET /v1/projects/{project_id}', '-'],
    ['TenancyApi', 'update_project', 'PATCH /v1/projects/{project_id}', 'JSON body'],
    ['TenancyApi', 'leave_project', 'POST /v1/projects/{project_id}/leave', '-'],
    ['TenancyApi', 'list_members', 'GET /v1/projects/{project_id}/members', '-'],
    ['TenancyApi', 'member_profiles', 'GET /v1/projects/{project_id}/members/profiles', 'query `user_id`'],
    ['TenancyApi', 'list_permissions', 'GET /v1/projects/{project_id}/permissions', '-'],
    ['StaffbotApi', 'unlink', 'DELETE /v1/me/staff-bot', 'optional'],
    ['StaffbotApi', 'status', 'GET /v1/me/staff-bot', 'optional'],
    ['StaffbotApi', 'link', 'POST /v1/me/staff-bot/link', 'optional'],
    ['AutomationApi', 'publish_flow', 'POST /v1/projects/{project_id}/automation/flows/{flow_id}/publish', 'query `revision`'],
    ['MessagingApi', 'list_messages', 'GET /v1/projects/{project_id}/conversations/{conversation_id}/messages', 'query `before`, `before_id`, `after_seq`, `limit`'],
    ['MessagingApi', 'send_message', 'POST /v1/projects/{project_id}/conversations/{conversation_id}/messages', 'JSON body'],
    ['MessagingApi', 'delete_message', 'DELETE /v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}', 'query `operation_id`'],
    ['MessagingApi', 'edit_message', 'PATCH /v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}', 'JSON body'],
    ['MessagingApi', 'message_html', 'GET /v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}/html', 'answer as text, accept "text/html"'],
    ['MessagingApi', 'react_to_message', 'PUT /v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}/reaction', 'JSON body'],
    ['MessagingApi', 'mark_read', 'POST /v1/projects/{project_id}/conversations/{conversation_id}/read', 'JSON body'],
    ['CampaignsApi', 'export_recipients', 'GET /v1/projects/{project_id}/campaigns/{campaign_id}/recipients/export', 'answer as text, accept "text/csv"'],
    ['MediaApi', 'upload_file', 'POST /v1/projects/{project_id}/files', 'query `kind`, `name`, `file_id`; raw body, content type "application/octet-stream"'],
    ['MediaApi', 'delete_my_photo', 'DELETE /v1/projects/{project_id}/files/photos/me', '-'],
    ['MediaApi', 'my_photo', 'GET /v1/projects/{project_id}/files/photos/me', '-'],
    ['MediaApi', 'put_my_photo', 'PUT /v1/projects/{project_id}/files/photos/me', 'raw body, content type "application/octet-stream"'],
    ['MediaApi', 'member_photos', 'GET /v1/projects/{project_id}/files/photos/members', 'query `user_id`'],
    ['MediaApi', 'get_file', 'GET /v1/projects/{project_id}/files/{file_id}', '-'],
    ['GatewayApi', 'issue_ticket', 'POST /v1/realtime/tickets', 'optional'],
];

// Where each service's paths lie: whole paths, prefixes ending in "/", and project areas.
const P = '/v1/projects/{project_id}';
const AREAS: Record<string, { paths?: string[]; prefixes?: string[]; areas?: string[] }> = {
  audit: { paths: ['/v1/audit/mine'], areas: ['audit'] },
  identity: { prefixes: ['/v1/auth/'], paths: ['/v1/embed/token'] },
  tenancy: {
    paths: ['/v1/invitations', '/v1/partner-invitations', '/v1/partners', '/v1/projects', P],
    prefixes: ['/v1/invitations/', '/v1/partner-invitations/', '/v1/partners/'],
    areas: ['api-keys', 'archive', 'embed', 'invitations', 'leave', 'members', 'modules', 'partner', 'permissions',
      'roles', 'staff-access', 'teams'],
  },
  staffbot: { paths: ['/v1/me/staff-bot', '/v1/me/staff-bot/link'] },
  billing: { prefixes: ['/v1/partners/{partner_id}/'], areas: ['billing'] },
  aigateway: { areas: ['ai'] },
  analytics: { areas: ['analytics'] },
  automation: { areas: ['automation'] },
  messaging: { areas: ['calls', 'conversations', 'messaging', 'scheduled', 'search', 'tags', 'templates'] },
  campaigns: { areas: ['campaigns'] },
  channels: { areas: ['channels'] },
  crm: { areas: ['contacts', 'crm', 'deals', 'erasures', 'fields', 'pipelines'] },
  media: { areas: ['files'] },
  moderation: { areas: ['moderation'] },
  notifications: { areas: ['notifications', 'reminders'] },
  routing: { areas: ['routing'] },
  speech: { areas: ['speech'] },
  webhooks: { areas: ['webhooks'] },
  widgets: { areas: ['widgets'] },
  gateway: { paths: ['/v1/realtime/tickets'] },
};

const all = Object.values(SERVICES).flatMap((service) => service.operations as readonly OperationDef[]);
const count = (test: (operation: OperationDef) => boolean) => all.filter(test).length;
const hasPathParameter = (operation: OperationDef) => operation.path.includes('{');

function inAreas(service: string, path: string): boolean {
  const { paths = [], prefixes = [], areas = [] } = AREAS[service]!;
  return paths.includes(path)
    || prefixes.some((prefix) => path.startsWith(prefix))
    || areas.some((area) => path === `${P}/${area}` || path.startsWith(`${P}/${area}/`));
}

// The request column of the table, read back into a request description.
function expectedSpec(request: string): { spec: RequestSpec; optional: boolean } {
  const spec: { query?: string[]; body?: string; text?: string } = {};
  let optional = false;
  for (const part of request.split(';').map((text) => text.trim())) {
    if (part === '-') continue;
    else if (part === 'optional') optional = true;
    else if (part === 'JSON body') spec.body = 'application/json';
    else if (part.startsWith('query ')) spec.query = [...part.matchAll(/`(\w+)`/g)].map((match) => match[1]!);
    else if (part.startsWith('raw body')) spec.body = /"([^"]+)"/.exec(part)![1];
    else if (part.startsWith('answer as text')) spec.text = /"([^"]+)"/.exec(part)![1];
    else throw new Error(`unread request: ${part}`);
  }
  return { spec, optional };
}

describe('the operation table', () => {
  test('holds every operation of every service, by name, in order', () => {
    expect(Object.keys(SERVICES)).toEqual(Object.keys(NAMES));
    for (const [property, [size, className, names]] of Object.entries(NAMES)) {
      const service = SERVICES[property as keyof typeof SERVICES];
      expect(service.className, property).toBe(className);
      expect(service.operations.map((operation) => operation.name), property).toEqual(names.split(' '));
      expect(service.operations, property).toHaveLength(size);
    }
    expect(all).toHaveLength(361);
  });

  test('has the counts by method, body kind, answer kind, query and project', () => {
    expect({
      GET: count((o) => o.method === 'GET'),
      POST: count((o) => o.method === 'POST'),
      DELETE: count((o) => o.method === 'DELETE'),
      PUT: count((o) => o.method === 'PUT'),
      PATCH: count((o) => o.method === 'PATCH'),
    }).toEqual({ GET: 139, POST: 120, DELETE: 44, PUT: 35, PATCH: 23 });
    expect(count((o) => o.spec.body === 'application/json')).toBe(132);
    expect(count((o) => o.spec.body === 'application/octet-stream')).toBe(2);
    expect(count((o) => o.spec.body !== undefined)).toBe(134);
    expect(all.filter((o) => o.spec.text).map((o) => o.spec.text).sort()).toEqual(['text/csv', 'text/html']);
    expect(count((o) => (o.spec.query?.length ?? 0) > 0)).toBe(51);
    expect(count((o) => o.path.includes('{project_id}'))).toBe(308);
    expect(count((o) => !hasPathParameter(o) && !o.spec.body)).toBe(21);
    expect(count((o) => o.spec.headers !== undefined)).toBe(0);
    expect(count((o) => /\{[^}]*:/.test(o.path))).toBe(0);
  });

  test('orders each service by path, then by method name', () => {
    for (const [property, service] of Object.entries(SERVICES)) {
      const keys = service.operations.map((o) => [o.path, o.method] as const);
      const sorted = [...keys].sort(([a, m], [b, n]) => (a < b ? -1 : a > b ? 1 : m < n ? -1 : m > n ? 1 : 0));
      expect(keys, property).toEqual(sorted);
      expect(new Set(keys.map((key) => key.join(' '))).size, property).toBe(keys.length);
    }
  });

  test('keeps every path under its service\'s areas', () => {
    for (const [property, service] of Object.entries(SERVICES)) {
      for (const operation of service.operations) {
        expect(inAreas(property, operation.path), `${property}.${operation.name} ${operation.path}`).toBe(true);
      }
    }
    const billing = SERVICES.billing.operations.filter((o) => o.path.startsWith('/v1/partners/{partner_id}/'));
    expect(billing.map((o) => o.name)).toEqual(['allocate_child_quotas', 'partner_quotas']);
    expect(billing.every((o) => o.path.endsWith('/quotas'))).toBe(true);
  });

  test('gives the fixed operations exactly their method, path and request', () => {
    expect(FIXED).toHaveLength(66);
    for (const [className, name, route, request] of FIXED) {
      const service = Object.values(SERVICES).find((s) => s.className === className)!;
      const operation = (service.operations as readonly OperationDef[]).find((o) => o.name === name);
      const label = `${className}.${name}`;
      expect(operation, label).toBeDefined();
      expect(`${operation!.method} ${operation!.path}`, label).toBe(route);
      const { spec, optional } = expectedSpec(request);
      expect(operation!.spec, label).toEqual(spec);
      expect(!hasPathParameter(operation!) && !operation!.spec.body, label).toBe(optional);
    }
  });

  test('lists its own choices only for operations that exist and are not fixed', () => {
    const fixed = new Set(FIXED.map(([className, name]) => {
      const property = Object.entries(SERVICES).find(([, s]) => s.className === className)![0];
      return `${property}.${name}`;
    }));
    for (const key of Object.keys(CHOSEN)) {
      const [property, name] = key.split('.') as [keyof typeof SERVICES, string];
      expect(SERVICES[property]?.operations.some((o) => o.name === name), key).toBe(true);
      expect(fixed.has(key), key).toBe(false);
    }
  });
});
