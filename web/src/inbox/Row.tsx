// One row of the conversation list or the unassigned queue; drawn again only when its inputs change.

import { memo, useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { useCallTitleText } from '../calls/titleMessages';
import { Avatar, Badge, Button, Counter, Icon, Link, TagChip, Tooltip } from '../kit';
import { useFormat, type Formatters } from '../core/i18n';
import { usePeerPhoto, useTypingNow } from './data/hooks';
import { useStore, type Table } from './data/store';
import { convKey, previews, type Preview } from './data/stores';
import type { Conversation, QueueEntry } from './data/types';
import { tagName, type InboxLookup } from './lookup';
import { useInboxText, type InboxText } from './messages';
import { fitTags, previewString, previewText } from './preview';
import { chipWidth, moreWidth, onTagWidths, tagWidthsVersion } from './tagWidths';
import { useKindWidth } from './useWidth';

export interface RowProps {
  pid: string;
  conv: Conversation | QueueEntry;
  href: string;
  selected: boolean;
  lookup: InboxLookup;
  me: string | null;
  /** Show the assignee's avatar. */
  showAssignee: boolean;
  /** A queue row: waiting time and "Take". */
  queued?: { now: number; taking: boolean; canTake: boolean; onTake(id: string): void };
}

export function conversationTitle(t: InboxText, conv: { title?: string | null; kind?: string }): string {
  if (conv.title) return conv.title;
  return conv.kind === 'group' ? t.t('row.group') : t.t('row.untitled');
}

function PreviewLine({ t, preview }: { t: InboxText; preview: Preview }) {
  const calls = useCallTitleText();
  const line = previewText(t, calls, preview);
  return (
    <span className="inbox-preview" title={previewString(t, line)}>
      {line.you && <span className="inbox-preview-you">{t.t('preview.you')} </span>}
      {line.subject !== null && <><b>{line.subject}</b> — </>}
      {line.text}
    </span>
  );
}

/** The gap between chips, as `.inbox-row-tags` sets it. */
const GAP = 4;

/**
 * Tags that fit beside each other, then "+N" with the rest's names in a tooltip. `kind` names what
 * else shares the line: rows of one kind have as much room for their tags.
 */
function Tags({ t, ids, lookup, kind }: { t: InboxText; ids: readonly string[]; lookup: InboxLookup; kind: string }) {
  const [box, width] = useKindWidth<HTMLDivElement>(kind);
  useSyncExternalStore(onTagWidths, tagWidthsVersion);
  const tags = ids.map((id) => ({ id, name: tagName(lookup, id), color: lookup.tag(id)?.color ?? null }));
  const widths = tags.map((tag) => chipWidth(tag.name));
  const rest = (n: number) => `+${n}`;
  // The label never names more than all the tags: as wide as it can get.
  const fit = fitTags(widths, moreWidth(rest(tags.length)), GAP, width);
  const count = fit.squeezed ? 1 : fit.shown;
  const hidden = tags.slice(count);
  return (
    <div className="inbox-row-tags" ref={box}>
      {tags.slice(0, count).map((tag) => (
        <span key={tag.id} className={fit.squeezed ? 'inbox-tag-squeezed' : undefined}>
          <TagChip name={tag.name} color={tag.color ?? 'neutral'} />
        </span>
      ))}
      {fit.plus && hidden.length > 0 && (
        <Tooltip content={t.t('row.moreTags', { names: hidden.map((tag) => tag.name).join(', ') })}>
          <span className="inbox-tag-more" tabIndex={0}>{rest(hidden.length)}</span>
        </Tooltip>
      )}
    </div>
  );
}

function waitingText(t: InboxText, since: string, now: number, duration: (s: number) => string): string | null {
  const seconds = Math.floor((now - Date.parse(since)) / 1000);
  return Number.isFinite(seconds) && seconds >= 60 ? t.t('queue.waiting', { time: duration(seconds) }) : null;
}

/** Rows scrolled past quicker than this ask for no photo link. */
export const PHOTO_AFTER_MS = 150;

/** True once drawn for `PHOTO_AFTER_MS`. */
function useStayed(): boolean {
  const [stayed, setStayed] = useState(false);
  useEffect(() => {
    if (stayed) return undefined;
    const timer = setTimeout(() => setStayed(true), PHOTO_AFTER_MS);
    return () => clearTimeout(timer);
  }, [stayed]);
  return stayed;
}

/** The row's avatar; only a conversation with a peer photo asks for its link, once drawn a while. */
function PhotoAvatar({ pid, cid, name, channel }: { pid: string; cid: string; name: string; channel?: string }) {
  const photo = usePeerPhoto(pid, cid, useStayed()).data ?? null;
  return <Avatar name={name} size={40} src={photo} channel={channel} />;
}

// Rows scrolled into view format their times again and again: kept for the day they were made in
// (a date of this year is written without its year).
let activityTexts: { day: string; fmt: Formatters; texts: Map<number, string> } | null = null;

function activityText(fmt: Formatters, at: number): string {
  const day = new Date().toDateString();
  if (activityTexts?.day !== day || activityTexts.fmt !== fmt) activityTexts = { day, fmt, texts: new Map() };
  let text = activityTexts.texts.get(at);
  if (text === undefined) {
    text = day === new Date(at).toDateString() ? fmt.time(at) : fmt.date(at);
    activityTexts.texts.set(at, text);
  }
  return text;
}

function RowInner({ pid, conv, href, selected, lookup, me, showAssignee, queued }: RowProps) {
  const t = useInboxText();
  const fmt = useFormat();
  const preview = useStore(previews, useCallback((all: Table<Preview>) => all.get(convKey(pid, conv.id)), [pid, conv.id]));
  const typing = useTypingNow(pid, conv.id);
  const full = 'last_seq' in conv ? conv : null;
  const title = conversationTitle(t, { title: conv.title, kind: full?.kind });
  const account = lookup.account(conv.account_id);
  const channel = account?.channel ?? undefined;
  const typingLine = typing
    ? typing.actorKind === 'contact' ? t.t('row.typing', { name: title }) : typing.actorKind === 'member'
      ? t.t('row.typing', { name: lookup.memberName(typing.actorId) }) : t.t('row.clientTyping')
    : null;
  const tags = full?.tag_ids ?? [];
  const dim = conv.status === 'resolved' && conv.unread === 0;
  const assigneeShown = showAssignee || (conv.assignee_id !== null && conv.assignee_id !== me);
  const waiting = queued && 'waiting_since' in conv ? waitingText(t, conv.waiting_since, queued.now, fmt.duration) : null;
  const status = conv.status === 'pending' || conv.status === 'resolved' ? t.t(`status.${conv.status}`) : null;
  return (
    <div className={['inbox-row', selected && 'inbox-row-selected', dim && 'inbox-row-dim'].filter(Boolean).join(' ')}>
      <Link to={href} className="inbox-row-link" aria-current={selected ? 'page' : undefined}>
        {full?.peer_photo
          ? <PhotoAvatar pid={pid} cid={conv.id} name={title} channel={channel} />
          : <Avatar name={title} size={40} channel={channel} />}
        <span className="inbox-row-main">
          <span className="inbox-row-top">
            <span className="inbox-row-title">{title}</span>
            {full?.kind === 'group' && <Badge>{t.t('row.group')}</Badge>}
            <span className="inbox-row-time">{activityText(fmt, Date.parse(conv.last_activity_at))}</span>
          </span>
          {account?.title && <span className="inbox-row-account">{account.title}</span>}
          <span className="inbox-row-line">
            {typingLine ? <span className="inbox-typing">{typingLine}</span> : preview ? <PreviewLine t={t} preview={preview} /> : null}
            {conv.unread > 0 && <Counter value={conv.unread} label={t.t('row.unread', { count: conv.unread })} />}
          </span>
        </span>
      </Link>
      <div className="inbox-row-bottom">
        {status && <Badge tone={conv.status === 'pending' ? 'amber' : 'online'}>{status}</Badge>}
        {tags.length > 0 && (
          <Tags t={t} ids={tags} lookup={lookup}
            kind={[status, waiting, assigneeShown, queued?.canTake && t.t('take')].join('|')} />
        )}
        {waiting && <span className="inbox-row-waiting">{waiting}</span>}
        {assigneeShown && (
          <Tooltip content={conv.assignee_id ? t.t('row.assignee', { name: lookup.memberName(conv.assignee_id) }) : t.t('row.unassigned')}>
            <span className="inbox-row-assignee" tabIndex={0}>
              {conv.assignee_id
                ? <Avatar name={lookup.memberName(conv.assignee_id)} size={20} src={lookup.photo(conv.assignee_id) ?? null} />
                : <Icon name="person" size={16} />}
            </span>
          </Tooltip>
        )}
        {queued?.canTake && (
          <Button size="sm" variant="secondary" loading={queued.taking} onPress={() => queued.onTake(conv.id)}>{t.t('take')}</Button>
        )}
      </div>
    </div>
  );
}

export const Row = memo(RowInner);
