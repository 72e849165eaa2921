// Letters as threads: subjects without reply prefixes, the thread a letter belongs to, the letter a
// reply answers and the copies it goes to.

import type { Message } from '../data/types';

export const MAX_CC = 10;
export const MAX_SUBJECT = 1000;

export interface MailAddress {
  address: string;
  name: string | null;
}

export interface EmailPart {
  subject: string | null;
  sender: MailAddress | null;
  to: MailAddress[];
  cc: MailAddress[];
  html: boolean;
  auto: boolean;
  authenticated: boolean;
  message_id: string | null;
  in_reply_to: string | null;
  references: string[];
}

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function addressOf(value: unknown): MailAddress | null {
  if (!value || typeof value !== 'object') return null;
  const address = text((value as Record<string, unknown>).address);
  return address ? { address, name: text((value as Record<string, unknown>).name) || null } : null;
}

const addresses = (value: unknown): MailAddress[] =>
  (Array.isArray(value) ? value.map(addressOf).filter((a): a is MailAddress => a !== null) : []);

/** The e-mail part of a message read defensively, or null when it has none. */
export function emailOf(message: Pick<Message, 'email'>): EmailPart | null {
  const e = message.email;
  if (!e || typeof e !== 'object') return null;
  return {
    subject: text(e.subject),
    sender: addressOf(e.sender),
    to: addresses(e.to),
    cc: addresses(e.cc),
    html: e.html === true,
    auto: e.auto === true,
    authenticated: e.authenticated !== false,
    message_id: text(e.message_id),
    in_reply_to: text(e.in_reply_to),
    references: Array.isArray(e.references) ? e.references.filter((r): r is string => typeof r === 'string' && r !== '') : [],
  };
}

const collapse = (value: string) => value.replace(/\s+/g, ' ').trim();
const PREFIX = /^(?:re|fwd?|aw|wg|отв|ответ|пересл|переслать)\s*(?:\[\d+\])?\s*:\s*/iu;
const REPLY_PREFIX = /^(?:re|aw|отв|ответ)\s*(?:\[\d+\])?\s*:/iu;

export function baseSubject(subject: string | null | undefined): string {
  let value = collapse(subject ?? '');
  for (let i = 0; i < 10; i += 1) {
    const found = PREFIX.exec(value);
    if (!found) break;
    value = value.slice(found[0].length);
  }
  return value;
}

export function replySubject(subject: string | null | undefined): string | null {
  const value = collapse(subject ?? '');
  if (value === '') return null;
  return (REPLY_PREFIX.test(value) ? value : `Re: ${value}`).slice(0, MAX_SUBJECT);
}

export interface Thread {
  ids: Set<string>;
  /** The base subject in lower case. */
  subject: string;
  /** The base subject as written. */
  label: string;
}

function threadIds(email: EmailPart): string[] {
  return [email.references[0] ?? email.in_reply_to ?? email.message_id, email.message_id, email.in_reply_to, ...email.references]
    .filter((id): id is string => !!id);
}

export function startThread(email: EmailPart): Thread {
  const label = baseSubject(email.subject);
  return { ids: new Set(threadIds(email)), subject: label.toLowerCase(), label };
}

export function joinThread(thread: Thread, email: EmailPart): void {
  for (const id of threadIds(email)) thread.ids.add(id);
}

export function inThread(thread: Thread, email: EmailPart): boolean {
  const key = email.references[0] ?? email.in_reply_to ?? email.message_id;
  if ([key, email.in_reply_to, ...email.references].some((id) => !!id && thread.ids.has(id))) return true;
  if (key && thread.ids.size > 0) return false;
  const subject = baseSubject(email.subject).toLowerCase();
  return subject !== '' && subject === thread.subject;
}

/** The latest incoming letter that is neither automatic nor history. */
export function replyTarget(messages: readonly Message[]): Message | null {
  let found: Message | null = null;
  for (const message of messages) {
    const email = emailOf(message);
    if (!email || message.direction !== 'in' || email.auto || message.history || message.kind === 'system') continue;
    if (!found || Date.parse(message.sent_at) >= Date.parse(found.sent_at)) found = message;
  }
  return found;
}

/** The client's address: the target's sender, else the first "to" of our latest letter. */
export function peerAddress(target: Message | null, messages: readonly Message[]): string | null {
  const sender = target ? emailOf(target)?.sender?.address : null;
  if (sender) return sender;
  let latest: Message | null = null;
  for (const message of messages) {
    if (message.direction === 'out' && emailOf(message) && (!latest || Date.parse(message.sent_at) >= Date.parse(latest.sent_at))) latest = message;
  }
  return (latest && emailOf(latest)?.to[0]?.address) || null;
}

/** The copies of a reply: the target's others, without the client, our mailbox and the sender. */
export function replyCc(target: Message | null, peer: string | null, mailbox: string | null): MailAddress[] {
  const email = target ? emailOf(target) : null;
  if (!email || !target) return [];
  const skip = new Set([peer, mailbox, email.sender?.address].filter((a): a is string => !!a).map((a) => a.toLowerCase()));
  const list = target.direction === 'in' ? [...email.to, ...email.cc] : email.cc;
  const out: MailAddress[] = [];
  for (const entry of list) {
    const address = entry.address.toLowerCase();
    if (skip.has(address)) continue;
    skip.add(address);
    out.push({ address, name: entry.name });
    if (out.length === MAX_CC) break;
  }
  return out;
}

const FORBIDDEN = /[\s@<>(),;:"[\]]/;

export function looksLikeAddress(value: string): boolean {
  if (value.length > 254) return false;
  const at = value.indexOf('@');
  if (at <= 0 || at !== value.lastIndexOf('@')) return false;
  const local = value.slice(0, at);
  const domain = value.slice(at + 1);
  if (FORBIDDEN.test(local) || FORBIDDEN.test(domain)) return false;
  const parts = domain.split('.');
  return parts.length >= 2 && parts.every((part) => part !== '') && parts[parts.length - 1]!.length >= 2;
}

export interface ParsedAddresses {
  valid: MailAddress[];
  invalid: string[];
}

const unquote = (name: string) => collapse(collapse(name).replace(/^["']+|["']+$/g, '')).slice(0, 200);

/** Addresses typed or pasted: split at commas, semicolons and line breaks; "Name <address>" or words. */
export function parseAddresses(input: string): ParsedAddresses {
  const valid: MailAddress[] = [];
  const invalid: string[] = [];
  for (const piece of input.split(/[,;\r\n]+/)) {
    const entry = piece.trim();
    if (entry === '') continue;
    const angled = /^(.*)<([^<>]*)>\s*$/.exec(entry);
    if (angled) {
      const address = angled[2]!.trim().toLowerCase();
      if (looksLikeAddress(address)) valid.push({ address, name: unquote(angled[1]!) || null });
      else invalid.push(entry);
      continue;
    }
    for (const word of entry.split(/\s+/)) {
      const address = word.toLowerCase();
      if (looksLikeAddress(address)) valid.push({ address, name: null });
      else invalid.push(word);
    }
  }
  return { valid, invalid };
}

export function addressLabel(entry: MailAddress): string {
  return entry.name ? `${entry.name} <${entry.address}>` : entry.address;
}

export type LetterBlock = { quote: boolean; text: string };

/** Plain text as blocks: runs of lines starting with ">" are quotes. */
export function letterBlocks(body: string): LetterBlock[] {
  const blocks: LetterBlock[] = [];
  for (const line of body.split(/\r?\n/)) {
    const quote = /^\s*>/.test(line);
    const shown = quote ? line.replace(/^\s*>\s?/, '') : line;
    const last = blocks[blocks.length - 1];
    if (last && last.quote === quote) last.text += `\n${shown}`;
    else blocks.push({ quote, text: shown });
  }
  return blocks;
}
