// Consecutive team notes drawn as one block: author, time, the text with its mentions marked,
// deleted notes struck through, and a delete button on the member's own live notes.

import { memo } from 'react';
import { useFormat } from '../../core/i18n';
import { IconButton } from '../../kit';
import { highlight } from '../composer/text';
import type { Note } from '../data/types';
import { useMessageText } from './messages';
import { linkParts } from './rules';
import { WebLink } from './SafeText';

export interface NotesViewProps {
  notes: readonly Note[];
  me: string | null;
  /** A member's label, as the composer inserts it after "@". */
  label(userId: string | null): string;
  /** The note to highlight (one asked for elsewhere), or null. */
  highlight: string | null;
  /** May delete one's own notes (permission, and the project is not moving). */
  canDelete: boolean;
  onDelete(note: Note): void;
}

/** The note's text: links as anchors, "@" and a mentioned member's label marked (longest labels first). */
function NoteText({ text, labels }: { text: string; labels: readonly string[] }) {
  const terms = labels.filter((label) => label !== '').map((label) => `@${label}`);
  return (
    <>
      {linkParts(text).map((part, i) => (part.href ? <WebLink key={i} href={part.href}>{part.text}</WebLink> : (
        highlight(part.text, terms).map((segment, j) => (segment.marked
          ? <mark key={`${i}.${j}`} className="note-mention">{segment.text}</mark>
          : <span key={`${i}.${j}`}>{segment.text}</span>))
      )))}
    </>
  );
}

export const NotesView = memo(function NotesView({ notes, me, label, highlight: marked, canDelete, onDelete }: NotesViewProps) {
  const t = useMessageText();
  const format = useFormat();
  const title = t.t(notes.length === 1 ? 'notes.one' : 'notes.many');
  return (
    <section className="notes" aria-label={title}>
      <header className="notes-head">{title}</header>
      {notes.map((note) => (
        <article key={note.id} className={['note', note.id === marked && 'note-highlight'].filter(Boolean).join(' ')}
          data-note-id={note.id}>
          <div className="note-head">
            <span className="note-author">{label(note.author_id)}</span>
            <time dateTime={note.created_at}>{format.time(note.created_at)}</time>
            {canDelete && !note.deleted && note.author_id !== null && note.author_id === me && (
              <IconButton icon="trash" size="sm" variant="ghost" label={t.t('notes.delete')} onPress={() => onDelete(note)} />
            )}
          </div>
          {note.deleted ? (
            <div className="note-gone">
              <span className="note-gone-label">{t.t('notes.deleted')}</span>
              {note.text && <s className="note-text">{note.text}</s>}
            </div>
          ) : (
            <div className="note-text"><NoteText text={note.text ?? ''} labels={note.mentions.map((id) => label(id))} /></div>
          )}
        </article>
      ))}
    </section>
  );
});
