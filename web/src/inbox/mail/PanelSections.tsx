// Two sections of the client panel: where the client came from, and the newest notes.

import { Fragment, type ReactNode } from 'react';
import { useFormat } from '../../core/i18n';
import { CopyButton } from '../../kit';
import type { Conversation, Note } from '../data/types';
import { jumpToNote } from '../data/stores';
import { useInboxLookup } from '../lookup';
import { WebLink } from '../message/SafeText';
import { useNotePages } from '../useFeed';
import { useMailText } from './messages';
import { visitRows, visitsOf, type VisitRow } from './visits';

export function Section({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="panel-section">
      {title && <h3 className="panel-title">{title}</h3>}
      {children}
    </section>
  );
}

function VisitValue({ row }: { row: VisitRow }) {
  const t = useMailText();
  const format = useFormat();
  if ('at' in row) return <time dateTime={row.at}>{format.dateTime(row.at)}</time>;
  if ('word' in row) return <>{t.t(row.word)}</>;
  if (!('url' in row)) return <>{row.text}</>;
  return (
    <span className="panel-url">
      <WebLink href={row.url}>{row.text}</WebLink>
      {row.label === 'visits.page' && <CopyButton value={row.url} iconOnly label={t.t('visits.page')} />}
    </span>
  );
}

/** The first and the latest visit that brought the client, or the one there is. */
export function Referrals({ conv }: { conv: Conversation }) {
  const t = useMailText();
  const lookup = useInboxLookup();
  const visits = visitsOf(conv.first_referral, conv.last_referral);
  if (visits.length === 0) return null;
  const widget = lookup.account(conv.account_id)?.title ?? null;
  return (
    <Section title={t.t('visits.title')}>
      {visits.map(({ key, referral }) => (
        <Fragment key={key ?? 'one'}>
          {key && <h4 className="panel-subtitle">{t.t(key)}</h4>}
          <dl className="panel-pairs">
            {visitRows(referral, widget).map((row, i) => (
              <div key={i}>
                <dt>{'name' in row ? row.name : t.t(row.label)}</dt>
                <dd><VisitValue row={row} /></dd>
              </div>
            ))}
          </dl>
        </Fragment>
      ))}
    </Section>
  );
}

/** The text with the mentioned members' "@name" marked. */
function withMentions(note: Note, names: string[]): ReactNode[] {
  const text = note.text ?? '';
  const marks = names.filter(Boolean).map((name) => `@${name}`).sort((a, b) => b.length - a.length);
  const parts: ReactNode[] = [];
  let rest = text;
  while (rest) {
    const hits = marks.map((mark) => [rest.indexOf(mark), mark] as const).filter(([at]) => at >= 0).sort((a, b) => a[0] - b[0]);
    if (hits.length === 0) break;
    const [at, mark] = hits[0]!;
    if (at > 0) parts.push(rest.slice(0, at));
    parts.push(<span key={parts.length} className="panel-mention">{mark}</span>);
    rest = rest.slice(at + mark.length);
  }
  if (rest) parts.push(rest);
  return parts;
}

/** The three newest notes; pressing one shows it in the feed. */
export function PanelNotes({ pid, conv, onJump }: { pid: string; conv: Conversation; onJump?: () => void }) {
  const t = useMailText();
  const format = useFormat();
  const lookup = useInboxLookup();
  const pages = useNotePages(pid, conv.id, true);
  const newest = (pages.data?.pages ?? []).flatMap((page) => page.rows).filter((note) => !note.deleted)
    .sort((a, b) => b.seq - a.seq).slice(0, 3);
  return (
    <Section title={t.t('notes.title')}>
      {pages.isPending ? null : newest.length === 0 ? <div className="panel-muted">{t.t('notes.none')}</div> : (
        <ul className="panel-list panel-notes">
          {newest.map((note) => (
            <li key={note.id}>
              <button type="button" className="panel-note" data-note-id={note.id} onClick={() => {
                jumpToNote(pid, conv.id, note.id);
                onJump?.();
              }}>
                <span className="panel-note-head">
                  <span>{lookup.memberName(note.author_id)}</span>
                  <time dateTime={note.created_at}>{format.dateTime(note.created_at)}</time>
                </span>
                <span className="panel-note-text">{withMentions(note, note.mentions.map((id) => lookup.memberName(id)))}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}
