// The emoji picker and its button.

import type { Placement } from '@floating-ui/react';
import {
  useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent,
} from 'react';
import { useI18nContext, useMessages } from '../core/i18n/provider';
import type { EmojiTone } from '../core/storage';
import { IconButton, Spinner } from './buttons';
import { useDismiss } from './dismiss';
import { useDropLimits } from './floating';
import { Icon, type IconName } from './icons';
import { Popover } from './popover';
import { ErrorState } from './states';
import {
  emojiTone, inTone, preloadEmoji, recentEmoji, rememberEmoji, saveEmojiTone, searchEmoji, type EmojiCatalogue,
  type EmojiEntry, type EmojiGroup,
} from './emoji';
import { uiMessages, type UiKey } from './uiMessages';

const GROUP_TEXT: Record<EmojiGroup | 'recent', UiKey> = {
  recent: 'emojiRecent', people: 'emojiPeople', nature: 'emojiNature', food: 'emojiFood', travel: 'emojiTravel',
  activity: 'emojiActivity', objects: 'emojiObjects', symbols: 'emojiSymbols', flags: 'emojiFlags',
};
const GROUP_ICON: Record<EmojiGroup | 'recent', IconName> = {
  recent: 'clock', people: 'reaction', nature: 'leaf', food: 'cup', travel: 'car', activity: 'ball', objects: 'bulb',
  symbols: 'heart', flags: 'flag',
};
const HANDS = ['✋', '✋🏻', '✋🏼', '✋🏽', '✋🏾', '✋🏿'];

interface Section {
  key: EmojiGroup | 'recent' | 'results';
  items: { emoji: string; name: string }[];
}

function useCatalogue() {
  const [state, setState] = useState<{ catalogue?: EmojiCatalogue; failed?: boolean }>({});
  const load = useCallback(() => {
    setState({});
    preloadEmoji().then((catalogue) => setState({ catalogue }), () => setState({ failed: true }));
  }, []);
  useEffect(load, [load]);
  return { ...state, retry: load };
}

export interface EmojiPickerProps {
  onPick(emoji: string): void;
  autoFocusSearch?: boolean;
  wide?: boolean;
  bottom?: number;
  compact?: boolean;
  onSearchFocus?: (focused: boolean) => void;
}

export function EmojiPicker({ onPick, autoFocusSearch = true, wide, bottom = 0, compact, onSearchFocus }: EmojiPickerProps) {
  const ui = useMessages(uiMessages);
  const { locale } = useI18nContext();
  const limits = useDropLimits();
  const { catalogue, failed, retry } = useCatalogue();
  const [search, setSearch] = useState('');
  const [tone, setTone] = useState<EmojiTone>(emojiTone);
  const [tonesOpen, setTonesOpen] = useState(false);
  const [current, setCurrent] = useState(0);
  const [inView, setInView] = useState<string>('');
  const [width, setWidth] = useState(344);
  const root = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const cells = useRef<(HTMLButtonElement | null)[]>([]);
  const focusCell = useRef(false);
  const recent = useMemo(recentEmoji, []);

  const nameOf = useCallback((e: EmojiEntry) => (locale === 'ru' && e[2] ? e[2] : e[3]), [locale]);
  const sections: Section[] = useMemo(() => {
    if (!catalogue) return [];
    const all = catalogue.groups.flatMap((g) => g.entries);
    if (search.trim()) {
      return [{ key: 'results', items: searchEmoji(all, search, locale).map((e) => ({ emoji: inTone(e, tone), name: nameOf(e) })) }];
    }
    const byEmoji = new Map(all.map((e) => [e[0], e]));
    const list: Section[] = [];
    if (recent.length) list.push({ key: 'recent', items: recent.map((emoji) => ({ emoji, name: byEmoji.has(emoji) ? nameOf(byEmoji.get(emoji)!) : emoji })) });
    for (const g of catalogue.groups) list.push({ key: g.key, items: g.entries.map((e) => ({ emoji: inTone(e, tone), name: nameOf(e) })) });
    return list;
  }, [catalogue, search, locale, tone, recent, nameOf]);

  useLayoutEffect(() => {
    if (!wide || !root.current) return undefined;
    const observer = new ResizeObserver(([entry]) => setWidth(entry!.contentRect.width));
    observer.observe(root.current);
    return () => observer.disconnect();
  }, [wide]);
  const columns = wide ? Math.max(8, Math.floor((width - 16) / 48)) : 8;
  const cell = wide ? 46 : 40;

  // Rows of flat indices: each section starts a new row.
  const rows = useMemo(() => {
    const out: number[][] = [];
    let flat = 0;
    for (const s of sections) {
      for (let i = 0; i < s.items.length; i += columns) {
        out.push(Array.from({ length: Math.min(columns, s.items.length - i) }, (_, k) => flat + i + k));
      }
      flat += s.items.length;
    }
    return out;
  }, [sections, columns]);
  const total = rows.reduce((n, r) => n + r.length, 0);

  useEffect(() => setCurrent(0), [search]);
  useLayoutEffect(() => {
    if (focusCell.current) {
      focusCell.current = false;
      cells.current[current]?.focus();
    }
  }, [current]);

  const pick = (emoji: string) => {
    rememberEmoji(emoji);
    onPick(emoji);
  };

  const moveTo = (index: number) => {
    focusCell.current = true;
    if (index === current) cells.current[index]?.focus();
    else setCurrent(index);
  };

  const onGridKey = (event: KeyboardEvent) => {
    const r = rows.findIndex((row) => row.includes(current));
    const c = r >= 0 ? rows[r]!.indexOf(current) : 0;
    switch (event.key) {
      case 'ArrowLeft': if (current > 0) moveTo(current - 1); break;
      case 'ArrowRight': if (current < total - 1) moveTo(current + 1); break;
      case 'ArrowUp':
        if (r <= 0) searchField.current?.focus();
        else moveTo(rows[r - 1]![Math.min(c, rows[r - 1]!.length - 1)]!);
        break;
      case 'ArrowDown':
        if (r < rows.length - 1) moveTo(rows[r + 1]![Math.min(c, rows[r + 1]!.length - 1)]!);
        break;
      default: return;
    }
    event.preventDefault();
  };

  const onSearchKey = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown' && total) {
      event.preventDefault();
      moveTo(0);
    } else if (event.key === 'Enter' && search.trim() && total) {
      event.preventDefault();
      pick(sections[0]!.items[0]!.emoji);
    }
  };

  const scrollToGroup = (key: string) => {
    const go = () => grid.current?.querySelector(`[data-group="${key}"]`)?.scrollIntoView({ block: 'start' });
    if (search) {
      setSearch('');
      requestAnimationFrame(go);
    } else go();
  };

  // The group bar's indicator follows the group in view.
  const onScroll = () => {
    const box = grid.current;
    if (!box) return;
    let key = '';
    for (const el of box.querySelectorAll<HTMLElement>('[data-group]')) {
      if (el.offsetTop - box.offsetTop <= box.scrollTop + 8) key = el.dataset.group!;
    }
    setInView(key);
  };
  useEffect(onScroll, [sections]);

  useDismiss(tonesOpen, { outside: true, onClose: () => setTonesOpen(false), elements: () => [root.current?.querySelector('.kit-emoji-tones')] });

  const groupKeys: (EmojiGroup | 'recent')[] = catalogue
    ? [...(recent.length ? (['recent'] as const) : []), ...catalogue.groups.map((g) => g.key)]
    : [];
  const height = wide ? undefined : Math.min(404, limits.height - bottom);
  const style = wide ? { paddingBottom: bottom } : { width: Math.min(344, limits.width), height };
  let flat = 0;
  return (
    <div ref={root} className={['kit-emoji', wide && 'kit-emoji-wide'].filter(Boolean).join(' ')} style={style}>
      <div className="kit-emoji-top">
        <span className="kit-input kit-size-sm kit-emoji-search">
          <Icon name="search" size={16} />
          <input
            ref={searchField}
            type="search"
            aria-label={ui.search}
            placeholder={ui.search}
            value={search}
            autoFocus={autoFocusSearch}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={onSearchKey}
            onFocus={() => onSearchFocus?.(true)}
            onBlur={() => onSearchFocus?.(false)}
          />
        </span>
        <button type="button" className="kit-emoji-tone-button" aria-label={ui.skinTone} aria-expanded={tonesOpen}
          onClick={() => setTonesOpen((o) => !o)}>
          <span aria-hidden>{HANDS[tone]}</span>
        </button>
        {tonesOpen && (
          <div className="kit-emoji-tones" role="radiogroup" aria-label={ui.skinTone}>
            {HANDS.map((hand, i) => (
              <button
                key={hand}
                type="button"
                role="radio"
                aria-checked={tone === i}
                aria-label={ui[`tone${i}` as UiKey]}
                ref={(el) => { if (el && tone === i) el.focus(); }}
                tabIndex={tone === i ? 0 : -1}
                onKeyDown={(e) => {
                  const d = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
                  if (!d) return;
                  e.preventDefault();
                  ((e.currentTarget.parentElement!.children[(i + d + 6) % 6]) as HTMLElement).focus();
                }}
                onClick={() => {
                  setTone(i as EmojiTone);
                  saveEmojiTone(i as EmojiTone);
                  setTonesOpen(false);
                }}
              >
                {hand}
              </button>
            ))}
          </div>
        )}
      </div>
      <div ref={grid} className="kit-emoji-grid" onScroll={onScroll} onKeyDown={onGridKey}
        style={{ ['--emoji-cell' as string]: `${cell}px`, ['--emoji-columns' as string]: columns }}>
        {failed && <ErrorState size="sm" onRetry={retry} />}
        {!catalogue && !failed && <div className="kit-emoji-note"><Spinner /></div>}
        {catalogue && total === 0 && <div className="kit-emoji-note">{ui.nothingFound}</div>}
        {sections.map((section) => {
          const start = flat;
          flat += section.items.length;
          const title = section.key === 'results' ? undefined : ui[GROUP_TEXT[section.key]];
          return (
            <div key={section.key} role="group" aria-label={title ?? ui.search} data-group={section.key} className="kit-emoji-section">
              {title && <div className="kit-emoji-head" aria-hidden>{title}</div>}
              <div className="kit-emoji-cells">
                {section.items.map((item, k) => {
                  const index = start + k;
                  return (
                    <button
                      key={`${section.key}-${k}`}
                      ref={(el) => { cells.current[index] = el; }}
                      type="button"
                      className="kit-emoji-cell"
                      tabIndex={index === current ? 0 : -1}
                      aria-label={item.name}
                      title={item.name}
                      onFocus={() => index !== current && setCurrent(index)}
                      onClick={() => pick(item.emoji)}
                    >
                      {item.emoji}
                    </button>
                  );
                })}
              </div>
            </div>
          );
        })}
      </div>
      {!compact && catalogue && (
        <div className="kit-emoji-bar">
          {groupKeys.map((key, i) => (
            <button key={key} type="button" className={['kit-emoji-group', inView === key && !search && 'kit-active'].filter(Boolean).join(' ')}
              aria-label={ui[GROUP_TEXT[key]]} tabIndex={i === Math.max(0, groupKeys.indexOf(inView as EmojiGroup)) ? 0 : -1}
              onKeyDown={(e) => {
                // The bar is one tab stop; the arrows move along it.
                const d = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
                if (!d) return;
                e.preventDefault();
                (e.currentTarget.parentElement!.children[(i + d + groupKeys.length) % groupKeys.length] as HTMLElement).focus();
              }}
              onClick={() => scrollToGroup(key)}>
              <Icon name={GROUP_ICON[key]} size={17} color="currentColor" />
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export interface EmojiButtonProps {
  onPick(emoji: string): void;
  returnFocus?: boolean;
  size?: 'sm' | 'md' | 'lg';
  disabled?: boolean;
  placement?: Placement;
}

export function EmojiButton({ onPick, returnFocus = true, size = 'md', disabled, placement = 'top-start' }: EmojiButtonProps) {
  const ui = useMessages(uiMessages);
  const preload = () => void preloadEmoji().catch(() => undefined);
  return (
    <Popover
      placement={placement}
      flush
      label={ui.emoji}
      returnFocus={returnFocus}
      content={(close) => <EmojiPicker onPick={(emoji) => { close(); onPick(emoji); }} />}
    >
      <IconButton icon="reaction" label={ui.emoji} size={size} disabled={disabled}
        onPointerEnter={preload} onFocus={preload} onPointerDown={preload} />
    </Popover>
  );
}
