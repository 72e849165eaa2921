// The chat feed: newest at the bottom, following the end while near it, older rows paged in at
// the top, jumps centred and highlighted.

import { createContext, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, forwardRef, type MouseEvent, type ReactNode } from 'react';
import { Button, List, SizeBook, Spinner, type ListHandle, type ListScroll } from '../kit';
import { markMoment } from './marks';
import { useInboxText } from './messages';
import { rowType, type Row } from './rows';

export const FOLLOW_PX = 80;
export const BUTTON_PX = 300;
export const OLDER_AT = 0.75;
export const REFILL_MS = 250;
export const HIGHLIGHT_MS = 2_400;

/** Lets a row whose height changes hold the list in place (stops following the end). */
export const KeepPlace = createContext<(key: string) => void>(() => {});

/** Row heights of the last few conversations opened: reopened, a feed places its rows where they
 *  were at once instead of measuring its way there; a new one starts from the last one's means. */
const BOOKS_KEPT = 10;
const books = new Map<string, SizeBook>();
function feedBook(key: string): SizeBook {
  let book = books.get(key);
  if (book) books.delete(key);
  else book = new SizeBook([...books.values()].at(-1));
  books.set(key, book);
  if (books.size > BOOKS_KEPT) books.delete(books.keys().next().value!);
  return book;
}

export interface FeedHandle {
  toEnd(): void;
  /** Centres the row with this key and highlights `mark` (a message or note id) for a while. */
  jumpTo(key: string, mark: string): void;
}

export interface FeedProps {
  /** Whose feed it is (project and conversation): its row heights are kept under it. */
  bookKey: string;
  rows: readonly Row[];
  hasOlder: boolean;
  loadingOlder: boolean;
  loadOlder(): void;
  /** The highlighted message or note id. */
  highlight: string | null;
  renderRow(row: Row, highlighted: boolean): ReactNode;
}

export const Feed = forwardRef<FeedHandle, FeedProps>(function Feed({ bookKey, rows, hasOlder, loadingOlder, loadOlder, highlight: given, renderRow }, ref) {
  const t = useInboxText();
  const list = useRef<ListHandle>(null);
  const [far, setFar] = useState(false);
  const [fresh, setFresh] = useState(0);
  const [highlight, setHighlight] = useState<string | null>(null);
  const lastKey = useRef<string | null>(null);
  const farRef = useRef(false);
  const scroll = useRef<ListScroll | null>(null);
  const firstAsked = useRef<string | null>(null);
  const keys = useMemo(() => rows.map((row) => row.key), [rows]);
  const [book] = useState(() => feedBook(bookKey));
  const drawn = useRef(false);
  useLayoutEffect(() => {
    if (drawn.current || rows.length === 0) return;
    drawn.current = true;
    markMoment('inbox:rows');
  }, [rows]);

  // Messages arriving at the end while the member reads further up (a day's label is none).
  useEffect(() => {
    const last = keys[keys.length - 1] ?? null;
    if (last !== lastKey.current && lastKey.current !== null && farRef.current) {
      const before = keys.indexOf(lastKey.current);
      const added = before >= 0 ? rows.slice(before + 1).filter((row) => row.kind === 'msg').length : 1;
      if (added > 0) setFresh((n) => n + added);
    }
    lastKey.current = last;
  }, [keys, rows]);

  const toEnd = useCallback(() => {
    list.current?.scrollToEnd({ animated: true });
    setFresh(0);
  }, []);

  const flash = useCallback((mark: string) => {
    setHighlight(mark);
  }, []);
  useEffect(() => {
    if (highlight === null) return undefined;
    const timer = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlight]);

  useImperativeHandle(ref, () => ({
    toEnd,
    jumpTo(key, mark) {
      const index = keys.indexOf(key);
      if (index < 0) return;
      list.current?.scrollToIndex({ index, align: 'center' });
      flash(mark);
    },
  }), [keys, toEnd, flash]);

  const older = useCallback(() => {
    if (!hasOlder || loadingOlder) return;
    firstAsked.current = keys[0] ?? null;
    loadOlder();
  }, [hasOlder, loadingOlder, loadOlder, keys]);

  // A short first page fills the screen: asked again 250 ms after a load while the content is short.
  useEffect(() => {
    if (loadingOlder || !hasOlder) return undefined;
    const timer = setTimeout(() => {
      const s = scroll.current;
      if (s && s.content < OLDER_AT * s.viewport && keys[0] !== firstAsked.current) older();
    }, REFILL_MS);
    return () => clearTimeout(timer);
  }, [loadingOlder, hasOlder, keys, older]);

  const onScroll = useCallback((s: ListScroll) => {
    scroll.current = s;
    const isFar = s.fromEnd > BUTTON_PX;
    farRef.current = s.fromEnd > FOLLOW_PX;
    setFar(isFar);
    if (s.fromEnd <= FOLLOW_PX) setFresh(0);
  }, []);

  const keepPlace = useCallback((key: string) => {
    const index = keys.indexOf(key);
    if (index >= 0) list.current?.hold(index);
  }, [keys]);

  // A toggle inside a row (a letter opened in full, a transcript shown or hidden) changes its height:
  // the row's top stays where the member sees it instead of the list following its end. Menus
  // (which also carry aria-expanded) change no row.
  const onToggle = useCallback((event: MouseEvent) => {
    const target = event.target as Element;
    if (!target.closest('[aria-expanded]:not([aria-haspopup])')) return;
    const key = target.closest<HTMLElement>('.kit-list-item[data-key]')?.dataset.key;
    if (key) keepPlace(key);
  }, [keepPlace]);

  const top = loadingOlder ? (
    <div className="feed-top" role="status"><Spinner size={16} /> {t.t('feed.loadingEarlier')}</div>
  ) : hasOlder ? (
    <div className="feed-top"><Button size="sm" variant="ghost" onPress={older}>{t.t('feed.loadEarlier')}</Button></div>
  ) : (
    <div className="feed-top feed-start">{rows.length === 0 ? t.t('feed.empty') : t.t('feed.start')}</div>
  );

  const shown = given ?? highlight;
  return (
    <KeepPlace.Provider value={keepPlace}>
      <div className="feed" onClickCapture={onToggle}>
        <List<Row>
          ref={list}
          chat
          role="log"
          label={t.t('feed.label')}
          data={rows}
          keyExtractor={(row) => row.key}
          getItemType={rowType}
          sizes={book}
          extraData={shown}
          stickThreshold={FOLLOW_PX}
          onStartReached={older}
          onStartReachedThreshold={OLDER_AT}
          onScroll={onScroll}
          header={top}
          padTop={8}
          padBottom={12}
          padX={16}
          renderItem={({ item }) => renderRow(item, shown !== null && rowHolds(item, shown))}
        />
        {far && (
          <Button className="feed-to-latest" size="sm" icon="chevron-down" onPress={toEnd}>
            {fresh > 0 ? t.t('feed.new', { n: fresh }) : t.t('feed.toLatest')}
          </Button>
        )}
      </div>
    </KeepPlace.Provider>
  );
});

export function rowHolds(row: Row, id: string): boolean {
  if (row.kind === 'msg') return row.msg.id === id;
  if (row.kind === 'notes') return row.notes.some((note) => note.id === id);
  return false;
}
