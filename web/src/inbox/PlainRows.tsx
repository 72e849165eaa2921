// Plain drawing of the feed's rows until the full message drawing fills its slot: side, text or
// kind, time, reactions, the pending line; notes as one block; the actions menu by permission.

import { memo, useCallback } from 'react';
import { callPreview, useCallTitleText } from '../calls/titleMessages';
import { useFormat } from '../core/i18n';
import { IconButton, Menu, type MenuItem } from '../kit';
import { useStore } from './data/store';
import { pendingOps, type PendingOp } from './data/stores';
import type { Message, Note } from './data/types';
import type { InboxLookup } from './lookup';
import { useInboxText } from './messages';
import { EMOJIS } from './operations';
import { kindName } from './preview';
import type { Row } from './rows';
import type { MessageActions } from './viewSlots';

/** Whether an operation on this message waits for the platform. */
export function usePending(messageId: string): boolean {
  return useStore(pendingOps, useCallback((all: Readonly<Record<string, PendingOp>>) =>
    Object.values(all).some((op) => op.messageId === messageId), [messageId]));
}

export function DayRow({ label }: { label: string }) {
  return <div className="feed-day" role="separator"><span>{label}</span></div>;
}

function Reactions({ message, me, onReact }: { message: Message; me: string | null; onReact?: (emoji: string) => void }) {
  if (message.reactions.length === 0) return null;
  const counts = new Map<string, { n: number; mine: boolean }>();
  for (const r of message.reactions) {
    const entry = counts.get(r.emoji) ?? { n: 0, mine: false };
    counts.set(r.emoji, { n: entry.n + 1, mine: entry.mine || (r.actor_kind === 'member' && r.actor === me) });
  }
  return (
    <div className="feed-reactions">
      {[...counts].map(([emoji, { n, mine }]) => (
        <button key={emoji} type="button" className={['feed-reaction', mine && 'feed-reaction-mine'].filter(Boolean).join(' ')}
          aria-pressed={mine} aria-label={`${emoji} ${n}`} disabled={!onReact} onClick={() => onReact?.(emoji)}>
          <span className="feed-reaction-emoji">{emoji}</span> {n}
        </button>
      ))}
    </div>
  );
}

function messageText(message: Message): string {
  return message.text ?? message.transcript ?? '';
}

export const MessageRow = memo(function MessageRow({ row, me, highlighted, actions }: {
  row: Extract<Row, { kind: 'msg' }>; me: string | null; highlighted: boolean; actions: MessageActions;
}) {
  const t = useInboxText();
  const calls = useCallTitleText();
  const fmt = useFormat();
  const message = row.msg;
  const pending = usePending(message.id);
  const text = messageText(message);
  const mine = message.reactions.find((r) => r.actor_kind === 'member' && r.actor === me)?.emoji ?? null;
  const react = (emoji: string) => actions.react(message, emoji === mine ? null : emoji);
  const items: MenuItem[] = [];
  if (actions.canReact && !message.deleted) {
    items.push({ type: 'label', label: t.t('action.react') });
    for (const emoji of EMOJIS) items.push({ label: emoji, checked: emoji === mine, onSelect: () => react(emoji) });
  }
  if (text !== '') items.push({ label: t.t('action.copy'), icon: 'copy', onSelect: () => actions.copy(window.getSelection()?.toString() || text) });
  if (actions.canDelete && message.direction === 'out' && !message.deleted) {
    items.push({ type: 'separator' }, { label: t.t('action.deleteForClient'), icon: 'trash', tone: 'danger', onSelect: () => actions.deleteForClient(message) });
  }
  const side = message.kind === 'system' ? 'system' : message.direction === 'out' ? 'out' : 'in';
  return (
    <div className={['feed-msg', `feed-msg-${side}`, row.first && 'feed-first', row.last && 'feed-last', highlighted && 'feed-highlight'].filter(Boolean).join(' ')}
      data-message-id={message.id}>
      <div className="feed-bubble">
        {row.quoted === null && message.reply_to_message_id && <div className="feed-quote">{t.t('feed.replyEarlier')}</div>}
        {row.quoted && <div className="feed-quote">{messageText(row.quoted) || kindName(t, row.quoted.kind)}</div>}
        <div className={message.deleted ? 'feed-text feed-deleted' : 'feed-text'}>
          {message.deleted && text === '' ? t.t('preview.deleted') : message.kind === 'call' ? callPreview(calls, message.call) : text !== '' ? text : kindName(t, message.kind)}
        </div>
        <div className="feed-meta">
          {message.edited && <span>{t.t('feed.edited')}</span>}
          <time dateTime={message.sent_at}>{fmt.time(message.sent_at)}</time>
        </div>
        <Reactions message={message} me={me} onReact={actions.canReact ? react : undefined} />
        {pending && <div className="feed-pending" role="status">{t.t('feed.pending')}</div>}
      </div>
      {items.length > 0 && (
        <Menu label={t.t('feed.actions')} items={items}
          trigger={<IconButton icon="more" size="sm" variant="ghost" label={t.t('feed.actions')} className="feed-actions" />} />
      )}
    </div>
  );
});

export const NotesBlock = memo(function NotesBlock({ notes, me, lookup, highlight, canDelete, onDelete, onCopy }: {
  notes: readonly Note[]; me: string | null; lookup: InboxLookup; highlight: string | null; canDelete: boolean;
  onDelete(note: Note): void; onCopy(text: string): void;
}) {
  const t = useInboxText();
  const fmt = useFormat();
  return (
    <div className="feed-notes" aria-label={t.t('feed.notes')} role="group">
      {notes.map((note) => {
        const items: MenuItem[] = [];
        if (note.text && !note.deleted) items.push({ label: t.t('action.copy'), icon: 'copy', onSelect: () => onCopy(note.text ?? '') });
        if (canDelete && !note.deleted && note.author_id === me) {
          items.push({ label: t.t('action.deleteNote'), icon: 'trash', tone: 'danger', onSelect: () => onDelete(note) });
        }
        return (
          <div key={note.id} className={['feed-note', note.id === highlight && 'feed-highlight'].filter(Boolean).join(' ')} data-note-id={note.id}>
            <div className="feed-note-head">
              <span>{t.t('feed.noteBy', { name: lookup.memberName(note.author_id) })}</span>
              <time dateTime={note.created_at}>{fmt.time(note.created_at)}</time>
              {items.length > 0 && (
                <Menu label={t.t('feed.actions')} items={items}
                  trigger={<IconButton icon="more" size="sm" variant="ghost" label={t.t('feed.actions')} />} />
              )}
            </div>
            <div className={note.deleted ? 'feed-text feed-deleted' : 'feed-text'}>{note.deleted ? t.t('feed.deletedNote') : note.text}</div>
          </div>
        );
      })}
    </div>
  );
});

export function OutRow({ row }: { row: Extract<Row, { kind: 'out' }> }) {
  const t = useInboxText();
  const text = typeof row.item.text === 'string' ? row.item.text : '';
  return (
    <div className="feed-msg feed-msg-out feed-first feed-last feed-outbox">
      <div className="feed-bubble">
        {row.replyTo && <div className="feed-quote">{messageText(row.replyTo) || kindName(t, row.replyTo.kind)}</div>}
        <div className="feed-text">{text || t.t('kind.other')}</div>
      </div>
    </div>
  );
}
