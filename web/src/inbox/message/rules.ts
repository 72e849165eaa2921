// How a message row reads: its links, delivery state, actions, origin, quote and media geometry.

import type { Caps } from '../composer/caps';
import type { Message } from '../data/types';
import type { MessageKey } from './messages';

export interface TextPart {
  text: string;
  href?: string;
}

const LINK = /https?:\/\/[^\s<>"]+/giu;
const TRAILING = /[.,:;'")\]!?]+$/u;

/** The text with http(s) links cut out; a link never ends in punctuation. */
export function linkParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let at = 0;
  for (const match of text.matchAll(LINK)) {
    const link = match[0].replace(TRAILING, '');
    if (link.length <= 'https://'.length && /^https?:\/\/$/i.test(link)) continue;
    if (match.index! > at) parts.push({ text: text.slice(at, match.index) });
    parts.push({ text: link, href: link });
    at = match.index! + link.length;
  }
  if (at < text.length) parts.push({ text: text.slice(at) });
  return parts;
}

/** Only http and https addresses are ever handed to the opener. */
export function isWebLink(url: unknown): url is string {
  return typeof url === 'string' && /^https?:\/\/[^\s]+$/i.test(url.trim());
}

export interface RowContext {
  me: string | null;
  caps: Caps | null;
  peerReadAt: string | null | undefined;
  email: boolean;
  canSend: boolean;
  canEdit: boolean;
  canDelete: boolean;
}

export type StatusLine = { key: MessageKey; hint?: MessageKey; reason?: string | null; retry?: boolean } | null;

/** The delivery state of an outgoing message. */
export function statusOf(m: Message, ctx: Pick<RowContext, 'caps' | 'peerReadAt' | 'email'>): StatusLine {
  switch (m.status) {
    case 'queued':
      return { key: 'status.queued' };
    case 'held':
      return { key: 'status.held', hint: 'status.heldHint' };
    case 'failed': {
      const mail = ['mailbox_not_found', 'mailbox_full', 'other'].includes(m.error_code ?? '');
      if (ctx.email && mail) return { key: 'status.notDelivered' };
      const plain = !ctx.email && m.kind === 'text' && !!m.text && m.attachments.length === 0;
      return { key: 'status.failed', reason: m.error_code, ...(plain ? { retry: true } : {}) };
    }
    case 'sent':
    case 'delivered':
    case 'read': {
      const peerRead = !m.history && ctx.caps?.peerRead !== false && !!ctx.peerReadAt && Date.parse(ctx.peerReadAt) >= Date.parse(m.sent_at);
      if (m.status === 'read' || peerRead) return { key: 'status.read' };
      return { key: m.status === 'delivered' ? 'status.delivered' : 'status.sent' };
    }
    default:
      return null;
  }
}

export interface Actions {
  edit: boolean;
  delete: boolean;
  react: boolean;
  reply: boolean;
  copy: boolean;
}

const isMine = (m: Message, me: string | null) => m.direction === 'out' && m.author_kind === 'member' && !!me && m.author_id === me;

export function actionsOf(m: Message, ctx: RowContext): Actions {
  const mine = isMine(m, ctx.me);
  const live = !m.deleted && m.status !== 'failed';
  const autoMail = m.email?.auto === true;
  return {
    edit: mine && live && ctx.canEdit && ctx.caps?.edit !== false && !!m.text && m.kind !== 'template',
    delete: mine && live && ctx.canDelete && ctx.caps?.delete !== false,
    react: live && ctx.canSend && ctx.caps?.reactions !== false,
    reply: !m.deleted && ctx.canSend && (ctx.email || ctx.caps?.reply !== false)
      && (m.direction === 'in' || ['sent', 'delivered', 'read'].includes(m.status)) && !autoMail,
    copy: !!m.text && !(m.deleted && m.text === null),
  };
}

/** A photo's frame: width over height (4 over 3 unknown), held between 0.6 and 1.9. */
export function frameRatio(width: unknown, height: unknown): number {
  const ratio = typeof width === 'number' && typeof height === 'number' && width > 0 && height > 0 ? width / height : 4 / 3;
  return Math.min(1.9, Math.max(0.6, ratio));
}

export const WAVE_BARS = 34;

/** At most 34 bars, each the largest amplitude of its slice, as fractions at least 0.12 high. */
export function waveformBars(values: readonly number[]): number[] {
  if (values.length === 0) return [];
  const count = Math.min(WAVE_BARS, values.length);
  const peak = Math.max(...values.map((v) => Math.abs(v)), 0) || 1;
  const bars: number[] = [];
  for (let i = 0; i < count; i += 1) {
    const slice = values.slice(Math.floor((i * values.length) / count), Math.floor(((i + 1) * values.length) / count));
    const top = Math.max(...slice.map((v) => Math.abs(v)));
    bars.push(Math.max(0.12, top / peak));
  }
  return bars;
}

export interface FormField {
  key: string;
  label: string;
  value: string;
}

export function formFieldsOf(form: Record<string, unknown> | null): FormField[] {
  const fields = form && Array.isArray(form.fields) ? form.fields as Record<string, unknown>[] : [];
  return fields.filter((f) => f && typeof f === 'object').map((f) => ({
    key: String(f.key ?? ''), label: typeof f.label === 'string' && f.label !== '' ? f.label : String(f.key ?? ''), value: String(f.value ?? ''),
  }));
}

/** A form submission: its text is empty, or just its fields one per line. */
export function isFormSubmission(m: Pick<Message, 'text' | 'form'>): boolean {
  if (!m.form) return false;
  const text = (m.text ?? '').trim();
  if (text === '') return true;
  const raw = Array.isArray(m.form.fields) ? m.form.fields as Record<string, unknown>[] : [];
  return text === raw.map((f) => `${String(f.label ?? '')}: ${String(f.value ?? '').trim()}`).join('\n');
}

/** A website form conversation: a widget's (or unknown) account, the whole history loaded, every incoming
 *  message outside imported history a form submission, at least one. */
export function isWebsiteForm(channel: string | null, allLoaded: boolean, messages: readonly Message[]): boolean {
  if ((channel !== null && channel !== 'web_widget') || !allLoaded) return false;
  const incoming = messages.filter((m) => m.direction === 'in' && !m.history);
  return incoming.length > 0 && incoming.every(isFormSubmission);
}

/** A message deleted with nothing left to show says only that. */
export const onlyDeleted = (m: Message) => m.deleted && m.text === null && m.attachments.length === 0;

export type AttachmentState = 'ready' | 'pending' | 'failed' | 'expired';

export function attachmentState(state: unknown): AttachmentState {
  return state === 'ready' || state === 'pending' || state === 'failed' ? state : 'expired';
}

export function variantsOf(attachment: Record<string, unknown>): string[] {
  return ['original', ...(Array.isArray(attachment.variants) ? attachment.variants.filter((v): v is string => typeof v === 'string') : [])];
}

export interface TemplateParts {
  name: string;
  language: string | null;
  /** A text header's first parameter, or the mark of a media header with a link. */
  header: { text: string } | { file: true } | null;
  params: string;
  buttons: ({ key: 'url'; text: string } | { key: 'code'; code: string } | { key: 'reply' } | { key: 'other'; type: string })[];
}

/** A template message's card: name and language, header, parameters, buttons in their order. */
export function templateParts(template: unknown): TemplateParts | null {
  if (!template || typeof template !== 'object') return null;
  const t = template as Record<string, unknown>;
  const str = (value: unknown) => (typeof value === 'string' ? value : '');
  const header = t.header && typeof t.header === 'object' ? t.header as Record<string, unknown> : null;
  const headerParams = header && Array.isArray(header.parameters) ? header.parameters as Record<string, unknown>[] : [];
  const first = headerParams[0] && typeof headerParams[0] === 'object' ? str(headerParams[0].text) : '';
  const params = Array.isArray(t.parameters) ? (t.parameters as unknown[]).filter((p): p is Record<string, unknown> => !!p && typeof p === 'object') : [];
  const buttons = Array.isArray(t.buttons) ? (t.buttons as unknown[]).filter((b): b is Record<string, unknown> => !!b && typeof b === 'object') : [];
  return {
    name: str(t.name),
    language: str(t.language) || null,
    header: header?.type === 'text' && first !== '' ? { text: first } : header && header.type !== 'text' && str(header.link) !== '' ? { file: true } : null,
    params: params.map((p) => (str(p.name) !== '' ? `${str(p.name)}: ${str(p.text)}` : str(p.text))).join(', '),
    buttons: [...buttons].sort((a, b) => Number(a.index ?? 0) - Number(b.index ?? 0)).map((b) => {
      if (b.type === 'url') return { key: 'url' as const, text: str(b.text) };
      if (b.type === 'copy_code') return { key: 'code' as const, code: str(b.code) };
      if (b.type === 'quick_reply') return { key: 'reply' as const };
      return { key: 'other' as const, type: str(b.type) };
    }),
  };
}
