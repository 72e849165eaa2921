// The data table of every list screen: skeleton, error and empty states, cards on narrow screens,
// long tables windowed in the nearest scrolling host.

import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from '@tanstack/react-virtual';
import {
  useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject,
} from 'react';
import { useMessages } from '../core/i18n/provider';
import { Button } from './buttons';
import { useIsMobile } from './media';
import { ScrollArea, useScrollHost } from './scroll';
import { Skeleton } from './states';
import { uiMessages } from './uiMessages';

export interface Column<R> {
  key: string;
  header: ReactNode;
  width?: number | string;
  align?: 'left' | 'center' | 'right';
  primary?: boolean;
  block?: boolean | ((row: R) => boolean);
  hideOnMobile?: boolean;
  mobileLabel?: ReactNode;
  wrapHeader?: boolean;
  render(row: R): ReactNode;
}

export type TableState = 'skeleton' | 'error' | 'empty' | 'rows';

/** Rows when there are any; else the skeleton while loading, the error, or the empty state. */
export function tableState(rowCount: number, loading: boolean, hasError: boolean): TableState {
  if (hasError && rowCount === 0) return 'error';
  if (rowCount > 0) return 'rows';
  return loading ? 'skeleton' : 'empty';
}

const MIN_SHARE = 64;

/** Column widths: proportions when every column has one; else the others share the rest equally. */
export function columnWidths(widths: readonly (number | string | undefined)[]): string[] {
  if (widths.length && widths.every((w) => w !== undefined)) {
    const values = widths.map((w) => parseFloat(String(w)) || 0);
    const sum = values.reduce((a, b) => a + b, 0) || 1;
    return values.map((v) => `${(v / sum) * 100}%`);
  }
  const given = widths.filter((w) => w !== undefined).map((w) => (typeof w === 'number' ? `${w}px` : w!));
  const free = widths.filter((w) => w === undefined).length;
  const share = `max(${MIN_SHARE}px, calc((100% - ${given.length ? given.join(' - ') : '0px'}) / ${free}))`;
  return widths.map((w) => (w === undefined ? share : typeof w === 'number' ? `${w}px` : w));
}

export const WINDOW_ABOVE = 40;
const REACH_PX = 700;
const BATCH = 40;

/** The drawn range: the visible rows plus 700 px each way, widened to multiples of 4 rows. */
export function tableRange(range: Range, size: (index: number) => number): number[] {
  let start = range.startIndex;
  for (let room = REACH_PX; start > 0 && room > 0; start--) room -= size(start - 1);
  let end = range.endIndex;
  for (let room = REACH_PX; end < range.count - 1 && room > 0; end++) room -= size(end + 1);
  start = Math.floor(start / 4) * 4;
  end = Math.min(range.count - 1, Math.ceil((end + 1) / 4) * 4 - 1);
  return defaultRangeExtractor({ ...range, startIndex: start, endIndex: end, overscan: 0 });
}

function useWindow(count: number, host: HTMLElement | null, anchor: RefObject<HTMLElement | null>, mobile: boolean) {
  const [margin, setMargin] = useState(0);
  const instance = useRef<Virtualizer<HTMLElement, Element> | null>(null);
  const enabled = !!host && count > WINDOW_ABOVE;
  const virtualizer = useVirtualizer({
    count: enabled ? count : 0,
    getScrollElement: () => host,
    estimateSize: () => (mobile ? 120 : 44),
    scrollMargin: margin,
    overscan: 0,
    rangeExtractor: (range) => tableRange(range, (i) => instance.current?.measurementsCache[i]?.size ?? (mobile ? 120 : 44)),
  });
  instance.current = virtualizer;
  // The table's offset inside its host.
  useLayoutEffect(() => {
    if (!host || !anchor.current) return;
    const measure = () => {
      const offset = anchor.current!.getBoundingClientRect().top - host.getBoundingClientRect().top + host.scrollTop;
      setMargin((m) => (Math.abs(m - offset) < 0.5 ? m : offset));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(host.firstElementChild ?? host);
    return () => observer.disconnect();
  }, [host, anchor, enabled]);
  return enabled ? virtualizer : null;
}

/** Without a scrolling host, long tables are drawn in batches of 40 rows every 16 ms. */
function useBatches(count: number, active: boolean): number {
  const [drawn, setDrawn] = useState(BATCH);
  useEffect(() => {
    if (!active || drawn >= count) return undefined;
    const timer = setTimeout(() => setDrawn((d) => d + BATCH), 16);
    return () => clearTimeout(timer);
  }, [active, drawn, count]);
  return active ? Math.min(drawn, count) : count;
}

export interface DataTableProps<R> {
  rows: readonly R[];
  rowKey(row: R): string;
  columns: readonly Column<R>[];
  loading?: boolean;
  error?: ReactNode;
  empty?: ReactNode;
  hasMore?: boolean;
  onMore?: () => void;
  loadingMore?: boolean;
  caption?: string;
  toolbar?: ReactNode;
  onRowPress?: (row: R, event: MouseEvent | KeyboardEvent) => void;
  activeKey?: string | null;
  bare?: boolean;
  fill?: boolean;
  headColor?: string;
}

export function DataTable<R>(props: DataTableProps<R>) {
  if (!props.fill) return <TableInner {...props} />;
  // A filling table brings its own scrolling host, so it is windowed with its header on top.
  return (
    <ScrollArea className={['kit-table-fill', !props.bare && 'kit-card-surface'].filter(Boolean).join(' ')}>
      <TableInner {...props} bare />
    </ScrollArea>
  );
}

function TableInner<R>({
  rows, rowKey, columns: allColumns, loading = false, error, empty, hasMore, onMore, loadingMore, caption, toolbar,
  onRowPress, activeKey, bare, fill, headColor,
}: DataTableProps<R>) {
  const ui = useMessages(uiMessages);
  const mobile = useIsMobile();
  const host = useScrollHost();
  const anchor = useRef<HTMLDivElement>(null);
  const columns = mobile ? allColumns.filter((c) => !c.hideOnMobile) : allColumns;
  const state = tableState(rows.length, loading, !!error);
  const virtualizer = useWindow(state === 'rows' ? rows.length : 0, host, anchor, mobile);
  const batched = useBatches(rows.length, !host && rows.length > WINDOW_ABOVE && state === 'rows');
  const items = virtualizer?.getVirtualItems();
  const indices = items ? items.map((i) => i.index) : Array.from({ length: batched }, (_, i) => i);
  const before = items?.length ? items[0]!.start - virtualizer!.options.scrollMargin : 0;
  const after = items?.length ? virtualizer!.getTotalSize() - (items.at(-1)!.end - virtualizer!.options.scrollMargin) : 0;
  const widths = columnWidths(columns.map((c) => c.width));

  const press = (row: R) => onRowPress && {
    tabIndex: 0,
    onClick: (e: MouseEvent) => onRowPress(row, e),
    onKeyDown: (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      onRowPress(row, e);
    },
  };

  const rowProps = (index: number) => {
    const row = rows[index]!;
    const key = rowKey(row);
    const active = activeKey !== undefined && activeKey !== null && key === activeKey;
    return {
      key,
      'data-index': index,
      ref: virtualizer?.measureElement,
      'aria-rowindex': index + 2,
      'aria-current': active ? ('true' as const) : undefined,
      className: ['kit-row', onRowPress && 'kit-row-pressable', active && 'kit-row-active'].filter(Boolean).join(' '),
      ...press(row),
    };
  };

  const more = hasMore && state === 'rows' && (
    <div className="kit-table-more"><Button size="sm" loading={loadingMore} onPress={onMore}>{ui.more}</Button></div>
  );

  let body: ReactNode;
  if (state === 'error') body = <div className="kit-table-state">{error}</div>;
  else if (state === 'empty') body = <div className="kit-table-state">{empty}</div>;
  else if (mobile) {
    body = (
      <div className="kit-cards" role="list" aria-label={caption} aria-busy={state === 'skeleton' || undefined}>
        {before > 0 && <div aria-hidden style={{ height: before }} />}
        {state === 'skeleton'
          ? Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="kit-card-row" role="listitem" aria-hidden><Skeleton width="60%" /><Skeleton width="85%" height={11} /></div>
          ))
          : indices.map((index) => {
            const row = rows[index]!;
            const { key, 'aria-rowindex': _, ...props } = rowProps(index);
            return (
              <div key={key} {...props} role="listitem" aria-posinset={index + 1} aria-setsize={rows.length}
                className={`${props.className} kit-card-row`}>
                {columns.map((column) => {
                  const block = typeof column.block === 'function' ? column.block(row) : column.block;
                  const label = column.mobileLabel ?? (typeof column.header === 'string' ? column.header : null);
                  if (column.primary) return <div key={column.key} className="kit-card-primary">{column.render(row)}</div>;
                  return (
                    <div key={column.key} className={['kit-card-cell', block && 'kit-card-block'].filter(Boolean).join(' ')}>
                      {label && <span className="kit-card-label">{label}</span>}
                      <span className="kit-card-value">{column.render(row)}</span>
                    </div>
                  );
                })}
              </div>
            );
          })}
        {after > 0 && <div aria-hidden style={{ height: after }} />}
      </div>
    );
  } else {
    body = (
      <table className="kit-table" aria-label={caption} aria-rowcount={rows.length + 1} aria-busy={state === 'skeleton' || undefined}>
        <colgroup>{columns.map((c, i) => <col key={c.key} style={{ width: widths[i] }} />)}</colgroup>
        <thead style={headColor ? { background: headColor } : undefined}>
          <tr aria-rowindex={1}>
            {columns.map((c) => (
              <th key={c.key} scope="col" className={[`kit-align-${c.align ?? 'left'}`, c.wrapHeader && 'kit-wrap'].filter(Boolean).join(' ')}>{c.header}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {before > 0 && <tr aria-hidden className="kit-spacer"><td colSpan={columns.length} style={{ height: before }} /></tr>}
          {state === 'skeleton'
            ? Array.from({ length: 6 }, (_, i) => (
              <tr key={i} className="kit-row" aria-hidden>
                {columns.map((c, k) => <td key={c.key}><Skeleton width={`${55 + ((i * 7 + k * 13) % 40)}%`} /></td>)}
              </tr>
            ))
            : indices.map((index) => {
              const row = rows[index]!;
              const { key, ...props } = rowProps(index);
              return (
                <tr key={key} {...props}>
                  {columns.map((c) => (
                    <td key={c.key} className={[`kit-align-${c.align ?? 'left'}`, c.primary && 'kit-primary'].filter(Boolean).join(' ')}>{c.render(row)}</td>
                  ))}
                </tr>
              );
            })}
          {after > 0 && <tr aria-hidden className="kit-spacer"><td colSpan={columns.length} style={{ height: after }} /></tr>}
        </tbody>
      </table>
    );
  }

  return (
    <div className={['kit-data-table', !bare && 'kit-card-surface', fill && 'kit-fill'].filter(Boolean).join(' ')}>
      {toolbar && <div className="kit-table-toolbar">{toolbar}</div>}
      <div ref={anchor} className="kit-table-body">{body}</div>
      {more}
    </div>
  );
}

/** The thin separator drawn between header and cells. */
export function ColumnLine() {
  return <hr className="kit-column-line" aria-hidden />;
}
