// The master-detail frame of the inbox, contacts and similar screens.

import { createContext, useContext, type ReactNode } from 'react';
import { useIsMobile } from './media';
import { Link } from './buttons';
import { List, type ListProps } from './list';

export type SplitMode = 'list' | 'detail' | 'both';

/** The given mode; else on narrow screens the detail while one is open, the list otherwise. */
export function splitMode(mode: SplitMode | undefined, open: boolean, mobile: boolean): SplitMode {
  if (mode) return mode;
  if (mobile) return open ? 'detail' : 'list';
  return 'both';
}

const SplitContext = createContext<{ selectedKey?: string | undefined }>({});

export interface SplitViewProps {
  list: ReactNode;
  listVirtual?: boolean;
  listHeader?: ReactNode;
  listFooter?: ReactNode;
  detail?: ReactNode;
  emptyDetail?: ReactNode;
  aside?: ReactNode;
  open?: boolean;
  mode?: SplitMode;
  listWidth?: number;
  asideWidth?: number;
  listLabel?: string;
  plate?: boolean;
  selectedKey?: string;
  detailKey?: string;
}

export function SplitView({
  list, listVirtual, listHeader, listFooter, detail, emptyDetail, aside, open = false, mode: given, listWidth = 360,
  asideWidth = 312, listLabel, plate, selectedKey, detailKey,
}: SplitViewProps) {
  const mode = splitMode(given, open, useIsMobile());
  const listPane = mode !== 'detail' && (
    <section className="kit-split-list" aria-label={listLabel} style={mode === 'both' ? { width: listWidth } : undefined}>
      {listHeader}
      <div className={['kit-split-list-body', listVirtual && 'kit-split-virtual'].filter(Boolean).join(' ')}>{list}</div>
      {listFooter}
    </section>
  );
  const detailPane = mode !== 'list' && (
    <section className="kit-split-detail" key={detailKey}>{detail ?? emptyDetail}</section>
  );
  return (
    <SplitContext.Provider value={{ selectedKey: mode === 'both' ? selectedKey : undefined }}>
      <div className={['kit-split', `kit-split-${mode}`, plate && 'kit-split-plate'].filter(Boolean).join(' ')}>
        {listPane}
        {detailPane}
        {mode === 'both' && aside && <aside className="kit-split-aside" style={{ width: asideWidth }}>{aside}</aside>}
      </div>
    </SplitContext.Provider>
  );
}

/** A List inside a split view, rows 6 px apart. */
export function SplitList<T>(props: ListProps<T>) {
  return <List {...props} gap={6} padTop={props.padTop ?? 8} padBottom={props.padBottom ?? 8} padX={props.padX ?? 8} />;
}

export interface SplitRowProps {
  selected?: boolean;
  flowKey?: string;
  href?: string;
  onPress?: () => void;
  children: ReactNode;
}

export function SplitRow({ selected, flowKey, href, onPress, children }: SplitRowProps) {
  const { selectedKey } = useContext(SplitContext);
  const joined = selected && flowKey !== undefined && flowKey === selectedKey;
  const className = ['kit-split-row', selected && 'kit-selected', joined && 'kit-joined'].filter(Boolean).join(' ');
  if (href) {
    return <Link to={href} className={className} aria-current={selected ? 'page' : undefined} onPress={onPress}>{children}</Link>;
  }
  return <button type="button" className={className} aria-current={selected ? 'true' : undefined} onClick={onPress}>{children}</button>;
}

export function SplitEmpty({ children }: { children: ReactNode }) {
  return <div className="kit-split-empty">{children}</div>;
}
