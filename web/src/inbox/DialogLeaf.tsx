// The conversation view: header, feed, and docked above the composer the jump banner, the typing
// line and the scenario strip. Keyed by conversation id, so another conversation starts afresh.

import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { api, isApiError } from '../core/api';
import { copyText } from '../core/desktop';
import { useErrorText, useFormat } from '../core/i18n';
import { useProjectId, useSearchParams } from '../core/navigation';
import { usePermissions } from '../core/permissions';
import { useSession } from '../core/session';
import { Banner, Button, ConfirmDialog, EmptyState, ErrorState, Spinner, toast, useChannelLabel, useIsMobile } from '../kit';
import { useConversation, useConversationRun, useTypingNow } from './data/hooks';
import { markMoment } from './marks';
import { deleteNote as deleteCachedNote } from './data/messages';
import { useStore } from './data/store';
import { noteJump, type NoteJump } from './data/stores';
import type { Message, Note } from './data/types';
import { channelLabelOf, DialogHeader, headerTitle } from './DialogHeader';
import { Feed, type FeedHandle } from './Feed';
import { useProjectMoving } from '../core/directory';
import { FeedLookup, useInboxLookup } from './lookup';
import { useInboxText } from './messages';
import {
  deleteErrors, deleteMessage, noteErrors, pending, reactionErrorText, reactMessage,
} from './operations';
import { DayRow, MessageRow, NotesBlock, OutRow } from './PlainRows';
import { isWebsiteForm } from './message/rules';
import { buildRows, keepRows, type Row } from './rows';
import { RunStrip } from './RunStrip';
import { useFeed } from './useFeed';
import { useViewSlots, type MessageActions } from './viewSlots';
import { ClientPanel, ClientPanelSheet, useWideWindow } from './mail/ClientPanel';
import { useMailText } from './mail/messages';
import { ThreadRow } from './mail/Letter';
// The composer, messages and outbox rows of the view, with the view's own code.
import './slots';

export interface DialogLeafProps {
  id: string;
  onBack(): void;
  compactPanel?: boolean;
  /** The search hit to show (from "at" and "mid"), while this view is the selected one. */
  jump: { at: string; mid: string } | null;
}

export default function DialogLeaf({ id, onBack, jump }: DialogLeafProps) {
  useLayoutEffect(() => markMoment('inbox:view'), []);
  const t = useInboxText();
  const fmt = useFormat();
  const pid = useProjectId();
  const qc = useQueryClient();
  const perms = usePermissions();
  const [params, setParams] = useSearchParams();
  const { state: session } = useSession();
  const me = session.status === 'ready' ? session.info.user_id : null;
  const lookup = useInboxLookup();
  const moving = useProjectMoving();
  const slots = useViewSlots();
  const channelName = useChannelLabel();
  const narrow = useIsMobile();
  const read = useConversation(pid, id);
  const conv = read && 'conv' in read ? read.conv : null;
  const partial = read && 'partial' in read ? read.partial : null;
  const jumpAt = jump && Number.isFinite(Date.parse(jump.at)) ? Date.parse(jump.at) : null;
  const feedRef = useRef<FeedHandle>(null);
  const mailText = useMailText();
  const wide = useWideWindow();
  const [panelOpen, setPanelOpen] = useState(false);
  // "letter" = "new": the composer starts a new letter; the key goes at once.
  const [newLetter] = useState(() => params.get('letter') === 'new');
  useEffect(() => {
    if (params.get('letter') === null) return;
    setParams((current) => {
      const next = new URLSearchParams(current);
      next.delete('letter');
      return next;
    }, { replace: true });
  }, [params, setParams]);

  const feed = useFeed({
    pid, cid: id, conv, me, jumpAt,
    canNotes: perms.has('chats.notes.view'),
    canViewDeleted: perms.has('chats.messages.view_deleted'),
    active: true,
  });
  const built = useMemo(() => buildRows(feed.entries, (ms) => fmt.day(ms)), [feed.entries, fmt]);
  const kept = useRef<Row[]>([]);
  const rows = useMemo(() => (kept.current = keepRows(kept.current, built)), [built]);
  // Worked out once per change of the feed, not at every drawing of the view (a long feed holds thousands).
  const feedMessages = useMemo(() => feed.entries.flatMap((entry) => (entry.type === 'msg' ? [entry.msg] : [])), [feed.entries]);
  const lastIncoming = useMemo(() => feed.entries.findLast((entry) => entry.type === 'msg' && entry.msg.direction === 'in')?.at ?? null, [feed.entries]);
  const run = useConversationRun(pid, id, perms.has('project.automation.view') || perms.has('chats.conversations.view')).data ?? null;
  const typing = useTypingNow(pid, id);

  const endJump = useCallback(() => {
    setParams((current) => {
      const next = new URLSearchParams(current);
      next.delete('at');
      next.delete('mid');
      return next;
    }, { replace: true });
  }, [setParams]);
  const onSent = useCallback(() => {
    if (jump) endJump();
    feedRef.current?.toEnd();
  }, [jump, endJump]);

  const feedShown = !feed.isLoading && !feed.error;
  // A found message is centred once it is loaded.
  const jumped = useRef<string | null>(null);
  useEffect(() => {
    if (!jump || jumped.current === jump.mid || !feedShown) return;
    const row = rows.find((r) => r.kind === 'msg' && r.msg.id === jump.mid);
    if (!row) return;
    jumped.current = jump.mid;
    requestAnimationFrame(() => feedRef.current?.jumpTo(row.key, jump.mid));
  }, [jump, rows, feedShown]);

  // A note asked for elsewhere: its block is centred and the note highlighted.
  const noteMark = useRef<string | null>(null);
  const wanted = useStore(noteJump, useCallback((value: NoteJump | null) => (value && value.pid === pid && value.cid === id ? value : null), [pid, id]));
  useEffect(() => {
    if (!wanted || !feedShown) return;
    const row = rows.find((r) => r.kind === 'notes' && r.notes.some((note) => note.id === wanted.noteId));
    if (!row) return;
    noteJump.set(null);
    noteMark.current = wanted.noteId;
    requestAnimationFrame(() => feedRef.current?.jumpTo(row.key, wanted.noteId));
  }, [wanted, rows, feedShown]);

  // The step waiting for the member's confirmation.
  const [asking, setAsking] = useState<{ message: Message } | { note: Note } | null>(null);

  const actions = useMemo<MessageActions>(() => ({
    canReact: perms.has('chats.messages.send') && !moving,
    canDelete: perms.has('chats.messages.delete') && !moving,
    react(message: Message, emoji: string | null) {
      void pending({ op: 'react', pid, cid: id, messageId: message.id, emoji },
        (operationId) => reactMessage(pid, id, message.id, operationId, emoji))
        .catch((error) => toast.error(reactionErrorText(t, error)));
    },
    deleteForClient(message: Message) {
      setAsking({ message });
    },
    copy(text: string) {
      void copyText(text).then((ok) => (ok ? toast.success(t.t('copy.done')) : toast.error(t.t('copy.failed'))));
    },
  }), [perms, moving, pid, id, t]);

  const deleteNote = useCallback((note: Note) => setAsking({ note }), []);
  const errorText = useErrorText();

  // The deletion is recorded as pending before it is sent: its outcome may arrive before the answer.
  const confirmDelete = async (message: Message) => {
    try {
      await pending({ op: 'delete', pid, cid: id, messageId: message.id }, (operationId) => deleteMessage(pid, id, message.id, operationId));
      toast.info(t.t('delete.sent'));
    } catch (error) {
      toast.error(errorText(error, deleteErrors(t)));
    }
  };
  const confirmNote = async (note: Note) => {
    try {
      await api.messaging.delete_note({ project_id: pid, conversation_id: id, note_id: note.id });
      deleteCachedNote(qc, pid, id, note.id);
      toast.success(t.t('note.deleted'));
    } catch (error) {
      toast.error(errorText(error, noteErrors(t)));
    }
  };

  const MessageView = slots.message;
  const OutView = slots.out;
  const NotesView = slots.notes;
  const renderRow = useCallback((row: Row, highlighted: boolean) => {
    switch (row.kind) {
      case 'day': return <DayRow label={row.label} />;
      case 'notes': {
        const mark = highlighted ? row.notes.find((n) => n.id === noteMark.current)?.id ?? null : null;
        const canDelete = perms.has('chats.notes.write') && !moving;
        return NotesView
          ? <NotesView row={row} me={me} highlight={mark} canDelete={canDelete} onDelete={deleteNote} />
          : <NotesBlock notes={row.notes} me={me} lookup={lookup} highlight={mark} canDelete={canDelete} onDelete={deleteNote} onCopy={actions.copy} />;
      }
      case 'thread': return <ThreadRow label={row.label} />;
      case 'out': return OutView ? <OutView pid={pid} cid={id} row={row} /> : <OutRow row={row} />;
      default: return MessageView
        ? <MessageView pid={pid} cid={id} conv={conv} row={row} me={me} pending={false} highlighted={highlighted} actions={actions} />
        : <MessageRow row={row} me={me} highlighted={highlighted} actions={actions} />;
    }
  }, [me, lookup, perms, moving, deleteNote, actions, MessageView, OutView, NotesView, pid, id, conv]);

  if (isApiError(feed.error, 'not_found')) {
    return (
      <div className="inbox-placeholder">
        <EmptyState icon="block" title={t.t('conversation.notFound')} action={<Button size="sm" onPress={onBack}>{t.t('conversation.back')}</Button>}>
          {t.t('conversation.notFoundHint')}
        </EmptyState>
      </div>
    );
  }

  const account = lookup.account(conv?.account_id);
  const Composer = slots.composer;
  // Read only once the whole history is in: one earlier chat message makes it an ordinary conversation.
  const website = !jump && isWebsiteForm(account?.channel ?? null, !feed.hasOlder, feedMessages);
  const typingName = typing ? (typing.actorKind === 'member' ? lookup.memberName(typing.actorId) : headerTitle(t, conv ?? partial)) : null;

  const view = (
    <div className="dialog">
      <DialogHeader pid={pid} conv={conv} partial={partial} me={me} lookup={lookup} moving={moving} onBack={narrow ? onBack : undefined}
        onClientCard={conv && !wide ? () => setPanelOpen(true) : undefined} />
      {partial && !conv && <Banner tone="info">{t.t('view.partial')}</Banner>}
      {!feedShown && !feed.error ? (
        <div className="inbox-center dialog-feed-state"><Spinner /></div>
      ) : feed.error ? (
        <div className="dialog-feed-state"><ErrorState error={feed.error} onRetry={feed.refetch} /></div>
      ) : (
        <FeedLookup.Provider value={lookup}>
          <Feed ref={feedRef} bookKey={`${pid}/${id}`} rows={rows} hasOlder={feed.hasOlder} loadingOlder={feed.loadingOlder} loadOlder={feed.loadOlder}
            highlight={null} renderRow={renderRow} />
        </FeedLookup.Provider>
      )}
      <div className="dialog-dock">
        {jump && (
          <div className="dialog-strip dialog-jump" role="status">
            <span>{t.t('jump.banner')}</span>
            <Button size="sm" variant="secondary" onPress={endJump}>{t.t('jump.latest')}</Button>
          </div>
        )}
        {typingName && <div className="dialog-typing" aria-live="polite">{t.t('row.typing', { name: typingName })}</div>}
        {run && <RunStrip pid={pid} cid={id} run={run} moving={moving} />}
        {conv && Composer && (
          <Composer pid={pid} conv={conv} channel={account?.channel ?? null}
            channelLabel={account?.channel ? channelLabelOf(channelName(account.channel), account.title) : ''}
            lastIncomingAt={lastIncoming} onSent={onSent} newLetter={newLetter} website={website} />
        )}
      </div>
      <ConfirmDialog open={!!asking && 'message' in asking} onClose={() => setAsking(null)} title={t.t('delete.title')}
        consequences={[t.t('delete.effect'), t.t('delete.keeps')]} confirmLabel={t.t('delete.submit')}
        onConfirm={() => asking && 'message' in asking && confirmDelete(asking.message)} />
      <ConfirmDialog open={!!asking && 'note' in asking} onClose={() => setAsking(null)} title={t.t('note.title')}
        consequences={t.t('note.effect')} confirmLabel={t.t('note.submit')}
        onConfirm={() => asking && 'note' in asking && confirmNote(asking.note)} />
    </div>
  );
  if (!conv) return view;
  // The client panel: beside the view on a wide window, else in a sheet from the header.
  return wide ? (
    <div className="dialog-with-panel">
      {view}
      <aside className="dialog-panel" aria-label={mailText.t('panel.title')}><ClientPanel pid={pid} conv={conv} /></aside>
    </div>
  ) : (
    <>
      {view}
      <ClientPanelSheet open={panelOpen} onClose={() => setPanelOpen(false)} pid={pid} conv={conv} />
    </>
  );
}

