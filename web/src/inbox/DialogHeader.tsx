// The conversation's header: who and where, its state, and the actions on it.

import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { api, isApiError } from '../core/api';
import { useLocale } from '../core/i18n';
import { usePermissions } from '../core/permissions';
import { useAction } from '../core/query';
import { useGatewayStatus } from '../core/realtime';
import {
  Avatar, Badge, Button, Checkbox, Dialog, IconButton, Input, Link, Menu, Popover, Select, TagChip, Tooltip, useChannelLabel, type MenuItem,
} from '../kit';
import { usePeerPhoto } from './data/hooks';
import type { Conversation } from './data/types';
import { tagName, type InboxLookup } from './lookup';
import { useInboxText, type InboxText } from './messages';
import {
  lostTake, MAX_TAGS_PER_CONVERSATION, patchConversationAssignee, reread, setStatusCached, setTagsCached, tagsErrors, takeErrors, tookConversation,
  transferErrors,
} from './operations';
import type { Known } from './data/stores';
import { useWidth } from './useWidth';

export const TAGS_AT_WIDTH = 760;
export const ICONS_AT_WIDTH = 700;
const STATUSES = ['open', 'pending', 'resolved'] as const;

/** "Telegram «Shop»": the channel's name up to its first comma, and the account's title. */
export function channelLabelOf(channelName: string, accountTitle: string | null | undefined): string {
  const name = channelName.split(',')[0]!.trim();
  return accountTitle ? `${name} «${accountTitle}»` : name;
}

export function headerTitle(t: InboxText, conv: { title?: string | null; kind?: string } | null): string {
  if (!conv) return t.t('view.untitled');
  if (conv.title) return conv.title;
  return conv.kind === 'group' ? t.t('row.group') : t.t('row.untitled');
}

export interface DialogHeaderProps {
  pid: string;
  conv: Conversation | null;
  partial: Known | null;
  me: string | null;
  lookup: InboxLookup;
  moving: boolean;
  onClientCard?: () => void;
  /** On narrow windows the list is not beside the view: a way back to it. */
  onBack?: () => void;
}

export function DialogHeader({ pid, conv, partial, me, lookup, moving, onClientCard, onBack }: DialogHeaderProps) {
  const t = useInboxText();
  const qc = useQueryClient();
  const perms = usePermissions();
  const status = useGatewayStatus();
  const channelName = useChannelLabel();
  const [ref, width] = useWidth<HTMLElement>(1000);
  const shown = conv ?? partial;
  const cid = shown?.id ?? '';
  const account = lookup.account(shown?.account_id);
  const photo = usePeerPhoto(pid, cid, !!conv?.peer_photo).data ?? null;
  const compact = width <= ICONS_AT_WIDTH;
  const own = perms.me?.visibility === 'own';
  const title = headerTitle(t, shown ?? null);
  const label = account?.channel ? channelLabelOf(channelName(account.channel), account.title) : null;

  const take = useAction<void, unknown>((_, options) => api.messaging.take({ project_id: pid, conversation_id: cid }, options), {
    successToast: t.t('take.done'),
    errors: takeErrors(t),
    onSuccess: () => { if (me) tookConversation(qc, pid, me, cid); },
    onError: (error) => { if (isApiError(error, 'conflict')) lostTake(qc, pid, me, cid); },
  });
  const setStatus = useAction<string, { status?: unknown; seq?: unknown }>((next, options) =>
    api.messaging.set_status({ project_id: pid, conversation_id: cid, body: { status: next } }, options), {
    successToast: (_, next) => t.t('status.toast', { status: t.t(`status.${next as (typeof STATUSES)[number]}`) }),
    onSuccess: (answer, next) => setStatusCached(qc, pid, me, cid, { seq: answer?.seq, status: answer?.status ?? next }),
  });

  if (!shown) return <header className="dialog-header" ref={ref} />;
  const canTake = !!conv && conv.assignee_id === null && perms.has('chats.conversations.take') && !own;
  const canStatus = !!conv && perms.has('chats.conversations.status');
  const canAssign = !!conv && perms.has('chats.conversations.assign');
  const canTag = !!conv && perms.has('chats.conversations.tag');
  const resolved = conv?.status === 'resolved';
  const more: MenuItem[] = [];
  if (canStatus) {
    more.push({ type: 'label', label: t.t('header.changeStatus') });
    for (const s of STATUSES) {
      more.push({ label: t.t(`status.${s}`), checked: conv!.status === s, disabled: moving, onSelect: () => { if (conv!.status !== s) setStatus.mutate(s); } });
    }
  }
  if (onClientCard) more.push({ label: t.t('header.clientCard'), icon: 'person', onSelect: onClientCard });

  return (
    <header className={['dialog-header', compact && 'dialog-header-compact'].filter(Boolean).join(' ')} ref={ref}>
      {onBack && <IconButton icon="arrow-left" label={t.t('conversation.back')} onPress={onBack} />}
      <Avatar name={title} size={40} src={photo} channel={account?.channel ?? undefined} />
      <div className="dialog-header-who">
        <div className="dialog-header-title">
          <h2>{title}</h2>
          {conv?.status === 'pending' && <Badge tone="amber">{t.t('status.pending')}</Badge>}
          {conv?.status === 'resolved' && <Badge tone="online">{t.t('status.resolved')}</Badge>}
          {status !== 'open' && status !== 'idle' && (
            // A narrow header keeps the dot: the words would leave the name no room.
            <Tooltip content={compact ? `${t.t('header.offline')}. ${t.t('header.offlineHint')}` : t.t('header.offlineHint')}>
              <span tabIndex={0} role={compact ? 'img' : undefined} aria-label={compact ? t.t('header.offline') : undefined}>
                <Badge tone="signal" dot>{!compact && t.t('header.offline')}</Badge>
              </span>
            </Tooltip>
          )}
        </div>
        <div className="dialog-header-sub">
          {label && <span>{label}</span>}
          <span>
            {shown.assignee_id
              ? `${t.t('header.assignee')}: ${lookup.memberName(shown.assignee_id)}`
              : t.t('header.unassigned')}
          </span>
          {width > TAGS_AT_WIDTH && <HeaderTags ids={conv?.tag_ids ?? []} lookup={lookup} />}
        </div>
      </div>
      <div className="dialog-header-actions">
        {canTake && (
          <Button size="sm" variant="primary" icon={compact ? 'hand' : undefined} loading={take.isPending} disabled={moving}
            onPress={() => take.mutate()}>{t.t('take')}</Button>
        )}
        {canAssign && <TransferButton pid={pid} conv={conv!} me={me} lookup={lookup} compact={compact} disabled={moving} />}
        {canTag && <TagsButton pid={pid} conv={conv!} me={me} lookup={lookup} compact={compact} disabled={moving} />}
        {canStatus && (
          compact
            ? <IconButton icon={resolved ? 'retry' : 'check'} label={t.t(resolved ? 'header.reopen' : 'header.resolve')} disabled={moving}
                loading={setStatus.isPending} onPress={() => setStatus.mutate(resolved ? 'open' : 'resolved')} />
            : <Button size="sm" variant="secondary" icon={resolved ? 'retry' : 'check'} disabled={moving} loading={setStatus.isPending}
                onPress={() => setStatus.mutate(resolved ? 'open' : 'resolved')}>{t.t(resolved ? 'header.reopen' : 'header.resolve')}</Button>
        )}
        {more.length > 0 && (
          <Menu label={t.t('header.more')} items={more} trigger={<IconButton icon="more" label={t.t('header.more')} />} />
        )}
      </div>
    </header>
  );
}

const HEADER_TAGS = 3;

/** The first tags, and how many more there are with their names in a tooltip. */
function HeaderTags({ ids, lookup }: { ids: readonly string[]; lookup: InboxLookup }) {
  const t = useInboxText();
  const rest = ids.slice(HEADER_TAGS);
  return (
    <>
      {ids.slice(0, HEADER_TAGS).map((id) => <TagChip key={id} name={tagName(lookup, id)} color={lookup.tag(id)?.color ?? 'neutral'} />)}
      {rest.length > 0 && (
        <Tooltip content={t.t('row.moreTags', { names: rest.map((id) => tagName(lookup, id)).join(', ') })}>
          <span className="inbox-tag-more" tabIndex={0}>+{rest.length}</span>
        </Tooltip>
      )}
    </>
  );
}

interface ActionProps { pid: string; conv: Conversation; me: string | null; lookup: InboxLookup; compact: boolean; disabled: boolean }

function TransferButton({ pid, conv, me, lookup, compact, disabled }: ActionProps) {
  const t = useInboxText();
  const qc = useQueryClient();
  const [open, setOpen] = useState(false);
  const [to, setTo] = useState<string | null>(null);
  const assign = useAction<string | null, unknown>((assignee, options) => api.messaging.assign({
    project_id: pid, conversation_id: conv.id, body: { assignee_id: assignee, expected_assignee_id: conv.assignee_id },
  }, options), {
    successToast: (_, assignee) => (assignee ? t.t('transfer.done', { name: lookup.memberName(assignee) }) : t.t('transfer.removed')),
    errors: transferErrors(t),
    onSuccess: (_, assignee) => {
      patchConversationAssignee(qc, pid, me, conv.id, assignee);
      setOpen(false);
    },
    onError: (error) => {
      if (isApiError(error, 'conflict')) {
        reread(qc, pid, me, conv.id);
        setOpen(false);
      }
    },
  });
  const options = lookup.members.filter((m) => m.user_id !== conv.assignee_id).map((m) => ({
    value: m.user_id,
    label: lookup.memberName(m.user_id),
    hint: [typeof m.role_name === 'string' ? m.role_name : null,
      ...(Array.isArray(m.team_ids) ? m.team_ids : []).map((id: string) => lookup.teamName(id))].filter(Boolean).join(', ') || undefined,
  }));
  const show = () => {
    setTo(null);
    setOpen(true);
  };
  return (
    <>
      {compact
        ? <IconButton icon="people" label={t.t('header.transfer')} disabled={disabled} onPress={show} />
        : <Button size="sm" variant="secondary" icon="people" disabled={disabled} onPress={show}>{t.t('header.transfer')}</Button>}
      <Dialog open={open} onClose={() => setOpen(false)} size="sm" title={t.t('transfer.title')} description={t.t('transfer.hint')}
        footer={(
          <>
            <Button onPress={() => setOpen(false)}>{t.t('transfer.cancel')}</Button>
            <Button variant="primary" disabled={!to} loading={assign.isPending} onPress={() => to && assign.mutate(to)}>{t.t('transfer.submit')}</Button>
          </>
        )}>
        <div className="dialog-form">
          <label className="dialog-form-label" htmlFor="transfer-to">{t.t('transfer.to')}</label>
          <Select id="transfer-to" options={options} value={to} onChange={setTo} placeholder={t.t('transfer.pick')} searchable aria-label={t.t('transfer.to')} />
          {conv.assignee_id && (
            <div className="dialog-form-remove">
              <Button size="sm" variant="ghost" icon="close" loading={assign.isPending && assign.variables === null} onPress={() => assign.mutate(null)}>
                {t.t('transfer.remove')}
              </Button>
              <p className="dialog-form-hint">{t.t('transfer.removeHint')}</p>
            </div>
          )}
        </div>
      </Dialog>
    </>
  );
}

function TagsButton({ pid, conv, me, lookup, compact, disabled }: ActionProps) {
  const t = useInboxText();
  const qc = useQueryClient();
  const [locale] = useLocale();
  const perms = usePermissions();
  const [find, setFind] = useState('');
  const change = useAction<{ add?: string[]; remove?: string[] }, { tag_ids?: unknown }>((body, options) =>
    api.messaging.change_conversation_tags({ project_id: pid, conversation_id: conv.id, body }, options), {
    errors: tagsErrors(t),
    onSuccess: (answer) => setTagsCached(qc, pid, me, conv.id, answer?.tag_ids),
    onError: (error) => {
      if (isApiError(error, 'validation_failed')) void qc.invalidateQueries({ queryKey: ['p', pid, 'messaging', 'tags'] });
    },
  });
  const ids = conv.tag_ids ?? [];
  const full = ids.length >= MAX_TAGS_PER_CONVERSATION;
  const search = find.trim().toLocaleLowerCase(locale);
  const tags = lookup.tags.filter((tag) => !search || (tag.name ?? '').toLocaleLowerCase(locale).includes(search));
  const trigger = compact
    ? <IconButton icon="tag" label={t.t('header.tags')} disabled={disabled} />
    : <Button size="sm" variant="secondary" icon="tag" disabled={disabled}>{t.t('header.tags')}</Button>;
  return (
    <Popover label={t.t('tags.title')} width={300} onOpenChange={() => setFind('')} content={(
      <div className="dialog-form">
        <h3>{t.t('tags.title')}</h3>
        {lookup.tags.length > 8 && <Input type="search" icon="search" value={find} onChangeText={setFind} placeholder={t.t('tags.find')} aria-label={t.t('tags.find')} />}
        {lookup.tags.length === 0 && <p className="dialog-form-hint">{t.t('tags.empty')}</p>}
        <div className="dialog-tags">
          {tags.map((tag) => {
            const checked = ids.includes(tag.id);
            return (
              <Checkbox key={tag.id} checked={checked} disabled={disabled || change.isPending || (!checked && full)} label={tag.name ?? tag.id}
                onChange={(next) => change.mutate(next ? { add: [tag.id] } : { remove: [tag.id] })} />
            );
          })}
        </div>
        {full && <p className="dialog-form-hint" role="status">{t.t('tags.limit')}</p>}
        {perms.has('chats.tags.manage') && <Link to={`/projects/${encodeURIComponent(pid)}/conversations/tags`}>{t.t('tags.manage')}</Link>}
      </div>
    )}>
      {trigger}
    </Popover>
  );
}
