// The letter fields of the composer: where the letter goes (a reply in the thread or a new letter),
// its subject and its copies; and the e-mail part the composer sends with the text.

import { useQueryClient, type InfiniteData } from '@tanstack/react-query';
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useFormat } from '../../core/i18n';
import { Button, Icon, Input, SegmentedControl } from '../../kit';
import { inboxKeys } from '../data/keys';
import type { Message } from '../data/types';
import { useMailText, type MailKey } from './messages';
import {
  emailOf, MAX_CC, MAX_SUBJECT, parseAddresses, peerAddress, replyCc, replySubject, replyTarget, type MailAddress,
} from './threads';
import './mail.css';

export interface LetterState {
  thread: 'reply' | 'new';
  /** null while the member has not touched it. */
  subject: string | null;
  cc: MailAddress[] | null;
}

export const FRESH_LETTER: LetterState = { thread: 'reply', subject: null, cc: null };
const INPUT_LIMIT = 1020;

export interface LetterPlan {
  /** The letter a reply answers, or null when none can be answered. */
  target: Message | null;
  /** Only automatic letters came in. */
  onlyAuto: boolean;
  autoSkipped: boolean;
  peer: string | null;
  subject: string;
  cc: MailAddress[];
  thread: 'reply' | 'new';
}

/** What the fields show for the loaded letters, a picked target and the member's edits. */
export function letterPlan(messages: readonly Message[], picked: Message | null, state: LetterState, mailbox: string | null): LetterPlan {
  const latest = replyTarget(messages);
  // Our address: the account's, else the sender of our latest letter.
  const ours = mailbox ?? [...messages].reverse().find((m) => m.direction === 'out' && emailOf(m)?.sender)?.email?.sender as MailAddress | undefined;
  const mailboxAddress = typeof ours === 'string' ? ours : ours?.address ?? null;
  const target = picked && emailOf(picked) ? picked : latest;
  const incoming = messages.filter((m) => m.direction === 'in' && emailOf(m));
  const onlyAuto = !target && incoming.length > 0 && incoming.every((m) => emailOf(m)!.auto);
  const autoSkipped = !picked && !!latest && incoming.some((m) => emailOf(m)!.auto && Date.parse(m.sent_at) > Date.parse(latest.sent_at));
  const thread = target ? state.thread : 'new';
  const peer = peerAddress(target, messages);
  const subject = state.subject ?? (thread === 'reply' ? replySubject(emailOf(target!)?.subject) ?? '' : '');
  const cc = state.cc ?? (thread === 'reply' ? replyCc(target, peer, mailboxAddress) : []);
  return { target, onlyAuto, autoSkipped, peer, subject, cc, thread };
}

export type LetterPart = { ok: true; email: Record<string, unknown>; replyTo: string | null } | { ok: false; error: MailKey };

/** The e-mail part sent with the text, or the reason the letter cannot go. */
export function letterPart(plan: LetterPlan, picked: Message | null): LetterPart {
  const subject = plan.subject.replace(/\s+/g, ' ').trim();
  if (plan.thread === 'new' && subject === '') return { ok: false, error: 'send.subjectMissing' };
  if (subject.length > MAX_SUBJECT) return { ok: false, error: 'send.subjectLong' };
  if (plan.cc.length > MAX_CC) return { ok: false, error: 'fields.ccMax' };
  return {
    ok: true,
    email: {
      cc: plan.cc.map((entry) => ({ address: entry.address, name: entry.name })),
      ...(plan.thread === 'new' ? { new_thread: true } : {}),
      ...(subject ? { subject } : {}),
    },
    replyTo: plan.thread === 'reply' && picked ? picked.id : null,
  };
}

/** The conversation's loaded messages, followed as the feed changes. */
export function useLoadedMessages(pid: string, cid: string): readonly Message[] {
  const qc = useQueryClient();
  const key = inboxKeys.messages(pid, cid);
  const cache = qc.getQueryCache();
  const data = useSyncExternalStore(
    (listener) => cache.subscribe(listener),
    () => qc.getQueryData<InfiniteData<{ rows: Message[] }>>(key),
  );
  const [list, setList] = useState<readonly Message[]>([]);
  useEffect(() => setList((data?.pages ?? []).flatMap((page) => page.rows)), [data]);
  return list;
}

export interface ComposerMailProps {
  messages: readonly Message[];
  picked: Message | null;
  mailbox: string | null;
  state: LetterState;
  onChange(next: LetterState): void;
  onUnpick(): void;
  /** Ctrl+Enter or Cmd+Enter in a field. */
  onSend(): void;
  /** The view was opened for a new letter: its subject takes the focus. */
  focusSubject?: boolean;
}

export function ComposerMail({ messages, picked, mailbox, state, onChange, onUnpick, onSend, focusSubject }: ComposerMailProps) {
  const t = useMailText();
  const format = useFormat();
  const plan = letterPlan(messages, picked, state, mailbox);
  const [typed, setTyped] = useState('');
  const [ccError, setCcError] = useState<string | null>(null);
  const subjectRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focusSubject) subjectRef.current?.focus();
  }, [focusSubject]);

  const sendKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      onSend();
      return true;
    }
    return false;
  };

  /** Moves what was typed into chips; invalid entries stay in the field. */
  const commit = (text: string) => {
    const { valid, invalid } = parseAddresses(text);
    const next = [...plan.cc];
    let error: string | null = null;
    for (const entry of valid) {
      if (plan.peer && entry.address === plan.peer.toLowerCase()) {
        error = t.t('fields.ccPeer');
        continue;
      }
      if (next.some((c) => c.address === entry.address)) continue;
      if (next.length >= MAX_CC) {
        error = t.t('fields.ccMax');
        break;
      }
      next.push(entry);
    }
    if (invalid.length > 0) error = t.t('fields.ccInvalid', { address: invalid[0]! });
    setCcError(error);
    setTyped(invalid.join(', '));
    if (valid.length > 0) onChange({ ...state, cc: next });
  };

  const when = plan.target ? format.dateTime(plan.target.sent_at) : '';
  return (
    <div className="mail-fields">
      {plan.target ? (
        <div className="mail-fields-row">
          <SegmentedControl<'reply' | 'new'> size="sm" label={t.t('fields.where')} value={plan.thread}
            onChange={(thread) => onChange({ thread, subject: null, cc: null })}
            items={[{ value: 'reply', label: t.t('fields.reply') }, { value: 'new', label: t.t('fields.new') }]} />
          {plan.thread === 'reply' && (
            <span className="mail-muted">
              {t.t(picked ? 'fields.chosen' : 'fields.replyTo', { when })}
              {picked && <> · <button type="button" className="msg-link-button" onClick={onUnpick}>{t.t('fields.unpick')}</button></>}
            </span>
          )}
        </div>
      ) : (
        <div className="mail-muted" role="note">{t.t(plan.onlyAuto ? 'fields.onlyAuto' : 'fields.noReply')}</div>
      )}
      {plan.thread === 'reply' && plan.autoSkipped && <div className="mail-muted">{t.t('fields.autoSkipped')}</div>}
      <label className="mail-field">
        <span className="mail-field-label">{t.t('fields.subject')}</span>
        <Input ref={subjectRef} size="sm" value={plan.subject} maxLength={INPUT_LIMIT}
          placeholder={plan.thread === 'new' ? t.t('fields.subjectPlaceholder') : undefined}
          onChangeText={(subject) => onChange({ ...state, subject: subject.slice(0, INPUT_LIMIT) })}
          onKeyDown={(event) => { sendKey(event); }} />
        {plan.thread === 'reply' && state.subject !== null && (
          <Button size="sm" variant="ghost" onPress={() => onChange({ ...state, subject: null })}>{t.t('fields.threadSubject')}</Button>
        )}
      </label>
      <div className="mail-field">
        <span className="mail-field-label" id="mail-cc-label">{t.t('fields.cc')}</span>
        <div className="mail-cc" role="group" aria-labelledby="mail-cc-label">
          {plan.cc.map((entry) => (
            <span key={entry.address} className="kit-chip kit-chip-sm" title={entry.address}>
              {entry.name || entry.address}
              <button type="button" className="kit-chip-remove" aria-label={t.t('fields.ccRemove', { address: entry.address })}
                onClick={() => onChange({ ...state, cc: plan.cc.filter((c) => c.address !== entry.address) })}>
                <Icon name="close" size={12} strokeWidth={2.2} color="currentColor" />
              </button>
            </span>
          ))}
          <input className="mail-cc-input" type="text" aria-label={t.t('fields.ccAdd')} placeholder={t.t('fields.ccPlaceholder')}
            value={typed} aria-invalid={!!ccError || undefined}
            onChange={(event) => {
              const value = event.target.value;
              // A separator, or a blank after an "@", ends an address.
              if (/[,;\n]$/.test(value) || (/\s$/.test(value) && value.includes('@'))) commit(value);
              else setTyped(value);
            }}
            onPaste={(event) => {
              const pasted = event.clipboardData.getData('text');
              if (parseAddresses(pasted).valid.length + parseAddresses(pasted).invalid.length > 1) {
                event.preventDefault();
                commit(`${typed}${pasted}`);
              }
            }}
            onBlur={() => typed.trim() && commit(typed)}
            onKeyDown={(event) => {
              if (sendKey(event)) return;
              if (event.key === 'Enter') {
                event.preventDefault();
                if (typed.trim()) commit(typed);
              } else if (event.key === 'Backspace' && typed === '' && plan.cc.length > 0) {
                onChange({ ...state, cc: plan.cc.slice(0, -1) });
              }
            }} />
        </div>
        {ccError && <div className="mail-error" role="alert">{ccError}</div>}
      </div>
    </div>
  );
}

/** The composer's letter: its fields while `on`, the part to send, and a fresh start after a send. */
export function useComposerLetter(pid: string, cid: string, on: boolean, picked: Message | null, mailbox: string | null,
  asked: boolean, onUnpick: () => void, onSend: () => void) {
  const t = useMailText();
  const messages = useLoadedMessages(pid, cid);
  const [state, setState] = useState<LetterState>(FRESH_LETTER);
  useEffect(() => {
    if (asked) setState({ thread: 'new', subject: null, cc: null });
  }, [asked]);
  const target = picked && emailOf(picked) ? picked : null;
  return {
    fields: on ? (
      <ComposerMail messages={messages} picked={target} mailbox={mailbox} state={state} onChange={setState}
        onUnpick={onUnpick} onSend={onSend} focusSubject={asked} />
    ) : null,
    /** The e-mail part, or the text of why the letter cannot go. */
    part(): { ok: true; email: Record<string, unknown>; replyTo: string | null } | { ok: false; text: string } {
      const part = letterPart(letterPlan(messages, target, state, mailbox), target);
      return part.ok ? part : { ok: false, text: t.t(part.error) };
    },
    reset: () => setState(FRESH_LETTER),
  };
}
