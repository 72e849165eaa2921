// One message of the feed: the bubble with its author, quote, body by kind, meta line, reactions
// and actions. Server data is drawn as text; only http(s) links become anchors, opened outside.

import { memo, useState, type ReactNode } from 'react';
import { callClock, callEnded, callTitle, callTone, outcomeLabel, useCallText } from '../../calls/messages';
import { openExternal } from '../../core/desktop';
import { useFormat } from '../../core/i18n';
import { IconButton, Menu, Spinner, Tooltip, type MenuItem } from '../../kit';
import { platformError, useInboxText } from '../messages';
import type { Caps } from '../composer/caps';
import { KNOWN_KINDS } from '../data/messages';
import type { Attachment, Message } from '../data/types';
import { LetterBody, LetterHead } from '../mail/Letter';
import { FileRow, Picture, Player, type Where } from './attachments';
import { transcriptError, useMessageText, type MessageText } from './messages';
import { authorLine, kindName, originTag, quoteParts, type Names } from './origin';
import { actionsOf, formFieldsOf, isFormSubmission, isWebLink, linkParts, onlyDeleted, statusOf } from './rules';
import './message.css';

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

const REACTIONS = ['👍', '❤️', '😂', '😮', '🙏', '🔥'];

/** Text with its http(s) links as anchors; nothing of the text is ever read as markup. */
export function SafeText({ text }: { text: string }) {
  return (
    <>
      {linkParts(text).map((part, i) => (part.href ? (
        <a key={i} href={part.href} rel="noopener noreferrer nofollow" target="_blank" onClick={(event) => {
          event.preventDefault();
          if (isWebLink(part.href)) void openExternal(part.href!);
        }}>{part.text}</a>
      ) : <span key={i}>{part.text}</span>))}
    </>
  );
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

function Transcript({ message }: { message: Message }) {
  const t = useMessageText();
  const [shown, setShown] = useState(true);
  if (message.deleted && !message.transcript) return null;
  if (message.transcript) {
    return (
      <div className="msg-transcript">
        <button type="button" className="msg-link-button" aria-expanded={shown} onClick={() => setShown(!shown)}>
          {t.t(shown ? 'transcript.hide' : 'transcript.show')}
        </button>
        {shown && <div className="msg-transcript-box"><strong>{t.t('transcript')}</strong><div><SafeText text={message.transcript} /></div></div>}
      </div>
    );
  }
  if (message.transcript_state === 'pending') return <div className="msg-transcript msg-muted">{t.t('transcript.pending')}</div>;
  if (message.transcript_state === 'failed') {
    return <div className="msg-transcript msg-muted">{t.t('transcript.failed', { reason: transcriptError(t, message.transcript_error) })}</div>;
  }
  return null;
}

function CallBody({ message, ctx, where }: { message: Message; ctx: MessageContext; where: Where }) {
  const t = useCallText();
  const call = message.call;
  if (!call) return <div className="msg-call-title">{t.t('title.other')}</div>;
  const status = call.status;
  const tone = callTone(status);
  const parts: string[] = [];
  const talk = typeof call.talk_seconds === 'number' ? call.talk_seconds : null;
  const total = typeof call.duration_seconds === 'number' ? call.duration_seconds : null;
  if ((status === 'answered' || status === 'completed') && talk !== null) parts.push(t.t('card.talk', { time: callClock(talk) }));
  if (status === 'completed' && total !== null && total !== talk) parts.push(t.t('card.total', { time: callClock(total) }));
  if (callEnded(status) && status !== 'completed' && total !== null) parts.push(t.t('card.ringing', { time: callClock(total) }));
  if (status === 'answered' || status === 'completed') {
    const member = typeof call.member_id === 'string' ? ctx.names.member(call.member_id) : null;
    if (member) parts.push(t.t('card.agent', { name: member }));
    else if (typeof call.employee === 'string' && call.employee !== '') parts.push(t.t('card.agent', { name: t.t('card.ext', { ext: call.employee }) }));
  }
  if (typeof call.line === 'string' && call.line !== '') parts.push(t.t('card.line', { line: call.line }));
  const recordings = message.attachments.filter((a) => a.kind === 'recording' || a.kind === 'audio' || a.kind === 'voice');
  const alert = tone === 'alert' && call.direction === 'in';
  return (
    <div className={`msg-call${alert ? ' msg-call-alert' : ''}`}>
      <div className="msg-call-title">
        {tone === 'live' && <span className="msg-live-dot" aria-hidden />}
        {callTitle(t, status, call.direction)}
        {typeof call.request_id === 'string' && (
          <Tooltip content={t.t('card.fromVelmorHint')}><span className="msg-tag" tabIndex={0}>{t.t('card.fromVelmor')}</span></Tooltip>
        )}
      </div>
      {parts.length > 0 && <div className="msg-muted">{parts.join(' · ')}</div>}
      {recordings.length > 0 && (ctx.canRecordings
        ? <Attachments where={where} list={recordings} label={t.t('card.recording')} deniedText={t.t('card.noRecordings')} />
        : <div className="msg-muted">{t.t('card.noRecordings')}</div>)}
      {message.call_outcome != null && <div className="msg-outcome">{t.t('outcome.line', { outcome: outcomeLabel(t, message.call_outcome) })}</div>}
    </div>
  );
}

function FormCard({ message }: { message: Message }) {
  const t = useMessageText();
  const fields = formFieldsOf(message.form);
  const title = t.t(isFormSubmission(message) ? 'form.request' : 'form.details');
  return (
    <div className="msg-card">
      <div className="msg-card-title">{title}</div>
      {fields.length === 0 ? <div className="msg-muted">{t.t('form.empty')}</div> : (
        <dl className="msg-fields">
          {fields.map((f, i) => <div key={`${f.key}-${i}`}><dt>{f.label}</dt><dd><SafeText text={f.value} /></dd></div>)}
        </dl>
      )}
    </div>
  );
}

function TemplateCard({ template }: { template: Record<string, unknown> }) {
  const t = useMessageText();
  const name = String(template.name ?? '');
  const language = typeof template.language === 'string' ? template.language : null;
  const params = Array.isArray(template.parameters) ? template.parameters as Record<string, unknown>[] : [];
  const list = params.map((p) => (typeof p.name === 'string' && p.name !== '' ? `${p.name}: ${String(p.text ?? '')}` : String(p.text ?? ''))).join(', ');
  return (
    <div className="msg-card">
      <div className="msg-card-title">{t.t('template.title', { name })}{language ? ` · ${language}` : ''}</div>
      {params.length > 0 && <div className="msg-muted">{t.t('template.params', { list })}</div>}
    </div>
  );
}

function Body({ message, ctx, where, thread }: { message: Message; ctx: MessageContext; where: Where; thread?: string | undefined }) {
  const t = useMessageText();
  if (message.kind === 'call') {
    return (
      <>
        <CallBody message={message} ctx={ctx} where={where} />
        {ctx.canRecordings && <Transcript message={message} />}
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
  if (message.kind === 'template' && message.template && typeof message.template === 'object') {
    parts.push(<TemplateCard key="tpl" template={message.template as Record<string, unknown>} />);
  }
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
  if (message.kind === 'voice' || message.kind === 'video_note') parts.push(<Transcript key="tr" message={message} />);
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
          <span>{emoji}</span> <span>{who.filter(Boolean).join(', ')}</span>
        </button>
      ))}
    </div>
  );
}

function Meta({ message, ctx, pending, t }: { message: Message; ctx: MessageContext; pending: boolean; t: MessageText }) {
  const format = useFormat();
  const inbox = useInboxText();
  const origin = originTag(t, message, ctx.names, ctx.email);
  const status = message.direction === 'out' && message.kind !== 'call' ? statusOf(message, ctx) : null;
  return (
    <div className="msg-meta">
      {origin && (
        <span className="msg-origin">
          {origin.text}
          {origin.ai && <Tooltip content={t.t('origin.aiHint')}><span className="msg-tag" tabIndex={0}>{t.t('origin.ai')}</span></Tooltip>}
          {origin.approval.map((part) => <span key={part}> · {part}</span>)}
        </span>
      )}
      {message.history && <Tooltip content={t.t('historyHint')}><span tabIndex={0}>{t.t('history')}</span></Tooltip>}
      {message.edited && <span>{t.t('edited')}</span>}
      <time dateTime={message.sent_at}>{format.time(message.sent_at)}</time>
      {pending && <span className="msg-pending"><Spinner size={12} /> {t.t('pending')}</span>}
      {status && (
        <span className={`msg-status${message.status === 'failed' ? ' msg-status-failed' : ''}`}>
          {status.hint ? <Tooltip content={t.t(status.hint)}><span tabIndex={0}>{t.t(status.key)}</span></Tooltip>
            : t.t(status.key, status.key === 'status.failed' ? { reason: platformError(inbox, status.reason) } : {})}
          {status.retry && ctx.callbacks.resend && (
            <Tooltip content={t.t('retryHint')}>
              <button type="button" className="msg-link-button" onClick={() => ctx.callbacks.resend!(message)}>{t.t('retry')}</button>
            </Tooltip>
          )}
        </span>
      )}
    </div>
  );
}

function MessageViewInner({ message, quoted, first, last, highlighted, pending, ctx, thread }: MessageViewProps) {
  const t = useMessageText();
  const format = useFormat();
  const where: Where = { pid: ctx.pid, cid: ctx.cid, messageId: message.id };
  if (message.kind === 'system') {
    const referral = message.referral && typeof message.referral.source === 'string' && message.referral.source === 'web_widget' ? t.t('referral.website') : null;
    const line = message.text ?? referral ?? (message.button_payload ? t.t('system.button') : t.t('system'));
    return (
      <div className="msg-system" data-message-id={message.id}>
        <SafeText text={line} /> <time dateTime={message.sent_at}>{format.time(message.sent_at)}</time>
      </div>
    );
  }
  const side = message.direction === 'out' ? 'out' : 'in';
  const actions = actionsOf(message, { ...ctx, me: ctx.names.me });
  const cb = ctx.callbacks;
  const author = first ? authorLine(t, message, ctx.names) : '';
  const text = message.text ?? '';
  const menu: MenuItem[] = [];
  if (actions.copy && cb.copy) menu.push({ label: t.t('action.copy'), icon: 'copy', onSelect: () => cb.copy!(window.getSelection()?.toString() || text) });
  if (actions.edit && cb.edit) menu.push({ label: t.t('action.edit'), icon: 'edit', onSelect: () => cb.edit!(message) });
  if (actions.delete && cb.deleteForClient) {
    if (menu.length > 0) menu.push({ type: 'separator' });
    menu.push({ label: t.t('action.delete'), icon: 'trash', tone: 'danger', onSelect: () => cb.deleteForClient!(message) });
  }
  const reactItems: MenuItem[] = actions.react && cb.react ? REACTIONS.map((emoji) => ({ label: emoji, onSelect: () => cb.react!(message, emoji) })) : [];
  const deletedOnly = onlyDeleted(message);
  const quote = quoted && !ctx.email ? quoteParts(t, quoted, ctx.names) : null;
  const hasMeta = last || message.status === 'failed' || pending || message.edited || message.reactions.length > 0;
  return (
    <div className={['msg', `msg-${side}`, first && 'msg-first', last && 'msg-last', highlighted && 'msg-highlight'].filter(Boolean).join(' ')}
      data-message-id={message.id}>
      <div className={`msg-bubble${message.deleted ? ' msg-deleted' : ''}${ctx.email ? ' msg-email' : ''}`}>
        {author && <div className="msg-author">{author}</div>}
        {message.deleted && !deletedOnly && <div className="msg-deleted-head">{t.t(side === 'out' ? 'deleted.ours' : 'deleted.theirs')}</div>}
        {deletedOnly ? <div className="msg-muted">{t.t('deleted.only')}</div> : (
          <>
            {quote && (
              <button type="button" className="msg-quote" onClick={() => cb.jumpTo?.(quoted!.id)}>
                <strong>{quote.author}</strong>
                <span>{quote.text}</span>
              </button>
            )}
            <Body message={message} ctx={ctx} where={where} thread={thread} />
          </>
        )}
        {hasMeta && <Meta message={message} ctx={ctx} pending={pending} t={t} />}
        <Reactions message={message} ctx={ctx} t={t} />
      </div>
      {(actions.reply || reactItems.length > 0 || menu.length > 0) && (
        <div className="msg-actions">
          {actions.reply && cb.reply && (
            <IconButton icon="send" size="sm" variant="ghost" label={t.t(ctx.email ? 'action.replyEmail' : 'action.reply')} onPress={() => cb.reply!(message)} />
          )}
          {reactItems.length > 0 && (
            <Menu label={t.t('action.react')} items={reactItems} trigger={<IconButton icon="reaction" size="sm" variant="ghost" label={t.t('action.react')} />} />
          )}
          {menu.length > 0 && (
            <Menu label={t.t('action.more')} items={menu} trigger={<IconButton icon="more" size="sm" variant="ghost" label={t.t('action.more')} />} />
          )}
        </div>
      )}
    </div>
  );
}

/** Rows are redrawn only when their own message, neighbours' grouping or context changes. */
export const MessageView = memo(MessageViewInner);
