// Who a message is from, as its origin tag, its author line and its quote say it: pure functions
// over the texts and the row's names, and the hooks that give them the page's texts.

import type { Message } from '../data/types';
import { useMessageText, type MessageText } from './messages';

/** Who is who in a row: the current user, members' labels from the directory, the conversation's title. */
export interface Names {
  me: string | null;
  /** A member's label; null for an unknown member. */
  member(id: string): string | null;
  /** The conversation's title. */
  title: string | null;
}

const SOURCES = ['manual', 'scheduled', 'flow', 'autoreply', 'api', 'staffbot', 'device', 'campaign'] as const;
type Source = (typeof SOURCES)[number];

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

export function originSource(m: Pick<Message, 'direction' | 'origin'>): Source | null {
  const source = m.direction === 'out' ? m.origin?.source : undefined;
  return (SOURCES as readonly unknown[]).includes(source) ? source as Source : null;
}

/** The current member is "you" when the member list does not know them. */
function named(t: MessageText, names: Names, id: string | null): string | null {
  if (!id) return null;
  return names.member(id) ?? (id === names.me ? t.t('origin.you') : null);
}

/** What an origin tag says and where it leads. */
export interface OriginLabel {
  text: string;
  link?: 'flow' | 'campaign';
  ai: boolean;
  approval: string[];
}

export function originTag(t: MessageText, m: Message, names: Names, email: boolean): OriginLabel | null {
  const source = originSource(m);
  if (!source) return null;
  const o = m.origin!;
  const member = named(t, names, text(o.member_id) ?? m.author_id);
  const label = text(o.label);
  let line: string;
  let link: OriginLabel['link'];
  switch (source) {
    case 'manual':
      line = member ? t.t('origin.manualBy', { name: member }) : t.t('origin.manual');
      break;
    case 'scheduled':
      if (text(o.api_key_id) && !text(o.member_id)) line = label ? t.t('origin.scheduledKeyNamed', { name: label }) : t.t('origin.scheduledKey');
      else line = member ? t.t('origin.scheduledBy', { name: member }) : t.t('origin.scheduled');
      break;
    case 'flow':
      line = label ? t.t('origin.flowNamed', { name: label }) : t.t('origin.flow');
      if (text(o.flow_id)) link = 'flow';
      break;
    case 'autoreply': {
      const scope = label === 'account' || label === 'team' || label === 'project' ? label : null;
      line = scope ? `${t.t('origin.autoreply')} · ${t.t(`origin.scope.${scope}`)}` : t.t('origin.autoreply');
      break;
    }
    case 'api': {
      const onBehalf = named(t, names, text(o.member_id));
      line = onBehalf ? t.t('origin.apiFor', { name: onBehalf }) : label ? t.t('origin.apiNamed', { name: label }) : t.t('origin.api');
      break;
    }
    case 'staffbot':
      line = member ? t.t('origin.staffbotBy', { name: member }) : t.t('origin.staffbot');
      break;
    case 'device':
      line = t.t(email ? 'origin.mailApp' : 'origin.phone');
      break;
    case 'campaign':
      line = label ? t.t('origin.campaignNamed', { name: label }) : t.t('origin.campaign');
      if (text(o.campaign_id)) link = 'campaign';
      break;
  }
  const approval: string[] = [];
  const approver = named(t, names, text(o.approved_by));
  if (approver) approval.push(t.t('origin.approved', { name: approver }));
  if (o.edited_on_approval === true) approval.push(t.t('origin.editedOnApproval'));
  return { text: line, ...(link ? { link } : {}), ai: o.ai_generated === true, approval };
}

/** The author line of an outgoing bubble without a known origin; empty when there is none. */
export function authorLine(t: MessageText, m: Message, names: Names): string {
  if (m.direction !== 'out' || m.kind === 'call' || originSource(m)) return '';
  if (m.author_kind === 'member') return m.author_id && m.author_id !== names.me ? names.member(m.author_id) ?? '' : '';
  if (m.author_kind === 'account') return t.t('author.phone');
  if (m.author_kind === 'automation') return t.t('author.automation');
  if (m.author_kind === 'integration') return t.t('author.integration');
  return '';
}

export interface QuoteParts {
  author: string;
  text: string;
}

export function quoteParts(t: MessageText, quoted: Message, names: Names): QuoteParts {
  let author: string;
  if (quoted.direction === 'in') {
    author = names.title || t.t('author.client');
  } else {
    const o = quoted.origin ?? {};
    const label = text(o.label);
    const source = originSource(quoted);
    if (source === 'flow') author = label ? t.t('origin.flowNamed', { name: label }) : t.t('origin.flow');
    else if (source === 'autoreply') author = t.t('origin.autoreply');
    else if (source === 'device') author = t.t('author.phone');
    else if (source === 'api' && !text(o.member_id)) author = t.t('origin.api');
    else if (source === 'campaign') author = label ? t.t('origin.campaignNamed', { name: label }) : t.t('origin.campaign');
    else {
      const id = text(o.member_id) ?? (quoted.author_kind === 'member' ? quoted.author_id : null);
      if (id) author = id === names.me ? t.t('author.you') : names.member(id) ?? t.t('author.you');
      else if (quoted.author_kind === 'account') author = t.t('author.phone');
      else if (quoted.author_kind === 'automation') author = t.t('author.automation');
      else if (quoted.author_kind === 'integration') author = t.t('author.integration');
      else author = t.t('author.you');
    }
  }
  const template = quoted.template && typeof quoted.template === 'object' ? text((quoted.template as Record<string, unknown>).name) : null;
  const body = quoted.deleted && quoted.text === null ? t.t('quote.deleted')
    : quoted.text ? quoted.text.replace(/\s+/g, ' ').trim()
      : template ? t.t('quote.template', { name: template })
        : quoted.transcript ? quoted.transcript
          : kindName(t, quoted.kind);
  return { author, text: body };
}

export function kindName(t: MessageText, kind: string): string {
  const known = ['photo', 'sticker', 'video', 'video_note', 'voice', 'audio', 'document', 'recording', 'location', 'contact', 'call'] as const;
  return (known as readonly string[]).includes(kind) ? t.t(`kind.${kind as (typeof known)[number]}`) : t.t('kind.document');
}

/** The origin tag of an outgoing message with a known origin source; null for others. */
export function useOriginLabel(m: Message, names: Names, email: boolean): OriginLabel | null {
  return originTag(useMessageText(), m, names, email);
}

/** The author line of a bubble; empty when it has none. */
export function useAuthorLabel(m: Message, names: Names): string {
  return authorLine(useMessageText(), m, names);
}

/** The quoted message's author and text; null without a quoted message. */
export function useQuoteParts(quoted: Message, names: Names): QuoteParts;
export function useQuoteParts(quoted: Message | null, names: Names): QuoteParts | null;
export function useQuoteParts(quoted: Message | null, names: Names): QuoteParts | null {
  const t = useMessageText();
  return quoted ? quoteParts(t, quoted, names) : null;
}
