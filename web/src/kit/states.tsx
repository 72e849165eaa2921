// The states of a screen: skeletons, empty, error and no-access states, banners and key-value lists.

import { createContext, useContext, type CSSProperties, type ReactNode } from 'react';
import { errorRequestId, type ErrorOverrides } from '../core/i18n/errors';
import { useErrorText, useMessages } from '../core/i18n/provider';
import { Button, CopyButton } from './buttons';
import { Icon, type IconName } from './icons';
import { uiMessages } from './uiMessages';

export function Skeleton({ width = '100%', height = 14, radius = 8, style }: { width?: number | string; height?: number; radius?: number; style?: CSSProperties }) {
  return <span className="kit-skeleton" aria-hidden style={{ width, height, borderRadius: radius, ...style }} />;
}

export function SkeletonText({ lines = 3 }: { lines?: number }) {
  return (
    <span className="kit-skeleton-text" aria-hidden>
      {Array.from({ length: lines }, (_, i) => <Skeleton key={i} width={i === lines - 1 ? '62%' : '100%'} />)}
    </span>
  );
}

export function SkeletonList({ rows = 6, avatar = true }: { rows?: number; avatar?: boolean }) {
  const ui = useMessages(uiMessages);
  return (
    <div className="kit-skeleton-list" role="status" aria-label={ui.loading} aria-busy>
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="kit-skeleton-row">
          {avatar && <Skeleton width={36} height={36} radius={18} />}
          <span className="kit-skeleton-lines">
            <Skeleton width={`${48 + ((i * 17) % 30)}%`} />
            <Skeleton width={`${70 + ((i * 11) % 25)}%`} height={11} />
          </span>
        </div>
      ))}
    </div>
  );
}

/** States inside it centre their contents. */
export const CenteredState = createContext(false);

function StateFrame({ className, size = 'md', role, icon, tone, title, children, actions }: {
  className: string; size?: 'md' | 'sm'; role?: string; icon: IconName; tone: string; title?: ReactNode; children?: ReactNode;
  actions?: ReactNode;
}) {
  const centred = useContext(CenteredState);
  return (
    <div className={['kit-state', className, `kit-state-${size}`, centred && 'kit-state-centred'].filter(Boolean).join(' ')} role={role}>
      <span className={`kit-state-icon kit-tone-${tone}`} aria-hidden><Icon name={icon} size={size === 'sm' ? 20 : 26} color="currentColor" /></span>
      {title && <div className="kit-state-title">{title}</div>}
      {children && <div className="kit-state-text">{children}</div>}
      {actions && <div className="kit-state-actions">{actions}</div>}
    </div>
  );
}

export interface EmptyStateProps {
  icon?: IconName;
  title?: ReactNode;
  children?: ReactNode;
  action?: ReactNode;
  secondary?: ReactNode;
  size?: 'md' | 'sm';
}

export function EmptyState({ icon = 'inbox', title, children, action, secondary, size }: EmptyStateProps) {
  return (
    <StateFrame className="kit-empty" icon={icon} tone="neutral" title={title} size={size}
      actions={action || secondary ? <>{action}{secondary}</> : undefined}>
      {children}
    </StateFrame>
  );
}

export function RequestIdLine({ id }: { id: string }) {
  const ui = useMessages(uiMessages);
  return (
    <span className="kit-request-id">
      <span>{ui.requestId}</span>
      <code>{id}</code>
      <CopyButton value={id} iconOnly />
    </span>
  );
}

export interface ErrorStateProps {
  error?: unknown;
  title?: ReactNode;
  text?: ReactNode;
  screen?: ErrorOverrides;
  requestId?: string | null;
  onRetry?: () => void;
  retrying?: boolean;
  size?: 'md' | 'sm';
}

export function ErrorState({ error, title, text, screen, requestId, onRetry, retrying, size }: ErrorStateProps) {
  const ui = useMessages(uiMessages);
  const errorText = useErrorText();
  const id = requestId === undefined ? errorRequestId(error) : requestId;
  const body = text ?? (error ? errorText(error, screen) : ui.loadFailedText);
  return (
    <StateFrame
      className="kit-error"
      role="alert"
      icon="error"
      tone="signal"
      size={size}
      title={title ?? ui.loadFailed}
      actions={onRetry || id ? (
        <>
          {onRetry && <Button size="sm" icon="retry" loading={retrying} onPress={onRetry}>{ui.tryAgain}</Button>}
          {id && <RequestIdLine id={id} />}
        </>
      ) : undefined}
    >
      {body}
    </StateFrame>
  );
}

export function NoAccess({ title, text, action }: { title?: ReactNode; text?: ReactNode; action?: ReactNode }) {
  const ui = useMessages(uiMessages);
  return (
    <StateFrame className="kit-no-access" icon="lock" tone="amber" title={title ?? ui.noAccess} actions={action}>
      {text ?? ui.noAccessText}
    </StateFrame>
  );
}

export type BannerTone = 'warning' | 'danger' | 'info' | 'note';
const BANNER_ICON: Record<BannerTone, IconName> = { warning: 'clock', danger: 'block', info: 'info', note: 'note' };

export interface BannerProps {
  tone?: BannerTone;
  icon?: IconName;
  title?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  onClose?: () => void;
  global?: boolean;
  stacked?: boolean;
}

export function Banner({ tone = 'warning', icon, title, children, actions, onClose, global, stacked }: BannerProps) {
  const ui = useMessages(uiMessages);
  return (
    <div
      className={['kit-banner', `kit-banner-${tone}`, global && 'kit-banner-global', stacked && 'kit-banner-stacked'].filter(Boolean).join(' ')}
      role={tone === 'danger' ? 'alert' : 'status'}
    >
      <Icon name={icon ?? BANNER_ICON[tone]} size={18} color="currentColor" className="kit-banner-icon" />
      <div className="kit-banner-body">
        <div className="kit-banner-text">
          {title && <strong>{title} </strong>}
          {children}
        </div>
        {actions && <div className="kit-banner-actions">{actions}</div>}
      </div>
      {onClose && (
        <button type="button" className="kit-banner-close" aria-label={ui.close} onClick={onClose}>
          <Icon name="close" size={16} color="currentColor" />
        </button>
      )}
    </div>
  );
}

export interface KeyValueItem {
  label: ReactNode;
  value?: ReactNode;
  hint?: ReactNode;
  copy?: string;
}

export function KeyValue({ items, layout = 'row' }: { items: readonly KeyValueItem[]; layout?: 'row' | 'stack' }) {
  return (
    <dl className={`kit-kv kit-kv-${layout}`}>
      {items.map((item, i) => (
        <div key={i} className="kit-kv-item">
          <dt>{item.label}</dt>
          <dd>
            <span className="kit-kv-value">{item.value ?? '—'}</span>
            {item.copy && <CopyButton value={item.copy} iconOnly />}
            {item.hint && <span className="kit-kv-hint">{item.hint}</span>}
          </dd>
        </div>
      ))}
    </dl>
  );
}
