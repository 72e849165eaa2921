// An outbox item in the feed: drawn like an outgoing bubble, dimmed, with its sending state.

import { useFormat } from '../../core/i18n';
import { Button, Spinner } from '../../kit';
import type { OutEntry } from '../composer/keep';
import { useMessageText } from './messages';
import type { QuoteParts } from './origin';
import { SafeText } from './SafeText';

export function OutView({ item, quote, onAgain, onDismiss }: {
  item: OutEntry;
  /** The quoted message's author and text, when the item replies to one. */
  quote?: QuoteParts | null;
  onAgain(): void;
  onDismiss(): void;
}) {
  const t = useMessageText();
  const format = useFormat();
  const files = item.files ?? (item.attachment ? [item.attachment] : []);
  const subject = item.email ? item.letterSubject || t.t('out.noSubject') : null;
  return (
    <div className="msg msg-out msg-first msg-last msg-outbox" data-client-id={item.clientId}>
      <div className="msg-bubble">
        {subject && <div className="msg-author">{subject}</div>}
        {quote && <div className="msg-quote"><strong>{quote.author}</strong><span>{quote.text}</span></div>}
        {files.map((file) => (
          <div key={file.fileId} className="msg-muted">{file.name} · {format.bytes(file.size)}</div>
        ))}
        {item.text && <div className="msg-text"><SafeText text={item.text} /></div>}
        <div className="msg-meta">
          <time dateTime={new Date(item.createdAt).toISOString()}>{format.time(item.createdAt)}</time>
          {item.state === 'network' ? (
            <span className="msg-status msg-status-failed msg-out-failed" role="status">
              <span className="msg-out-reason">{t.t('out.network')}</span>
              <span className="msg-out-actions">
                <Button size="sm" variant="ghost" onPress={onAgain}>{t.t('out.again')}</Button>
                <Button size="sm" variant="ghost" onPress={onDismiss}>{t.t('out.dismiss')}</Button>
              </span>
            </span>
          ) : <span className="msg-pending" role="status"><Spinner size={12} /> {t.t('out.sending')}</span>}
        </div>
      </div>
    </div>
  );
}
