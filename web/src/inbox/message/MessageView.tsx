// One message of the feed: the bubble with its author, quote, body by kind, meta line, reactions
// and actions. Server data is drawn as text; only http(s) links become anchors, opened outside.

import { memo, type ReactNode } from 'react';
import { useFormat } from '../../core/i18n';
import { navigate } from '../../core/navigation';
import { ContextMenu, IconButton, Menu, Spinner, Tooltip, type MenuItem } from '../../kit';
import { platformError, useInboxText } from '../messages';
import type { Caps } from '../composer/caps';
import { KNOWN_KINDS } from '../data/messages';
import type { Attachment, Message } from '../data/types';
import { LetterBody, LetterHead } from '../mail/Letter';
import { EMOJIS } from '../operations';
import { FileRow, Picture, Player, type Where } from './attachments';
import { CallBody } from './call';
import { FormCard, ReferralCard, TemplateCard } from './cards';
import { useMessageText, type MessageText } from './messages';
import { kindName, useAuthorLabel, useOriginLabel, useQuoteParts, type Names } from './origin';
import { referralCard } from './referral';
import { actionsOf, isFormSubmission, onlyDeleted, statusOf } from './rules';
import { SafeText } from './SafeText';
import { TranscriptPart } from './transcript';
import { Versions } from './Versions';
import './message.css';

export { SafeText } from './SafeText';

export interface MessageCallbacks {
  reply?(message: Message): void;
  react?(message: Message, emoji: string | null): void;
  deleteForClient?(message: Message): void;
  copy?(text: string): void;
  edit?(message: Message): void;
  /** "Retry" of a failed text: sent again as a new message. */
  resend?(message: Message): void;
  jumpTo?(messageId: string): void;
}

export interface MessageContext {
  pid: string;
  cid: string;
  names: Names;
  caps: Caps | null;
  peerReadAt: string | null;
  email: boolean;
  canSend: boolean;
  canEdit: boolean;
  canDelete: boolean;
  canRecordings: boolean;
  /** May see deleted content, and so the earlier texts of edited messages. */
  canViewDeleted: boolean;
  /** May open the scenario or the campaign an origin tag names. */
  canOpen?(link: 'flow' | 'campaign'): boolean;
  callbacks: MessageCallbacks;
}

export interface MessageViewProps {
  message: Message;
  quoted: Message | null;
  first: boolean;
  last: boolean;
  highlighted: boolean;
  pending: boolean;
  ctx: MessageContext;
  /** A letter's thread subject (lower case): its head repeats a subject only when it differs. */
  thread?: string | undefined;
}

function Attachments({ where, list, deniedText, label }: { where: Where; list: readonly Attachment[]; deniedText?: string; label?: string }) {
  return (
    <div className="msg-attachments">
      {list.map((a) => {
        const kind = String(a.kind ?? '');
        const variants = Array.isArray(a.variants) ? a.variants : [];
        if (kind === 'photo' || kind === 'sticker') return <Picture key={a.id} where={where} attachment={a} />;
        if ((kind === 'video' || kind === 'video_note') && variants.includes('poster')) {
          return <Picture key={a.id} where={where} attachment={a} round={kind === 'video_note'} />;
        }
        if (kind === 'voice' || kind === 'audio' || kind === 'recording') {
          return <Player key={a.id} where={where} attachment={a} {...(label ? { label } : {})} {...(deniedText ? { deniedText } : {})} />;
        }
        return <FileRow key={a.id} where={where} attachment={a} />;
      })}
    </div>
  );
}

function Body({ message, ctx, where, thread }: { message: Message; ctx: MessageContext; where: Where; thread?: string | undefined }) {
  const t = useMessageText();
  if (message.kind === 'call') {
    return (
      <>
        <CallBody message={message} where={where}
          ctx={{ member: ctx.names.member, canRecordings: ctx.canRecordings, canSend: ctx.canSend }}
          attachments={(list, label, denied) => <Attachments where={where} list={list} label={label} deniedText={denied} />} />
        {ctx.canRecordings && (message.transcript || message.attachments.some((a) => a.kind === 'recording')) && <TranscriptPart message={message} where={where} />}
      </>
    );
  }
  const attachments = message.attachments;
  if (ctx.email && message.email) {
    return (
      <>
        <LetterHead message={message} mailbox={null} threadSubject={thread} />
        <LetterBody message={message} pid={ctx.pid} cid={ctx.cid} />
        {attachments.length > 0 && <Attachments where={where} list={attachments} />}
      </>
    );
  }
  const parts: ReactNode[] = [];
  if (attachments.length > 0) parts.push(<Attachments key="files" where={where} list={attachments} />);
  else if (['photo', 'sticker', 'video', 'video_note', 'voice', 'audio', 'document', 'recording'].includes(message.kind)) {
    parts.push(<div key="kind" className="msg-muted">{kindName(t, message.kind)}</div>);
  }
  if (message.kind === 'location') parts.push(<div key="loc" className="msg-muted">{t.t('kind.location')}</div>);
  if (message.kind === 'contact') parts.push(<div key="contact" className="msg-muted">{t.t('kind.contact')}</div>);
  if (message.kind === 'unsupported') parts.push(<div key="unsup" className="msg-muted">{t.t('kind.unsupported')}</div>);
  if (!(KNOWN_KINDS as readonly string[]).includes(message.kind) && !message.text && attachments.length === 0) {
    parts.push(<div key="unknown" className="msg-muted">{t.t('kind.unknown')}</div>);
  }
  if (message.kind === 'template' && message.template) parts.push(<TemplateCard key="tpl" template={message.template} />);
  if (message.button_payload) {
    parts.push(
      <Tooltip key="btn" content={t.t('buttonHint', { payload: message.button_payload })}>
        <span className="msg-tag" tabIndex={0}>{t.t('button')}</span>
      </Tooltip>,
    );
  }
  if (message.form) parts.push(<FormCard key="form" message={message} />);
  if (message.text && !(message.form && isFormSubmission(message))) {
    parts.push(<div key="text" className="msg-text"><SafeText text={message.text} /></div>);
  }
  if (message.kind === 'voice' || message.kind === 'video_note') parts.push(<TranscriptPart key="tr" message={message} where={where} />);
  if (message.referral) parts.push(<ReferralCard key="ref" referral={message.referral} />);
  return <>{parts}</>;
}

function Reactions({ message, ctx, t }: { message: Message; ctx: MessageContext; t: MessageText }) {
  if (message.reactions.length === 0) return null;
  const groups = new Map<string, string[]>();
  for (const r of message.reactions) {
    const who = r.actor_kind === 'member' && r.actor === ctx.names.me ? t.t('reaction.yours')
      : r.actor_kind === 'contact' ? ctx.names.title || t.t('author.client')
        : r.actor_kind === 'integration' ? t.t('reaction.integration') : (r.actor && ctx.names.member(r.actor)) || '';
    groups.set(r.emoji, [...(groups.get(r.emoji) ?? []), who]);
  }
  const mine = message.reactions.find((r) => r.actor_kind === 'member' && r.actor === ctx.names.me)?.emoji ?? null;
  const disabled = !ctx.canSend || message.deleted || !ctx.callbacks.react;
  return (
    <div className="msg-reactions">
      {[...groups].map(([emoji, who]) => (
        <button key={emoji} type="button" className={`msg-reaction${emoji === mine ? ' msg-reaction-mine' : ''}`} disabled={disabled}
          aria-pressed={emoji === mine} onClick={() => ctx.callbacks.react?.(message, emoji === mine ? null : emoji)}>
          <span className="msg-reaction-emoji">{emoji}</span> <span>{who.filter(Boolean).join(', ')}</span>
        </button>
      ))}
    </div>
  );
}

/** Where an origin tag leads: the scenario (at its run when known) or the campaign. */
export function originPath(pid: string, m: Message, link: 'flow' | 'campaign'): string {
  const o = m.origin ?? {};
  if (link === 'campaign') return `/projects/${pid}/campaigns/${encodeURIComponent(String(o.campaign_id))}`;
  const run = typeof o.run_id === 'string' && o.run_id !== '' ? `?run=${encodeURIComponent(o.run_id)}` : '';
  return `/projects/${pid}/settings/automation/${encodeURIComponent(String(o.flow_id))}${run}`;
}

/** The origin tag: who or what sent an outgoing message, with the AI mark and the approval parts. */
export function OriginTag({ message, ctx }: { message: Message; ctx: Pick<MessageContext, 'pid' | 'names' | 'email' | 'canOpen'> }) {
  const t = useMessageText();
  const origin = useOriginLabel(message, ctx.names, ctx.email);
  if (!origin) return null;
  return (
    <span className="msg-origin">
      {origin.link && ctx.canOpen?.(origin.link) ? (
        <Tooltip content={t.t(origin.link === 'flow' ? 'origin.flowHint' : 'origin.campaignHint')}>
          <button type="button" className="msg-link-button" onClick={() => navigate(originPath(ctx.pid, message, origin.link!))}>{origin.text}</button>
        </Tooltip>
      ) : origin.text}
      {origin.ai && <Tooltip content={t.t('origin.aiHint')}><span className="msg-tag" tabIndex={0}>{t.t('origin.ai')}</span></Tooltip>}
      {origin.approval.map((part) => <span key={part}> · {part}</span>)}
    </span>
  );
}

/** The delivery state of an outgoing message other than a call, with "Retry" for a failed plain text. */
export function Status({ message, ctx }: { message: Message; ctx: Pick<MessageContext, 'caps' | 'peerReadAt' | 'email' | 'callbacks'> }) {
  const t = useMessageText();
  const inbox = useInboxText();
  const status = message.direction === 'out' && message.kind !== 'call' ? statusOf(message, ctx) : null;
  if (!status) return null;
  return (
    <span className={`msg-status${message.status === 'failed' ? ' msg-status-failed' : ''}`}>
      {status.hint ? <Tooltip content={t.t(status.hint)}><span tabIndex={0}>{t.t(status.key)}</span></Tooltip>
        : t.t(status.key, status.key === 'status.failed' ? { reason: platformError(inbox, status.reason) } : {})}
      {status.retry && ctx.callbacks.resend && (
        <Tooltip content={t.t('retryHint')}>
          <button type="button" className="msg-link-button" onClick={() => ctx.callbacks.resend!(message)}>{t.t('retry')}</button>
        </Tooltip>
      )}
    </span>
  );
}

function Meta({ message, ctx, pending, t }: { message: Message; ctx: MessageContext; pending: boolean; t: MessageText }) {
  const format = useFormat();
  return (
    <div className="msg-meta">
      <OriginTag message={message} ctx={ctx} />
      {message.history && <Tooltip content={t.t('historyHint')}><span tabIndex={0}>{t.t('history')}</span></Tooltip>}
      {message.edited && (ctx.canViewDeleted ? <Versions where={{ pid: ctx.pid, cid: ctx.cid, messageId: message.id }} /> : <span>{t.t('edited')}</span>)}
      <time dateTime={message.sent_at}>{format.time(message.sent_at)}</time>
      {pending && <span className="msg-pending"><Spinner size={12} /> {t.t('pending')}</span>}
      <Status message={message} ctx={ctx} />
    </div>
  );
}

/** The quoted message's author and text; pressing it jumps to the original. */
function Quote({ quoted, names, onJump }: { quoted: Message; names: Names; onJump(): void }) {
  const quote = useQuoteParts(quoted, names);
  return (
    <button type="button" className="msg-quote" onClick={onJump}>
      <strong>{quote.author}</strong>
      <span>{quote.text}</span>
    </button>
  );
}

/** The author line over a group's first bubble, when the author has a label. */
function AuthorLine({ message, names }: { message: Message; names: Names }) {
  const author = useAuthorLabel(message, names);
  return author ? <div className="msg-author">{author}</div> : null;
}

function ReactionStrip({ mine, onPick, t }: { mine: string | null; onPick(emoji: string | null): void; t: MessageText }) {
  return (
    <div className="msg-reaction-strip" role="group" aria-label={t.t('action.react')}>
      {EMOJIS.map((emoji) => (
        <button key={emoji} type="button" className={emoji === mine ? 'msg-reaction-mine' : undefined} aria-pressed={emoji === mine}
          onClick={() => onPick(emoji === mine ? null : emoji)}>{emoji}</button>
      ))}
    </div>
  );
}

function MessageViewInner({ message, quoted, first, last, highlighted, pending, ctx, thread }: MessageViewProps) {
  const t = useMessageText();
  const format = useFormat();
  const where: Where = { pid: ctx.pid, cid: ctx.cid, messageId: message.id };
  if (message.kind === 'system') {
    const card = referralCard(message.referral);
    const referral = card ? t.t(card.kind === 'website' ? 'referral.website' : card.title) : null;
    const line = message.text ?? referral ?? (message.button_payload ? t.t('system.button') : t.t('system'));
    return (
      <div className="msg-system" data-message-id={message.id}>
        {message.text === null && !referral && message.button_payload
          ? <Tooltip content={t.t('buttonHint', { payload: message.button_payload })}><span tabIndex={0}>{line}</span></Tooltip>
          : <SafeText text={line} />} <time dateTime={message.sent_at}>{format.time(message.sent_at)}</time>
        {card && <ReferralCard referral={message.referral} />}
      </div>
    );
  }
  const side = message.direction === 'out' ? 'out' : 'in';
  const actions = actionsOf(message, { ...ctx, me: ctx.names.me });
  const cb = ctx.callbacks;
  const text = message.text ?? '';
  const mine = message.reactions.find((r) => r.actor_kind === 'member' && r.actor === ctx.names.me)?.emoji ?? null;
  const canReact = actions.react && !!cb.react;
  const react = (emoji: string | null) => cb.react?.(message, emoji);
  const copy = actions.copy && cb.copy ? (selection: string) => cb.copy!(selection || text) : null;
  const edit = actions.edit && cb.edit ? () => cb.edit!(message) : null;
  const remove = actions.delete && cb.deleteForClient ? () => cb.deleteForClient!(message) : null;
  const reply = actions.reply && cb.reply ? () => cb.reply!(message) : null;
  // The "more" menu beside the bubble: copy, edit, then the danger action.
  const more: MenuItem[] = [];
  if (copy) more.push({ label: t.t('action.copy'), icon: 'copy', onSelect: () => copy(window.getSelection()?.toString() ?? '') });
  if (edit) more.push({ label: t.t('action.edit'), icon: 'edit', onSelect: edit });
  if (remove) {
    if (more.length > 0) more.push({ type: 'separator' });
    more.push({ label: t.t('action.delete'), icon: 'trash', tone: 'danger', onSelect: remove });
  }
  const deletedOnly = onlyDeleted(message);
  const earlier = !quoted && !ctx.email && !!message.reply_to_message_id && !deletedOnly;
  const hasMeta = last || message.status === 'failed' || pending || message.edited || message.reactions.length > 0;
  const hasActions = !!reply || canReact || more.length > 0;
  const row = (
    <div className={['msg', `msg-${side}`, first && 'msg-first', last && 'msg-last', highlighted && 'msg-highlight'].filter(Boolean).join(' ')}
      data-message-id={message.id}>
      <div className={`msg-bubble${message.deleted ? ' msg-deleted' : ''}${ctx.email ? ' msg-email' : ''}`}>
        {first && <AuthorLine message={message} names={ctx.names} />}
        {message.deleted && !deletedOnly && <div className="msg-deleted-head">{t.t(side === 'out' ? 'deleted.ours' : 'deleted.theirs')}</div>}
        {deletedOnly ? <div className="msg-muted">{t.t('deleted.only')}</div> : (
          <>
            {quoted && !ctx.email && <Quote quoted={quoted} names={ctx.names} onJump={() => cb.jumpTo?.(quoted.id)} />}
            {earlier && <div className="msg-quote msg-quote-earlier">{t.t('quote.earlier')}</div>}
            <Body message={message} ctx={ctx} where={where} thread={thread} />
          </>
        )}
        {hasMeta && <Meta message={message} ctx={ctx} pending={pending} t={t} />}
        <Reactions message={message} ctx={ctx} t={t} />
      </div>
      {hasActions && (
        <div className="msg-actions">
          {reply && <IconButton icon="send" size="sm" variant="ghost" label={t.t(ctx.email ? 'action.replyEmail' : 'action.reply')} onPress={reply} />}
          {canReact && (
            <Menu label={t.t('action.react')} items={EMOJIS.map((emoji) => ({ label: emoji, checked: emoji === mine, onSelect: () => react(emoji === mine ? null : emoji) }))}
              trigger={<IconButton icon="reaction" size="sm" variant="ghost" label={t.t('action.react')} />} />
          )}
          {more.length > 0 && (
            <Menu label={t.t('action.more')} items={more} trigger={<IconButton icon="more" size="sm" variant="ghost" label={t.t('action.more')} />} />
          )}
        </div>
      )}
    </div>
  );
  if (!hasActions) return row;
  // The context menu: reply, copy (the selection when there is one), edit, delete; the reactions as its header.
  return (
    <ContextMenu label={t.t('action.more')} menu={({ selection }) => {
      const items: MenuItem[] = [];
      if (reply) items.push({ label: t.t(ctx.email ? 'action.replyEmail' : 'action.reply'), icon: 'send', onSelect: reply });
      if (selection !== '' && cb.copy) items.push({ label: t.t('action.copySelection'), icon: 'copy', onSelect: () => cb.copy!(selection) });
      else if (copy) items.push({ label: t.t('action.copy'), icon: 'copy', onSelect: () => copy('') });
      if (edit) items.push({ label: t.t('action.edit'), icon: 'edit', onSelect: edit });
      if (remove) {
        if (items.length > 0) items.push({ type: 'separator' });
        items.push({ label: t.t('action.delete'), icon: 'trash', tone: 'danger', onSelect: remove });
      }
      if (items.length === 0 && !canReact) return null;
      return {
        items,
        ...(canReact ? { header: (close: () => void) => <ReactionStrip mine={mine} t={t} onPick={(emoji) => { close(); react(emoji); }} /> } : {}),
      };
    }}>
      {row}
    </ContextMenu>
  );
}

/** Rows are redrawn only when their own message, neighbours' grouping or context changes. */
export const MessageView = memo(MessageViewInner);
