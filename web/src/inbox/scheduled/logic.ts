// Scheduled messages, WhatsApp templates and approvals: the rules, without React.

import { zoneOffset } from '../../core/i18n';
import type { IconName } from '../../kit';
import type { ScheduledKey } from './messages';

export const SCHEDULE_MIN_MS = 30_000;
export const SCHEDULE_MAX_MS = 31_622_400_000;
export const SCHEDULE_MAX_TEXT = 4096;
export const DUE_SOON_MS = 3_600_000;

export type ScheduledState = 'scheduled' | 'awaiting_approval' | 'sent' | 'failed' | 'cancelled' | 'expired' | 'rejected';

export interface ScheduledRecord {
  id: string;
  conversation_id: string;
  state: ScheduledState;
  send_at: string;
  text?: string | null;
  template?: { name?: string; [field: string]: unknown } | null;
  email?: { subject?: string | null; cc?: { address: string; name?: string | null }[] } | null;
  author_id?: string | null;
  author_kind?: string | null;
  origin?: { source?: string; label?: string | null; api_key_id?: string | null; ai_generated?: boolean; [field: string]: unknown } | null;
  reason?: string | null;
  expires_at?: string | null;
  decided_by?: string | null;
  decided_at?: string | null;
}

type Say = (key: ScheduledKey, values?: Record<string, string | number>) => string;

// Time: the member's wall clock in their zone, and the instant it names.

const MINUTE = 60_000;

/** The zone's offset from UTC at an instant, in minutes (from the formatters' own `zoneOffset`). */
export function offsetMinutes(timeZone: string, at: number): number {
  const match = /^GMT([+-])(\d+)(?::(\d{2}))?$/.exec(zoneOffset(timeZone, at));
  if (!match) return 0;
  const size = Number(match[2]) * 60 + Number(match[3] ?? 0);
  return match[1] === '-' ? -size : size;
}

/** "+05:30" for an offset of 330 minutes. */
export function isoOffset(minutes: number): string {
  const size = Math.abs(minutes);
  return `${minutes < 0 ? '-' : '+'}${String(Math.floor(size / 60)).padStart(2, '0')}:${String(size % 60).padStart(2, '0')}`;
}

const WALL = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

/** The instant a wall-clock time "YYYY-MM-DDTHH:mm" names in the zone; null when it is no such time. */
export function instantOf(local: string, timeZone: string): number | null {
  const m = WALL.exec(local);
  if (!m) return null;
  const asUtc = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]));
  if (Number.isNaN(asUtc)) return null;
  // The offset at the guess, then at the instant it gives (the two differ only near a change).
  let at = asUtc - offsetMinutes(timeZone, asUtc) * MINUTE;
  at = asUtc - offsetMinutes(timeZone, at) * MINUTE;
  return at;
}

/** The wall-clock time "YYYY-MM-DDTHH:mm" of an instant in the zone. */
export function localOf(at: number, timeZone: string): string {
  return new Date(at + offsetMinutes(timeZone, at) * MINUTE).toISOString().slice(0, 16);
}

/** ISO 8601 with zero seconds and the zone's offset: "2026-03-01T11:05:00+05:30". */
export function sendAtOf(local: string, timeZone: string): string | null {
  const at = instantOf(local, timeZone);
  return at === null ? null : `${localOf(at, timeZone)}:00${isoOffset(offsetMinutes(timeZone, at))}`;
}

/** Whether two instants fall on the same day in the zone. */
export function sameDay(a: number, b: number, timeZone: string): boolean {
  return localOf(a, timeZone).slice(0, 10) === localOf(b, timeZone).slice(0, 10);
}

/** Now plus an hour, seconds dropped, rounded up to five minutes. */
export function defaultSendAt(now: number): number {
  const minute = Math.floor((now + 60 * MINUTE) / MINUTE) * MINUTE;
  return Math.ceil(minute / (5 * MINUTE)) * 5 * MINUTE;
}

export type ScheduleProblem = 'time.required' | 'time.range' | 'text.required' | 'text.long';

export function checkSchedule(at: number | null, text: string, now: number): { time?: ScheduleProblem; text?: ScheduleProblem } {
  const problems: { time?: ScheduleProblem; text?: ScheduleProblem } = {};
  if (at === null) problems.time = 'time.required';
  else if (at - now < SCHEDULE_MIN_MS || at - now > SCHEDULE_MAX_MS) problems.time = 'time.range';
  if (text.trim() === '') problems.text = 'text.required';
  else if ([...text].length > SCHEDULE_MAX_TEXT) problems.text = 'text.long';
  return problems;
}

/** How many failed messages the client panel lists. */
export const PANEL_FAILED = 3;

/** Records by their sending time, soonest first: instants are compared, since offsets may differ. */
export function soonestFirst(records: readonly ScheduledRecord[]): ScheduledRecord[] {
  return [...records].sort((a, b) => Date.parse(a.send_at) - Date.parse(b.send_at) || a.id.localeCompare(b.id));
}

/** The earliest of some ISO times, as given; undefined for none. */
export function earliestTime(times: readonly (string | null | undefined)[]): string | undefined {
  let best: string | undefined;
  for (const time of times) if (time && (best === undefined || Date.parse(time) < Date.parse(best))) best = time;
  return best;
}

/** The conversation's last failed messages, newest first. */
export function latestFailed(records: readonly ScheduledRecord[], count = PANEL_FAILED): ScheduledRecord[] {
  return soonestFirst(records.filter((r) => r.state === 'failed')).reverse().slice(0, count);
}

const REASONS = ['blocked', 'channel_unavailable', 'reply_window_closed', 'no_access', 'invalid', 'conversation_taken_over', 'conversation_answered'];

export function scheduledReason(say: Say, reason: string | null | undefined): string {
  return say(`reason.${REASONS.includes(reason ?? '') ? reason! : 'other'}` as ScheduledKey);
}

// WhatsApp templates.

export interface TemplateButton {
  index: number;
  type?: string;
  text?: string;
  send_as?: string | null;
  url?: string | null;
  example?: string | null;
}

export interface WaTemplate {
  name: string;
  language: string;
  category?: string;
  parameter_format?: string;
  parameters?: string[];
  examples?: Record<string, string>;
  header?: { format?: string; text?: string | null; parameters?: string[]; example?: string | null } | null;
  body?: string | null;
  footer?: string | null;
  buttons?: TemplateButton[];
  unsupported?: string[];
}

export interface TemplateForm {
  values: Record<string, string>;
  headerText: string;
  source: 'file' | 'link';
  link: string;
  fileName: string;
  buttons: Record<number, string>;
}

export interface TemplateUpload {
  state: 'uploading' | 'checking' | 'ready' | 'error';
  fileId: string;
  mime: string;
}

export const emptyTemplateForm = (): TemplateForm => ({ values: {}, headerText: '', source: 'file', link: '', fileName: '', buttons: {} });

export const HEADER_MIMES: Record<'image' | 'video' | 'document', readonly string[] | null> = {
  image: ['image/jpeg', 'image/png'],
  video: ['video/mp4', 'video/3gpp'],
  document: null,
};

export const TEMPLATE_PARAM_MAX = 1024;
export const TEMPLATE_BUTTON_MAX = 2000;
export const DOCUMENT_NAME_MAX = 240;
export const CODE_MAX = 15;

/** Each "{{ name }}" with a value filled in; the others stay. */
export function fillTemplate(text: string, values: Readonly<Record<string, string>>): string {
  return text.replace(/\{\{\s*([^{}]+?)\s*\}\}/g, (whole, name: string) => (values[name] ? values[name]! : whole));
}

export function headerFormat(template: WaTemplate): string | null {
  return template.header?.format ? template.header.format.toLowerCase() : null;
}

export function fileHeaderOf(template: WaTemplate): 'image' | 'video' | 'document' | null {
  const format = headerFormat(template);
  return format === 'image' || format === 'video' || format === 'document' ? format : null;
}

export function headerParamOf(template: WaTemplate): string | null {
  return headerFormat(template) === 'text' ? template.header?.parameters?.[0] ?? null : null;
}

export function fillButtonsOf(template: WaTemplate): TemplateButton[] {
  return (template.buttons ?? []).filter((b) => b.send_as === 'url' || b.send_as === 'copy_code');
}

const positional = (template: WaTemplate) => template.parameter_format !== 'named';

/** "{{1}}" for a positional template's parameter, the name for a named one. */
export function paramLabel(template: WaTemplate, name: string): string {
  return positional(template) ? `{{${name}}}` : name;
}

/** An https address without user information: "https://", a host, then optionally a path. */
export function httpsLink(text: string): boolean {
  return /^https:\/\/[^\s/?#@\\]+(?:[/?#]\S*)?$/.test(text.trim());
}

const CODE = /^[A-Za-z0-9]{1,15}$/;

export type TemplateProblem =
  | 'param.required' | 'param.long' | 'file.required' | 'link.bad' | 'file.wait' | 'file.failed' | 'file.type'
  | 'button.required' | 'button.code' | 'button.long';

/** Problems by field: "param:<name>", "header", "file", "button:<index>". */
export function checkTemplate(template: WaTemplate, form: TemplateForm, upload: TemplateUpload | null): Record<string, TemplateProblem> {
  const problems: Record<string, TemplateProblem> = {};
  const param = (field: string, value: string) => {
    if (value.trim() === '') problems[field] = 'param.required';
    else if ([...value].length > TEMPLATE_PARAM_MAX) problems[field] = 'param.long';
  };
  for (const name of template.parameters ?? []) param(`param:${name}`, form.values[name] ?? '');
  if (headerParamOf(template) !== null) param('header', form.headerText);
  const file = fileHeaderOf(template);
  if (file) {
    if (form.source === 'link') {
      if (form.link.trim() === '') problems.file = 'file.required';
      else if (!httpsLink(form.link)) problems.file = 'link.bad';
    } else if (!upload) problems.file = 'file.required';
    else if (upload.state === 'uploading' || upload.state === 'checking') problems.file = 'file.wait';
    else if (upload.state === 'error') problems.file = 'file.failed';
    else if (HEADER_MIMES[file] && !HEADER_MIMES[file]!.includes(upload.mime)) problems.file = 'file.type';
  }
  for (const button of fillButtonsOf(template)) {
    const value = form.buttons[button.index] ?? '';
    const field = `button:${button.index}`;
    if (value.trim() === '') problems[field] = 'button.required';
    else if (button.send_as === 'copy_code' && !CODE.test(value.trim())) problems[field] = 'button.code';
    else if ([...value].length > TEMPLATE_BUTTON_MAX) problems[field] = 'button.long';
  }
  return problems;
}

/** The template as `sendMessage` sends it. */
export function buildTemplate(template: WaTemplate, form: TemplateForm, upload: TemplateUpload | null): Record<string, unknown> {
  const named = !positional(template);
  const built: Record<string, unknown> = {
    name: template.name,
    language: template.language,
    parameters: (template.parameters ?? []).map((name) => (named ? { name, text: (form.values[name] ?? '').trim() } : { text: (form.values[name] ?? '').trim() })),
  };
  const headerParam = headerParamOf(template);
  const file = fileHeaderOf(template);
  if (headerParam !== null) {
    built.header = { type: 'text', parameters: [named ? { name: headerParam, text: form.headerText.trim() } : { text: form.headerText.trim() }] };
  } else if (file) {
    const fileName = file === 'document' && form.fileName.trim() !== '' ? { file_name: form.fileName.trim() } : {};
    built.header = form.source === 'link'
      ? { type: file, link: form.link.trim(), ...fileName }
      : { type: file, attachment_id: upload?.fileId ?? null, ...fileName };
  }
  const buttons = fillButtonsOf(template).map((b) => (b.send_as === 'copy_code'
    ? { index: b.index, type: 'copy_code', code: (form.buttons[b.index] ?? '').trim() }
    : { index: b.index, type: 'url', text: (form.buttons[b.index] ?? '').trim() }));
  if (buttons.length > 0) built.buttons = buttons;
  return built;
}

/** The first template without unsupported parts, else the first. */
export function defaultTemplate(templates: readonly WaTemplate[]): WaTemplate | null {
  return templates.find((t) => (t.unsupported ?? []).length === 0) ?? templates[0] ?? null;
}

// Approvals.

export interface SourceText {
  text: string;
  icon: IconName;
}

/** Who a held message comes from, with its icon. */
export function approvalSource(say: Say, record: Pick<ScheduledRecord, 'origin' | 'author_kind' | 'author_id'>, keyName: (id: string) => string | null): SourceText {
  const origin = record.origin;
  const integration = record.author_kind === 'integration';
  const keyOf = (id: string | null | undefined) => (id ? keyName(id) : null);
  switch (origin?.source) {
    case 'flow': {
      const base = origin.label ? say('source.flowNamed', { name: origin.label }) : say('source.flow');
      return { text: origin.ai_generated ? `${base} · ${say('source.ai')}` : base, icon: 'settings' };
    }
    case 'autoreply':
      return { text: say('source.autoreply'), icon: 'clock' };
    case 'api': {
      const name = keyOf(origin.api_key_id ?? (integration ? record.author_id : null));
      return { text: name ? say('source.apiNamed', { name }) : say('source.api'), icon: 'lock' };
    }
    case 'scheduled': {
      const name = keyOf(origin.api_key_id ?? (integration ? record.author_id : null));
      if (name) return { text: say('source.scheduledNamed', { name }), icon: 'calendar' };
      if (origin.api_key_id || integration) return { text: say('source.scheduledKey'), icon: 'calendar' };
      return { text: say('source.automation'), icon: 'calendar' };
    }
    default:
      if (!origin && integration) {
        const name = keyOf(record.author_id);
        return { text: name ? say('source.apiNamed', { name }) : say('source.api'), icon: 'lock' };
      }
      return { text: say('source.automation'), icon: 'settings' };
  }
}

/** The text a row shows: the message's text, else its template, else a dash. */
export function shownText(say: Say, record: Pick<ScheduledRecord, 'text' | 'template'>): string {
  if (record.text) return record.text;
  if (record.template?.name) return say('templateNamed', { name: record.template.name });
  return '—';
}

export interface Deadline {
  text: string;
  soon: boolean;
  over: boolean;
}

/**
 * A held message's deadline, emphasised when less than an hour is left; null without one. Rows and
 * strips read "decide by …"; the project page's "Decide by" column, whose heading says it already,
 * reads "today, …" or the day and time.
 */
export function deadlineOf(say: Say, expiresAt: string | null | undefined, now: number, when: (at: number) => { today: boolean; time: string; full: string },
  column = false): Deadline | null {
  if (!expiresAt) return null;
  const at = Date.parse(expiresAt);
  if (Number.isNaN(at)) return null;
  if (at <= now) return { text: say('deadline.over'), soon: true, over: true };
  const shown = when(at);
  const text = column
    ? (shown.today ? say('deadline.columnToday', { time: shown.time }) : shown.full)
    : (shown.today ? say('deadline.today', { time: shown.time }) : say('deadline.day', { when: shown.full }));
  return { text, soon: at - now < DUE_SOON_MS, over: false };
}

/** What became of a decided held message. */
export function decisionText(say: Say, record: ScheduledRecord, name: (id: string) => string, when: (at: string) => string): string {
  const by = record.decided_by ? name(record.decided_by) : '';
  switch (record.state) {
    case 'rejected':
      return `${say('decision.reason', { reason: record.reason ?? '—' })}\n${say('decision.by', { name: by || '—' })}`;
    case 'expired':
      return say('decision.expired', { when: when(record.expires_at ?? record.send_at) });
    case 'sent':
      return by ? say('decision.approved', { name: by }) : say('decision.sent');
    case 'failed':
      return say('decision.failed', { reason: scheduledReason(say, record.reason) });
    case 'cancelled':
      return say(record.reason === 'member_replied' ? 'decision.memberReplied' : record.reason === 'run_finished' ? 'decision.runFinished' : 'decision.cancelled');
    default:
      return '';
  }
}

export const CC_MAX = 10;
export const SUBJECT_MAX = 1000;
export const REASON_MAX = 500;
const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const splitCc = (text: string) => text.split(/[,;\s]+/).filter((a) => a !== '');

export interface ApprovalEdit {
  text: string;
  subject: string;
  cc: string;
}

/** The approval body with only what changed, or the problems of the edit. */
export function approvalBody(record: ScheduledRecord, edit: ApprovalEdit)
  : { body: Record<string, unknown> } | { problems: { text?: ScheduledKey; subject?: ScheduledKey; cc?: { key: ScheduledKey; address?: string } } } {
  const problems: { text?: ScheduledKey; subject?: ScheduledKey; cc?: { key: ScheduledKey; address?: string } } = {};
  const body: Record<string, unknown> = {};
  if (!record.template) {
    const text = edit.text.trim();
    if (text === '') problems.text = 'approve.textRequired';
    else if (text !== (record.text ?? '').trim()) body.text = text;
  }
  if (record.email) {
    const email: Record<string, unknown> = {};
    const subject = edit.subject.replace(/\s+/g, ' ').trim();
    if ([...subject].length > SUBJECT_MAX) problems.subject = 'approve.subjectLong';
    else if (subject !== '' && subject !== (record.email.subject ?? '')) email.subject = subject;
    const cc = splitCc(edit.cc);
    const wrong = cc.find((a) => !ADDRESS.test(a));
    if (wrong) problems.cc = { key: 'approve.ccBad', address: wrong };
    else if (cc.length > CC_MAX) problems.cc = { key: 'approve.ccMany' };
    else {
      const before = (record.email.cc ?? []).map((c) => c.address.toLowerCase());
      const after = cc.map((a) => a.toLowerCase());
      if (before.length !== after.length || before.some((a, i) => a !== after[i])) email.cc = cc;
    }
    if (Object.keys(email).length > 0) body.email = email;
  }
  return Object.keys(problems).length > 0 ? { problems } : { body };
}

// The people on the "now" page.

export type PresenceStatus = 'online' | 'away' | 'offline';

export interface PersonLoad {
  manager_id: string;
  presence?: string;
  open?: number;
  waiting?: number;
  appeals?: number;
  messages_in?: number;
  messages_out?: number;
  sla_breaches?: number;
  violations?: number;
}

export interface Person {
  id: string;
  name: string;
  email: string | null;
  teamIds: string[];
  status: PresenceStatus;
  since: string | null;
  me: boolean;
  load: PersonLoad | null;
}

export type PersonColumn = 'member' | 'state' | 'open' | 'waiting' | 'appeals' | 'messages' | 'sla' | 'violations';

const STATE_ORDER: Record<PresenceStatus, number> = { online: 0, away: 1, offline: 2 };

/** What a column sorts by: the state's place (10,000 apart) less the waiting count, names, or numbers. */
export function personSortValue(person: Person, column: PersonColumn): number | string {
  const load = person.load;
  switch (column) {
    case 'member':
      return person.name.toLocaleLowerCase();
    case 'state':
      return STATE_ORDER[person.status] * 10_000 - (load?.waiting ?? 0);
    case 'open':
      return load?.open ?? 0;
    case 'waiting':
      return load?.waiting ?? 0;
    case 'appeals':
      return load?.appeals ?? 0;
    case 'messages':
      return (load?.messages_in ?? 0) + (load?.messages_out ?? 0);
    case 'sla':
      return load?.sla_breaches ?? 0;
    case 'violations':
      return load?.violations ?? 0;
  }
}

export function sortPeople(people: readonly Person[], column: PersonColumn, ascending: boolean): Person[] {
  const sign = ascending ? 1 : -1;
  return [...people].sort((a, b) => {
    const x = personSortValue(a, column);
    const y = personSortValue(b, column);
    const order = typeof x === 'string' ? x.localeCompare(String(y)) : x - (y as number);
    return sign * order || a.name.localeCompare(b.name);
  });
}

const asStatus = (value: unknown): PresenceStatus | null => (value === 'online' || value === 'away' || value === 'offline' ? value : null);

export interface PeopleInput {
  members: readonly { user_id: string; name?: string | null; email?: string | null; team_ids?: string[]; kind?: string }[];
  presence: readonly { user_id: string; status?: string; since?: string | null }[] | null;
  managers: readonly PersonLoad[] | null;
  me: string | null;
  label(id: string): string;
}

/** Members (not managed ones) when presence may be seen, plus everyone in presence and the board. */
export function peopleNow(input: PeopleInput): Person[] {
  const ids = new Set<string>();
  if (input.presence) for (const m of input.members) if (m.kind !== 'managed') ids.add(m.user_id);
  for (const p of input.presence ?? []) ids.add(p.user_id);
  for (const l of input.managers ?? []) ids.add(l.manager_id);
  return [...ids].map((id) => {
    const member = input.members.find((m) => m.user_id === id);
    const present = input.presence?.find((p) => p.user_id === id);
    const load = input.managers?.find((l) => l.manager_id === id) ?? null;
    const named = !!member?.name;
    return {
      id,
      name: input.label(id),
      email: named ? member?.email ?? null : null,
      teamIds: member?.team_ids ?? [],
      status: asStatus(present?.status) ?? asStatus(load?.presence) ?? 'offline',
      since: present?.since ?? null,
      me: id === input.me,
      load,
    };
  });
}

/**
 * The schedule dialog's idempotency key: the same across answers that were lost (the repeat must
 * find the first attempt), a fresh one after a refusal, since a server that replays keyed answers
 * would otherwise answer the corrected text with the old refusal or as a reused key.
 */
export class ScheduleKey {
  private current: string;

  constructor(private readonly newId: () => string, private readonly lost: (error: unknown) => boolean) {
    this.current = newId();
  }

  get id(): string {
    return this.current;
  }

  failed(error: unknown): void {
    if (!this.lost(error)) this.current = this.newId();
  }
}
