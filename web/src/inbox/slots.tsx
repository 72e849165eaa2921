// The composer, the message drawing and the outbox rows put into the conversation view's slots.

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
import { composerMessages } from './composer/messages';
import { dismissOut, resendMessage, retryOut, type OutgoingEnv } from './composer/outgoing';
import { setEditTarget, setReplyTarget } from './composer/reply';
import { messagesFor } from '../core/i18n';
import { useFeedLookup, useInboxLookup } from './lookup';
import { MessageView, type MessageContext } from './message/MessageView';
import { OutView } from './message/OutView';
import { usePending } from './PlainRows';
import { fillViewSlots, type ComposerProps, type MessageViewProps, type OutViewProps } from './viewSlots';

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

function ComposerSlot({ pid, conv, channel, channelLabel, lastIncomingAt, onSent }: ComposerProps) {
  const me = useMe();
  const lookup = useInboxLookup();
  const members = useMemo(() => lookup.members.map((m) => ({ id: m.user_id, label: m.name || m.user_id })), [lookup.members]);
  return (
    <Composer pid={pid} cid={conv.id} me={me} channel={channel} channelLabel={channelLabel || null}
      lastIncomingAt={lastIncomingAt === null ? null : new Date(lastIncomingAt).toISOString()} members={members} onSent={onSent} />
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
    canRecordings: perms.has('chats.calls.recordings'),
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
  return <MessageView message={row.msg} quoted={row.quoted} first={row.first} last={row.last} highlighted={highlighted} pending={pending} ctx={ctx} />;
});

function OutSlot({ row }: OutViewProps) {
  const env = useOutgoingEnv();
  const item = row.item as OutEntry;
  return <OutView item={item} onAgain={() => retryOut(env, item)} onDismiss={() => dismissOut(item)} />;
}

fillViewSlots({ composer: ComposerSlot, message: MessageSlot, out: OutSlot });
