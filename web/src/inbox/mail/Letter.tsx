// A letter in the feed: its head (sender, marks, addresses, subject, delivery error) and its body
// (the HTML in the frame, else the text with quote blocks).

import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { Banner, Tooltip } from '../../kit';
import type { Message } from '../data/types';
import { SafeText } from '../message/MessageView';
import { HtmlFrame } from './HtmlFrame';
import { fetchLetterHtml } from './letter';
import { mailError, useMailText } from './messages';
import { addressLabel, baseSubject, emailOf, letterBlocks, type MailAddress } from './threads';
import './mail.css';

const FIRST_HEIGHT = 160;
const TALL = 640;
const COLLAPSED = 420;
/** Each letter's last height, for the page's life: a letter drawn again starts at it. */
const heights = new Map<string, number>();

export function LetterHead({ message, mailbox, threadSubject }: { message: Message; mailbox: string | null; threadSubject?: string | null }) {
  const t = useMailText();
  const email = emailOf(message);
  if (!email) return null;
  const ours = message.direction === 'out';
  const sender = email.sender ? (email.sender.name || email.sender.address) : null;
  const line = (label: string, list: MailAddress[]) => list.length > 0 && (
    <div className="mail-head-line"><span className="mail-head-label">{label}</span>{list.map(addressLabel).join(', ')}</div>
  );
  const reason = message.status === 'failed' ? mailError(t, message.error_code) : null;
  const repeat = threadSubject == null || baseSubject(email.subject).toLowerCase() !== threadSubject;
  return (
    <div className="mail-head">
      <div className="mail-head-from">
        {sender ? <strong>{sender}</strong> : ours && mailbox ? <><strong>{mailbox}</strong> <span className="mail-muted">{t.t('head.mailbox')}</span></> : <strong>{t.t('head.from')}</strong>}
        {!ours && !email.authenticated && (
          <Tooltip content={t.t('head.unverifiedHint')}><span className="mail-mark mail-mark-warn" tabIndex={0}>{t.t('head.unverified')}</span></Tooltip>
        )}
        {email.auto && <Tooltip content={t.t('head.autoHint')}><span className="mail-mark" tabIndex={0}>{t.t('head.auto')}</span></Tooltip>}
      </div>
      {line(t.t('head.to'), email.to)}
      {line(t.t('head.cc'), email.cc)}
      {repeat && <div className="mail-subject">{email.subject?.trim() || t.t('head.noSubject')}</div>}
      {reason && <div className="mail-error" role="note">{t.t('head.notDelivered', { reason })}</div>}
    </div>
  );
}

/** The separator that starts an e-mail thread in the feed. */
export function ThreadRow({ label }: { label: string }) {
  const t = useMailText();
  return <div className="mail-thread" role="separator">{t.t('thread.row', { subject: label || t.t('head.noSubject') })}</div>;
}

function PlainLetter({ text }: { text: string }) {
  return (
    <div className="mail-text">
      {letterBlocks(text).map((block, i) => (block.quote
        ? <blockquote key={i} className="mail-quote"><SafeText text={block.text} /></blockquote>
        : <div key={i}><SafeText text={block.text} /></div>))}
    </div>
  );
}

function HtmlLetter({ message, pid, cid, subject }: { message: Message; pid: string; cid: string; subject: string }) {
  const t = useMailText();
  const query = useQuery({
    queryKey: ['p', pid, 'messaging', 'html', cid, message.id],
    queryFn: ({ signal }) => fetchLetterHtml(pid, cid, message.id, signal),
    staleTime: 240_000,
    gcTime: 300_000,
    retry: 1,
  });
  const [height, setHeight] = useState(() => heights.get(message.id) ?? FIRST_HEIGHT);
  const [open, setOpen] = useState(false);
  if (query.isPending) {
    return <div className="mail-skeleton" aria-busy="true"><span /><span /><span /></div>;
  }
  if (query.isError) {
    return (
      <>
        <Banner tone="warning">{t.t('body.loadFailed')}</Banner>
        {message.text ? <PlainLetter text={message.text} /> : null}
      </>
    );
  }
  const tall = height > TALL;
  const shown = tall && !open ? COLLAPSED : height;
  return (
    <div className="mail-html">
      <div className={`mail-frame-box${tall && !open ? ' mail-frame-faded' : ''}`} style={{ height: shown }}>
        <HtmlFrame html={query.data.html} sources={query.data.sources} title={t.t('body.frameTitle', { subject })} height={height}
          onHeight={(next) => {
            heights.set(message.id, next);
            setHeight(next);
          }} />
      </div>
      {tall && (
        <button type="button" className="msg-link-button mail-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
          {t.t(open ? 'body.collapse' : 'body.expand')}
        </button>
      )}
    </div>
  );
}

export function LetterBody({ message, pid, cid }: { message: Message; pid: string; cid: string }) {
  const t = useMailText();
  const email = emailOf(message);
  const subject = email?.subject?.trim() || t.t('head.noSubject');
  if (email?.html && !message.deleted) return <HtmlLetter message={message} pid={pid} cid={cid} subject={subject} />;
  if (message.text) return <PlainLetter text={message.text} />;
  return message.attachments.length === 0 ? <div className="msg-muted">{t.t('body.empty')}</div> : null;
}
