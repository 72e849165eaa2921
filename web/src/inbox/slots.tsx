// The composer, the message drawing, the outbox rows and the client panel's scheduled messages, put into
// the conversation view's slots.

import { useQueryClient } from '@tanstack/react-query';
import { memo, useMemo } from 'react';
import { useLocale } from '../core/i18n';
import { usePermissions } from '../core/permissions';
import { useMe } from './data/hooks';
import { toast } from '../kit';
import { capsOf } from './composer/caps';
import { Composer, pageComposerDeps } from './composer/Composer';
import { sendRefusal } from './composer/errors';
import type { OutEntry } from './composer/keep';
import { composerMessages, useComposerText } from './composer/messages';
import { dismissOut, resendMessage, retryOut, type OutgoingEnv } from './composer/outgoing';
import { setEditTarget, setReplyTarget } from './composer/reply';
import { messagesFor } from '../core/i18n';
import { useFeedLookup, useInboxLookup } from './lookup';
import { MessageView, type MessageContext } from './message/MessageView';
import { useQuoteParts, type Names } from './message/origin';
import { useConversation } from './data/hooks';
import { NotesView } from './message/NotesView';
import { OutView } from './message/OutView';
import { usePending } from './PlainRows';
import { ApprovalStrip } from './scheduled/approvals';
import { ComposerTools } from './scheduled/ComposerTools';
import { PanelScheduled } from './scheduled/PanelScheduled';
import { ScheduledStrip } from './scheduled/ScheduledItem';
import { fillViewSlots, type ComposerProps, type MessageViewProps, type NotesViewProps, type OutViewProps } from './viewSlots';

/** Who is who in message rows: the current member, members' labels, the conversation's title. */
function useNames(title: string | null): Names {
  const me = useMe();
  const lookup = useInboxLookup();
  return useMemo(() => ({ me, title, member: (id: string) => lookup.members.find((m) => m.user_id === id)?.name ?? null }), [me, title, lookup]);
}

/** Sends started outside the composer (retries): a refusal is told by a toast. */
function useOutgoingEnv(): OutgoingEnv {
  const qc = useQueryClient();
  const me = useMe();
  const [locale] = useLocale();
  return useMemo(() => ({
    qc, me, deps: pageComposerDeps.send, now: pageComposerDeps.now, newId: pageComposerDeps.newId,
    onRefused: (item, error) => {
      const shown = sendRefusal(messagesFor(composerMessages, locale), locale, error, { replyTo: !!item.replyTo, channel: null });
      if (shown) toast.error([shown.title, shown.text].filter(Boolean).join(' '));
    },
    onHeld: () => toast.info(messagesFor(composerMessages, locale).t('held')),
  }), [qc, me, locale]);
}

function ComposerSlot({ pid, conv, channel, channelLabel, lastIncomingAt, onSent, newLetter, website }: ComposerProps) {
  const me = useMe();
  const lookup = useInboxLookup();
  const t = useComposerText();
  const members = useMemo(() => lookup.members.map((m) => ({ id: m.user_id, label: m.name || m.user_id })), [lookup.members]);
  // Where a reply goes, for the channels whose clients read it elsewhere than a messenger.
  const account = lookup.account(conv.account_id)?.title ?? null;
  const targetHint = channel === 'web_widget' ? t.t('hint.website', { account: account ?? '' })
    : channel === 'email' ? (account ? t.t('hint.mailbox', { account }) : t.t('hint.mailboxChannel')) : null;
  return (
    <>
      <ApprovalStrip pid={pid} cid={conv.id} />
      <ScheduledStrip pid={pid} cid={conv.id} email={channel === 'email'} />
      <Composer pid={pid} cid={conv.id} me={me} channel={channel} channelLabel={channelLabel || null} targetHint={targetHint} newLetter={newLetter} website={website}
        mailbox={typeof lookup.account(conv.account_id)?.address === 'string' ? (lookup.account(conv.account_id)!.address as string).toLowerCase() : null}
        lastIncomingAt={lastIncomingAt === null ? null : new Date(lastIncomingAt).toISOString()} members={members} teamName={lookup.teamName}
        onSent={onSent}
        tools={(field) => <ComposerTools pid={pid} cid={conv.id} channel={channel} accountId={conv.account_id} onSent={onSent} {...field} />} />
    </>
  );
}

// Drawn again only when its inputs change: the feed draws its rows on every scroll.
const MessageSlot = memo(function MessageSlot({ pid, cid, conv, row, me, highlighted, actions }: MessageViewProps) {
  const perms = usePermissions();
  const lookup = useFeedLookup();
  const env = useOutgoingEnv();
  const pending = usePending(row.msg.id);
  const channel = lookup.account(conv?.account_id)?.channel ?? null;
  const title = conv?.title ?? null;
  const peerReadAt = conv?.peer_read_at ?? null;
  const ctx = useMemo((): MessageContext => ({
    pid, cid, caps: capsOf(channel), peerReadAt, email: channel === 'email',
    names: { me, title, member: (id) => lookup.members.find((m) => m.user_id === id)?.name ?? null },
    canSend: actions.canReact, canEdit: perms.has('chats.messages.edit'), canDelete: actions.canDelete,
    canRecordings: perms.has('chats.calls.recordings'), canViewDeleted: perms.has('chats.messages.view_deleted'),
    canOpen: (link) => perms.has(link === 'flow' ? 'project.automation.view' : 'project.campaigns.view'),
    callbacks: {
      reply: (message) => setReplyTarget(pid, cid, message),
      react: actions.react,
      deleteForClient: actions.deleteForClient,
      copy: actions.copy,
      edit: (message) => setEditTarget(pid, cid, message),
      resend: (message) => resendMessage(env, pid, cid, message),
      jumpTo: (id) => document.querySelector(`[data-message-id="${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'center' }),
    },
  }), [pid, cid, channel, peerReadAt, me, title, lookup, actions, perms, env]);
  return <MessageView message={row.msg} quoted={row.quoted} first={row.first} last={row.last} highlighted={highlighted} pending={pending} ctx={ctx} thread={row.thread} />;
}, (a, b) => (Object.keys(a) as (keyof MessageViewProps)[]).every((name) => (name === 'conv' ? sameConvFields(a.conv, b.conv) : a[name] === b[name])));

/** A row reads only these of its conversation: a new unread count or last message redraws no row. */
function sameConvFields(a: MessageViewProps['conv'], b: MessageViewProps['conv']): boolean {
  return a === b || (!!a && !!b && a.account_id === b.account_id && a.title === b.title && a.peer_read_at === b.peer_read_at);
}

function OutSlot({ pid, cid, row }: OutViewProps) {
  const env = useOutgoingEnv();
  const read = useConversation(pid, cid);
  const names = useNames(read && 'conv' in read ? read.conv.title : null);
  const item = row.item as OutEntry;
  const quote = useQuoteParts(row.replyTo ?? null, names);
  return <OutView item={item} quote={quote} onAgain={() => retryOut(env, item)} onDismiss={() => dismissOut(item)} />;
}

function NotesSlot({ row, me, highlight, canDelete, onDelete }: NotesViewProps) {
  const lookup = useFeedLookup();
  return <NotesView notes={row.notes} me={me} label={lookup.memberName} highlight={highlight} canDelete={canDelete} onDelete={onDelete} />;
}

fillViewSlots({ composer: ComposerSlot, message: MessageSlot, out: OutSlot, notes: NotesSlot, panelScheduled: PanelScheduled });
