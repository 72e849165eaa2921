// The composer at the bottom of a conversation: a message to the client or a note to the team.

import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { api, newKey } from '../../core/api';
import { useProjectMoving } from '../../core/directory';
import { navigate } from '../../core/navigation';
import { editMessage, pending as pendingOp } from '../operations';
import { useFormat, useLocale } from '../../core/i18n';
import { usePermissions } from '../../core/permissions';
import { gateway } from '../../core/realtime';
import { Banner, Button, ConfirmDialog, IconButton, SegmentedControl, Spinner, toast } from '../../kit';
import { useConversationRun } from '../data/hooks';
import { inboxKeys } from '../data/keys';
import { findMessage, upsertNote } from '../data/messages';
import type { MessagePages, Note } from '../data/types';
import { capsOf, isTelephony, MAX_MENTIONS, NOTE_MAX_TEXT, replyWindowLeft, textLength, textLimit, type Mode } from './caps';
import { readDraft, saveDraft } from './drafts';
import { editRefusal, noteRefusal, sendRefusal, type Refusal } from './errors';
import { restoreOutbox, type OutEntry } from './keep';
import { installComposerKeeping } from './lifecycle';
import { useComposerText } from './messages';
import { sendChat, sendLetter, type OutgoingEnv } from './outgoing';
import { useComposerLetter } from '../mail/ComposerMail';
import { setEditTarget, setReplyTarget, useEditTarget, useReplyTarget } from './reply';
import type { SendDeps } from './send';
import { ComposerInput, type FieldListKeys } from './ComposerInput';
import { FieldList, type FieldOption } from './FieldList';
import { matchTemplates, QuickRepliesButton, SLASH_LIMIT, useTemplates } from './quickReplies';
import { ScenarioLock } from './ScenarioLock';
import { SuggestButton, suggestionsOf, type Suggest } from './Suggestions';
import { hasFragment, insertAt, mentionQuery, mentionsInText, removeFragments, slashQuery } from './text';
import { pageUploadDeps, useUploads, type Upload, type UploadDeps } from './uploads';
import './composer.css';

export interface Member {
  id: string;
  label: string;
  email?: string | null;
}

export interface ComposerDeps {
  send: SendDeps;
  createNote(pid: string, cid: string, body: { note_id: string; text: string; mentions: string[] }): Promise<Note>;
  /** Accepted edits wait for the platform as a pending operation. */
  edit(pid: string, cid: string, messageId: string, text: string): Promise<void>;
  sendTyping(cid: string): void;
  /** `messaging.suggest_replies`, a fresh idempotency key each time. */
  suggest: Suggest;
  uploads: UploadDeps;
  newId(): string;
  now(): number;
}

const lastTyping = new Map<string, number>();

/** The realtime "typing" command: at most once a second per conversation, only while connected; errors do not matter. */
export function sendTyping(cid: string): void {
  const now = Date.now();
  if (!gateway.isOpen() || now - (lastTyping.get(cid) ?? 0) < 1_000) return;
  lastTyping.set(cid, now);
  gateway.command('typing', { conversation_id: cid }).catch(() => {});
}

export const pageComposerDeps: ComposerDeps = {
  send: {
    command: (type, data) => gateway.command(type, data),
    sendRest: (pid, cid, body, key) => api.messaging.send_message({ project_id: pid, conversation_id: cid, body }, { idempotencyKey: key }),
  },
  createNote: (pid, cid, body) => api.messaging.create_note({ project_id: pid, conversation_id: cid, body }, { idempotencyKey: body.note_id }),
  edit: (pid, cid, messageId, text) => pendingOp({ op: 'edit', pid, cid, messageId }, (operationId) => editMessage(pid, cid, messageId, operationId, text)),
  sendTyping,
  suggest: async (pid, cid) => suggestionsOf(await api.messaging.suggest_replies({ project_id: pid, conversation_id: cid }, { idempotencyKey: newKey() })),
  uploads: pageUploadDeps,
  newId: () => crypto.randomUUID(),
  now: () => Date.now(),
};

export interface ComposerProps {
  pid: string;
  cid: string;
  me: string | null;
  /** The e-mail account's own address, when known. */
  mailbox?: string | null;
  /** The view was opened for a new letter. */
  newLetter?: boolean;
  /** The channel kind of the conversation's account; null when unknown. */
  channel: string | null;
  channelLabel?: string | null;
  /** The view's own hint of where the reply goes. */
  targetHint?: string | null;
  lastIncomingAt?: string | null;
  /** A website form conversation. */
  website?: boolean;
  members?: readonly Member[];
  /** A team's name, for the quick replies of one team. */
  teamName?(id: string): string;
  /** "Pick a template" after the reply window closed. */
  onPickTemplate?(): void;
  /** The feed scrolls to its end after a send. */
  onSent?(): void;
  /** Buttons of other features beside the attach button, given the field's text. */
  tools?(field: { text: string; clear(): void; windowClosed: boolean }): ReactNode;
  deps?: ComposerDeps;
}

const WINDOW_CLOCK_MS = 30_000;

function useNow(every: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), every);
    return () => clearInterval(timer);
  }, [every]);
  return now;
}

export function Composer({
  pid, cid, me, channel, channelLabel, targetHint, lastIncomingAt, website, members = [], teamName = String, onPickTemplate, onSent,
  tools, deps = pageComposerDeps, mailbox, newLetter,
}: ComposerProps) {
  installComposerKeeping();
  const t = useComposerText();
  const [locale] = useLocale();
  const format = useFormat();
  const qc = useQueryClient();
  const permissions = usePermissions();
  const caps = capsOf(channel);
  const telephony = isTelephony(caps);
  const canSend = permissions.has('chats.messages.send') && !telephony;
  const canNote = permissions.has('chats.notes.write');
  const email = !!caps?.email;
  const moving = useProjectMoving(pid);
  const run = useConversationRun(pid, cid, permissions.has('project.automation.view') || permissions.has('chats.conversations.view')).data ?? null;
  const [confirmStop, setConfirmStop] = useState(false);

  const initial = useMemo(() => readDraft(pid, cid), [pid, cid]);
  const [text, setText] = useState(initial?.text ?? '');
  const [chosen, setChosen] = useState<Mode>(initial?.mode ?? 'message');
  const [mentions, setMentions] = useState<Record<string, string>>(initial?.mentions ?? {});
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const [violations, setViolations] = useState<{ rule: string; fragment: string }[]>([]);
  const [savingNote, setSavingNote] = useState(false);
  const [cursor, setCursor] = useState(0);
  const [listIndex, setListIndex] = useState(0);
  // Where the typed part of a closed list starts: it stays closed until the "@" or "/" moves.
  const [listClosedAt, setListClosedAt] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const uploads = useUploads(pid, deps.uploads);
  const reply = useReplyTarget(pid, cid);
  const editing = useEditTarget(pid, cid);
  const letter = useComposerLetter(pid, cid, email && canSend && !editing && chosen === 'message', reply, mailbox ?? null, !!newLetter,
    () => setReplyTarget(pid, cid, null), () => submit());
  const [savingEdit, setSavingEdit] = useState(false);
  // What was in the field when the edit began, put back when it ends.
  const aside = useRef<{ text: string; mentions: Record<string, string> } | null>(null);
  const now = useNow(WINDOW_CLOCK_MS);
  // The files of each send, by client id, to hand back when the send is refused.
  const sentFiles = useRef(new Map<string, Upload>());
  const restoreUploads = uploads.restore;

  const mode: Mode = editing ? 'message' : canSend && canNote ? chosen : canSend ? 'message' : 'note';

  // An edit puts the field's text aside and takes the message's text; its end brings it back.
  const editingId = editing?.id ?? null;
  useEffect(() => {
    if (!editing) return;
    aside.current ??= { text, mentions };
    setReplyTarget(pid, cid, null);
    setText(editing.text ?? '');
    requestAnimationFrame(() => field.current?.focus());
  }, [editingId]); // eslint-disable-line react-hooks/exhaustive-deps
  const endEdit = useCallback(() => {
    setEditTarget(pid, cid, null);
    const back = aside.current;
    aside.current = null;
    setText(back?.text ?? '');
    setMentions(back?.mentions ?? {});
  }, [pid, cid]);
  // A reply target ends an edit.
  useEffect(() => {
    if (reply && editing) endEdit();
  }, [reply]); // eslint-disable-line react-hooks/exhaustive-deps

  // A new conversation starts from its own draft.
  const opened = useRef(`${pid}:${cid}`);
  useEffect(() => {
    if (opened.current === `${pid}:${cid}`) return;
    opened.current = `${pid}:${cid}`;
    setText(initial?.text ?? '');
    setChosen(initial?.mode ?? 'message');
    setMentions(initial?.mentions ?? {});
    setRefusal(null);
    setViolations([]);
  }, [pid, cid, initial]);

  // Items kept from before a reload come back once the feed is loaded and shows which arrived.
  useEffect(() => {
    const key = inboxKeys.messages(pid, cid);
    const tryRestore = () => {
      const data = qc.getQueryData<MessagePages>(key);
      if (!data) return false;
      restoreOutbox(pid, cid, data.pages.flatMap((page) => page.rows));
      return true;
    };
    if (tryRestore()) return undefined;
    const stop = qc.getQueryCache().subscribe((event) => {
      if (event.query.queryHash === JSON.stringify(key) && tryRestore()) stop();
    });
    return stop;
  }, [qc, pid, cid]);

  const change = useCallback((next: string, nextMode: Mode = mode, nextMentions = mentions) => {
    setText(next);
    if (editing) return;
    saveDraft(pid, cid, next === '' ? null : { text: next, mode: nextMode, mentions: nextMentions });
    if (nextMode === 'message' && canSend && !email && next !== '') deps.sendTyping(cid);
  }, [pid, cid, mode, mentions, canSend, email, deps, editing]);

  const switchMode = (next: Mode) => {
    setChosen(next);
    if (text !== '') saveDraft(pid, cid, { text, mode: next, mentions });
  };

  const limit = textLimit(mode, caps);
  const length = textLength(text, mode, caps);
  const fragments = violations.map((v) => v.fragment);
  const blocked = mode === 'message' && fragments.length > 0 && hasFragment(text, fragments);
  useEffect(() => {
    if (violations.length > 0 && !hasFragment(text, fragments)) setViolations([]);
  }, [text, violations, fragments]);

  const ready = uploads.list.filter((u) => u.state === 'ready');
  const pending = uploads.list.some((u) => u.state === 'uploading' || u.state === 'checking');
  const tooManyFiles = email && uploads.list.length > (caps?.maxAttachments ?? 10);
  const empty = text.trim() === '' && (mode === 'note' || ready.length === 0);
  const canSubmit = editing ? !savingEdit && !blocked && length <= limit
    : !savingNote && !blocked && length <= limit && !pending && !empty && !tooManyFiles;

  const saveEdit = async (message: NonNullable<typeof editing>) => {
    if (text.trim() === '' || text === (message.text ?? '')) {
      endEdit();
      return;
    }
    setSavingEdit(true);
    try {
      await deps.edit(pid, cid, message.id, text);
      endEdit();
    } catch (error) {
      const shown = editRefusal(t, locale, error);
      if (shown?.violations) setViolations(shown.violations);
      else if (shown) setRefusal(shown);
    } finally {
      setSavingEdit(false);
    }
  };

  const env = useMemo((): OutgoingEnv => ({
    qc, me, deps: deps.send, now: deps.now, newId: deps.newId,
    onRefused: (item: OutEntry, error: unknown) => {
      const shown = sendRefusal(t, locale, error, { replyTo: !!item.replyTo, channel, maxFiles: caps?.maxAttachments });
      // The text comes back before whatever was typed meanwhile.
      if (item.text) {
        setText((typed) => {
          const back = typed === '' ? item.text! : `${item.text}\n${typed}`;
          saveDraft(pid, cid, { text: back, mode: 'message', mentions: {} });
          return back;
        });
      }
      const file = sentFiles.current.get(item.clientId);
      sentFiles.current.delete(item.clientId);
      if (file) restoreUploads([file]);
      // The quote comes back unless it was the cause.
      const quoted = item.replyTo ? findMessage(qc, pid, cid, item.replyTo) : undefined;
      if (quoted && !shown?.quoteRemoved) setReplyTarget(pid, cid, quoted);
      if (shown?.violations) setViolations(shown.violations);
      else if (shown) setRefusal(shown);
    },
    onHeld: () => {
      void qc.invalidateQueries({ queryKey: inboxKeys.scheduledAll(pid, cid) });
      void qc.invalidateQueries({ queryKey: inboxKeys.scheduledQueue(pid) });
      toast.info(t.t('held'));
    },
  }), [qc, me, deps, t, locale, channel, caps, pid, cid, restoreUploads]);

  const sendNote = async (noteText: string, noteMentions: string[]) => {
    setSavingNote(true);
    try {
      const note = await deps.createNote(pid, cid, { note_id: deps.newId(), text: noteText, mentions: noteMentions });
      if (note && typeof note === 'object' && 'id' in note) upsertNote(qc, pid, cid, note);
      setText('');
      setMentions({});
      saveDraft(pid, cid, null);
      onSent?.();
    } catch (error) {
      const shown = noteRefusal(t, locale, error);
      if (shown) setRefusal(shown);
    } finally {
      setSavingNote(false);
    }
  };

  const paused = mode === 'message' && !editing && canSend && run?.wait === 'pause';

  const submit = (confirmed = false) => {
    if (savingNote || savingEdit) return;
    if (mode === 'message' && moving) {
      setRefusal({ title: t.t('error.moving'), text: t.t('error.moving.text') });
      return;
    }
    if (paused || !canSubmit) return;
    if (editing) {
      setRefusal(null);
      void saveEdit(editing);
      return;
    }
    if (mode === 'note') {
      setRefusal(null);
      const named = mentionsInText(text, mentions);
      if (named.length > MAX_MENTIONS) return setRefusal({ title: t.t('note.mentions') });
      if ([...text].length > NOTE_MAX_TEXT) return setRefusal({ title: t.t('note.length') });
      void sendNote(text, named);
      return;
    }
    // A scenario that stops on a member's reply is stopped only knowingly.
    if (run && run.member_reply === 'stop' && !confirmed) {
      setConfirmStop(true);
      return;
    }
    setRefusal(null);
    const files = ready.map((u) => ({ fileId: u.fileId, name: u.name, kind: u.kind, size: u.size }));
    if (email) {
      const part = letter.part();
      if (!part.ok) return setRefusal({ title: part.text });
      sendLetter(env, pid, cid, text, part.replyTo, part.email, files);
      letter.reset();
    } else {
      const items = sendChat(env, pid, cid, text, reply?.id ?? null, files);
      items.forEach((item, i) => {
        if (ready[i]) sentFiles.current.set(item.clientId, ready[i]!);
      });
    }
    setText('');
    saveDraft(pid, cid, null);
    uploads.take();
    setReplyTarget(pid, cid, null);
    onSent?.();
  };

  // The cursor after a text put in by a list or a button, placed as soon as the field shows that text;
  // placed any later, it would undo what the member typed or selected meanwhile.
  const [caret, setCaret] = useState<{ at: number; focus: boolean } | null>(null);
  useLayoutEffect(() => {
    const area = field.current;
    if (!caret || !area) return;
    if (caret.focus) area.focus();
    area.setSelectionRange(caret.at, caret.at);
  }, [caret]);

  // Text put in at the cursor (quick replies from the button, suggestions); the field takes focus after it.
  const insert = (added: string) => {
    const at = insertAt(text, field.current?.selectionStart ?? cursor, field.current?.selectionEnd ?? cursor, added);
    change(at.text);
    setCursor(at.cursor);
    setCaret({ at: at.cursor, focus: true });
  };

  // The list under the field: members after "@" in note mode, quick replies after "/" in message mode.
  const mention = mode === 'note' ? mentionQuery(text, cursor) : null;
  const slash = mode === 'message' && !editing && canSend ? slashQuery(text, cursor) : null;
  const typed = mention ?? slash;
  const templates = useTemplates(pid, slash !== null);
  const found = useMemo(() => {
    if (!mention) return [];
    const query = mention.query.toLowerCase();
    return members.filter((m) => m.id !== me && (m.label.toLowerCase().includes(query) || (m.email ?? '').toLowerCase().includes(query))).slice(0, 8);
  }, [mention?.query, members, me]); // eslint-disable-line react-hooks/exhaustive-deps
  const replies = useMemo(() => (slash ? matchTemplates(templates.data ?? [], slash.query, SLASH_LIMIT) : []), [slash?.query, templates.data]); // eslint-disable-line react-hooks/exhaustive-deps
  const listKey = typed ? `${mention ? '@' : '/'}${typed.start}` : null;
  const listOpen = listKey !== null && listClosedAt !== listKey && (mention !== null || replies.length > 0);
  const options: FieldOption[] = mention ? found.map((m) => ({ key: m.id, label: m.label, ...(m.email ? { hint: m.email } : {}) }))
    : replies.map((r) => ({ key: r.id, label: r.title, hint: r.text }));
  const put = (next: string, at: number, nextMentions = mentions) => {
    change(next, mode, nextMentions);
    setCursor(at);
    setCaret({ at, focus: false });
  };
  const pick = (index: number) => {
    if (mention) {
      const member = found[index];
      if (!member) return;
      const nextMentions = { ...mentions, [member.id]: member.label };
      setMentions(nextMentions);
      put(`${text.slice(0, mention.start)}@${member.label} ${text.slice(cursor)}`, mention.start + member.label.length + 2, nextMentions);
    } else if (slash) {
      // A quick reply takes the place of everything from the start to the cursor.
      const reply = replies[index];
      if (reply) put(`${reply.text}${text.slice(cursor)}`, reply.text.length);
    }
  };

  // The field's keys move in the open list, pick from it and close it.
  const listKeys: FieldListKeys | null = listOpen ? {
    id: `composer-list-${cid}`,
    count: options.length,
    index: Math.min(listIndex, options.length - 1),
    move: (step) => setListIndex((i) => (options.length === 0 ? 0 : (i + step + options.length) % options.length)),
    pick,
    close: () => setListClosedAt(listKey),
  } : null;
  // Escape cancels the reply target, else the edit.
  const escape = () => {
    if (reply) setReplyTarget(pid, cid, null);
    else if (editing) endEdit();
    else return false;
    return true;
  };

  // The tools beside the field: files, quick replies, suggestions (and the scheduling buttons).
  const showTools = mode === 'message' && canSend && !editing && !paused;
  const attachAllowed = showTools && (caps === null || caps.kinds.some((k) => k !== 'text' && k !== 'template'));
  const addFiles = (files: readonly File[]) => {
    if (attachAllowed && files.length > 0) uploads.add(files);
  };

  if (!canSend && !canNote) {
    return <div className="composer composer-closed" role="note">{t.t(telephony ? 'noSend.pbx' : 'noSend')}</div>;
  }

  const left = mode === 'message' ? replyWindowLeft(caps, lastIncomingAt, now) : null;
  const line = mode === 'note' ? t.t('line.note')
    : left !== null ? (left > 0 ? t.t('line.windowLeft', { time: format.duration(Math.max(60, Math.round(left / 1000))) }) : t.t('line.windowClosed'))
      : targetHint ?? (channelLabel ? t.t('line.via', { channel: channelLabel }) : t.t('line.messenger'));

  const showCounter = length >= limit * 0.9;
  const attachLabel = email ? t.t('attach.email', { n: caps?.maxAttachments ?? 10 }) : uploads.list.length >= 2 ? t.t('attach.each') : t.t('attach');

  let banner: ReactNode = null;
  if (blocked) {
    banner = (
      <Banner tone="danger" title={t.t('blocked.title')} actions={(
        <>
          <Button size="sm" variant="secondary" onPress={() => change(removeFragments(text, fragments))}>{t.t('blocked.remove')}</Button>
          {canNote && !editing && <Button size="sm" variant="ghost" onPress={() => { setViolations([]); void sendNote(text, []); }}>{t.t('blocked.asNote')}</Button>}
          {permissions.has('moderation.rules.view') && (
            <Button size="sm" variant="ghost" onPress={() => navigate(`/projects/${pid}/settings/moderation`)}>{t.t('blocked.rules')}</Button>
          )}
        </>
      )}>
        {violations.map((v) => <div key={v.fragment}>{t.t('blocked.rule', { rule: v.rule, fragment: v.fragment })}</div>)}
        <div>{t.t('blocked.hint')}</div>
      </Banner>
    );
  } else if (refusal) {
    const action = refusal.action === 'billing' ? (
      <Button size="sm" variant="secondary" onPress={() => navigate(`/projects/${pid}/settings/project/billing`)}>{t.t('error.quota.link')}</Button>
    ) : refusal.action === 'template' && onPickTemplate ? (
      <Button size="sm" variant="secondary" onPress={onPickTemplate}>{t.t('error.window.pick')}</Button>
    ) : null;
    banner = <Banner tone="danger" title={refusal.title} onClose={() => setRefusal(null)} actions={action}>{refusal.text}</Banner>;
  }

  return (
    <div
      className={`composer${mode === 'note' ? ' composer-note' : ''}${dragging ? ' composer-drop' : ''}`}
      onDragOver={(e) => {
        if (!attachAllowed || !e.dataTransfer.types.includes('Files')) return;
        e.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(e) => {
        setDragging(false);
        if (!attachAllowed) return;
        e.preventDefault();
        addFiles([...e.dataTransfer.files]);
      }}
    >
      {dragging && <div className="composer-dropzone">{t.t('attach.drop')}</div>}
      {!canSend && <div className="composer-lead">{t.t(telephony ? 'noteOnly.pbx' : 'noteOnly')}</div>}
      {website && mode === 'message' && canSend && !editing && <Banner tone="info">{t.t('website')}</Banner>}
      {banner}
      {editing && (
        <div className="composer-reply composer-editing" role="status">
          <div className="composer-reply-text"><span>{t.t('edit.bar', { text: (editing.text ?? '').replace(/\s+/g, ' ') })}</span></div>
          <Button size="sm" variant="ghost" onPress={endEdit}>{t.t('edit.cancel')}</Button>
        </div>
      )}
      {reply && mode === 'message' && !email && (
        <div className="composer-reply" aria-label={t.t('reply.bar')}>
          <div className="composer-reply-text">
            <strong>{t.t('reply.bar')}</strong>
            <span>{(reply.text ?? '').replace(/\s+/g, ' ')}</span>
          </div>
          <IconButton icon="close" size="sm" label={t.t('reply.remove')} onPress={() => setReplyTarget(pid, cid, null)} />
        </div>
      )}
      <div className="composer-head">
        {canSend && canNote && !editing && (
          <SegmentedControl<Mode> size="sm" label={t.t('mode.label')} value={mode} onChange={switchMode}
            items={[{ value: 'message', label: t.t('mode.message') }, { value: 'note', label: t.t('mode.note') }]} />
        )}
        <span className="composer-line">{line}</span>
      </div>
      {uploads.list.length > 0 && (
        <div className="composer-chips" role="list">
          {uploads.list.map((u) => <UploadChip key={u.key} upload={u} onRemove={() => uploads.remove(u.key)} onRetry={() => uploads.retry(u.key)} />)}
          {email && <span className={tooManyFiles ? 'composer-files composer-over' : 'composer-files'}>
            {tooManyFiles ? t.t('files.tooMany', { n: caps?.maxAttachments ?? 10 }) : t.t('files.count', { n: uploads.list.length, max: caps?.maxAttachments ?? 10 })}
          </span>}
        </div>
      )}
      {paused && run ? <ScenarioLock pid={pid} cid={cid} run={run} moving={moving} /> : (
        <>
          {mode === 'message' && letter.fields}
          <div className="composer-body">
            <ComposerInput
              ref={field}
              mode={mode}
              email={email}
              value={text}
              invalid={length > limit || blocked}
              onChangeText={(next) => {
                change(next);
                setCursor(field.current?.selectionStart ?? next.length);
                setListIndex(0);
              }}
              onCursor={setCursor}
              list={listKeys}
              onEscape={escape}
              onSend={() => submit()}
              onPasteFiles={attachAllowed ? addFiles : undefined}
            />
            {listOpen && (
              <FieldList id={`composer-list-${cid}`} label={t.t(mention ? 'mention.title' : 'quick.title')} options={options}
                index={Math.min(listIndex, options.length - 1)} empty={t.t(mention ? 'mention.none' : 'quick.nothing')} onPick={pick} />
            )}
          </div>
          <div className="composer-foot">
            {attachAllowed && (
              <>
                <IconButton icon="paperclip" label={attachLabel} onPress={() => fileInput.current?.click()} />
                <input ref={fileInput} type="file" multiple hidden onChange={(e) => {
                  addFiles([...(e.target.files ?? [])]);
                  e.target.value = '';
                }} />
              </>
            )}
            {showTools && (
              <>
                <QuickRepliesButton pid={pid} teamName={teamName} onPick={insert} />
                <SuggestButton pid={pid} cid={cid} suggest={deps.suggest} onPick={insert} />
                {tools?.({ text, clear: () => change(''), windowClosed: left !== null && left <= 0 })}
              </>
            )}
            <span className="composer-send">
              {showCounter && (
                <span className={length > limit ? 'composer-counter composer-over' : 'composer-counter'} aria-live="polite">
                  {t.t(mode === 'message' && caps?.bytes ? 'counter.bytes' : 'counter', { n: length, max: limit })}
                </span>
              )}
              {email && mode === 'message' && <span className="composer-hint">{t.t('ctrlEnter')}</span>}
              <Button variant="primary" onPress={() => submit()} disabled={!canSubmit} loading={savingNote || savingEdit}>
                {editing ? t.t('edit.save') : pending ? t.t('waitFiles') : mode === 'note' ? t.t('addNote') : t.t('send')}
              </Button>
            </span>
          </div>
        </>
      )}
      {run && (
        <ConfirmDialog open={confirmStop} onClose={() => setConfirmStop(false)} tone="warning"
          title={t.t('stop.title', { name: run.flow_name })} consequences={[t.t('stop.effect'), t.t('stop.takeover')]}
          confirmLabel={t.t('stop.confirm')} onConfirm={() => submit(true)} />
      )}
    </div>
  );
}

function UploadChip({ upload, onRemove, onRetry }: { upload: Upload; onRemove(): void; onRetry(): void }) {
  const t = useComposerText();
  const format = useFormat();
  const percent = Math.round(upload.progress * 100);
  const status = upload.state === 'uploading' ? `${t.t('chip.uploading')}${percent > 0 ? ` ${percent}%` : ''}`
    : upload.state === 'checking' ? t.t('chip.checking')
      : upload.state === 'error' ? t.t(`upload.${upload.error ?? 'other'}`) : format.bytes(upload.size);
  return (
    <div role="listitem" className={`composer-chip${upload.state === 'error' ? ' composer-chip-error' : ''}`}>
      {upload.state === 'uploading' || upload.state === 'checking' ? <Spinner size={14} /> : null}
      <span className="composer-chip-name" title={upload.name}>{upload.name}</span>
      <span className="composer-chip-state" aria-live="polite">{status}</span>
      {upload.state === 'error' && upload.error !== 'too_large' && upload.error !== 'infected' && (
        <Button size="sm" variant="ghost" onPress={onRetry}>{t.t('chip.retry')}</Button>
      )}
      <IconButton icon="close" size="sm" label={t.t('chip.remove', { name: upload.name })} onPress={onRemove} />
    </div>
  );
}

