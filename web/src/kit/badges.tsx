// Badges, counters, chips, tag chips and avatars.

import { useState, type ReactNode } from 'react';
import { useMessages } from '../core/i18n/provider';
import { ChannelBadge } from './channels';
import { useDisabled } from './disabled';
import { Icon, type IconName } from './icons';
import { avatarTone, counterText, initials, tagColors } from './rules';
import { uiMessages } from './uiMessages';

export type BadgeTone = 'neutral' | 'lagoon' | 'amber' | 'signal' | 'note' | 'online';

export function Badge({ tone = 'neutral', dot, icon, children }: { tone?: BadgeTone; dot?: boolean; icon?: IconName; children?: ReactNode }) {
  return (
    <span className={`kit-badge kit-tone-${tone}`}>
      {dot && <span className="kit-badge-dot" aria-hidden />}
      {icon && <Icon name={icon} size={13} color="currentColor" />}
      {children}
    </span>
  );
}

export function Counter({ value, tone = 'lagoon', max = 99, label }: { value: number; tone?: 'lagoon' | 'signal' | 'neutral'; max?: number; label?: string }) {
  const ui = useMessages(uiMessages);
  const text = counterText(value, max);
  return (
    <span className={`kit-counter kit-tone-${tone}`} {...(label ? { role: 'img', 'aria-label': ui.t('counted', { label, count: text }) } : {})}>
      {text}
    </span>
  );
}

function RemoveButton({ name, onRemove, disabled }: { name: string; onRemove(): void; disabled?: boolean }) {
  const ui = useMessages(uiMessages);
  return (
    <button type="button" className="kit-chip-remove" aria-label={ui.t('remove', { name })} disabled={disabled} onClick={onRemove}>
      <Icon name="close" size={12} strokeWidth={2.2} color="currentColor" />
    </button>
  );
}

const textOf = (node: ReactNode): string =>
  typeof node === 'string' || typeof node === 'number' ? String(node) : Array.isArray(node) ? node.map(textOf).join('') : '';

export interface ChipProps {
  children: ReactNode;
  onRemove?: () => void;
  onPress?: () => void;
  pressed?: boolean;
  dot?: string;
  icon?: IconName;
  count?: number;
  size?: 'sm' | 'md';
  disabled?: boolean;
  'aria-label'?: string;
}

export function Chip({ children, onRemove, onPress, pressed, dot, icon, count, size = 'md', disabled, 'aria-label': ariaLabel }: ChipProps) {
  const off = useDisabled(disabled);
  const inside = (
    <>
      {dot && <span className="kit-chip-dot" style={{ background: dot }} aria-hidden />}
      {icon && <Icon name={icon} size={14} color="currentColor" />}
      <span className="kit-chip-text">{children}</span>
      {count !== undefined && <span className="kit-chip-count">{counterText(count)}</span>}
    </>
  );
  if (onPress) {
    return (
      <button type="button" className={['kit-chip', `kit-chip-${size}`, 'kit-chip-toggle', pressed && 'kit-pressed'].filter(Boolean).join(' ')}
        aria-pressed={!!pressed} aria-label={ariaLabel} disabled={off} onClick={onPress}>
        {inside}
      </button>
    );
  }
  return (
    <span className={`kit-chip kit-chip-${size}`} aria-label={ariaLabel}>
      {inside}
      {onRemove && <RemoveButton name={ariaLabel ?? textOf(children)} onRemove={onRemove} disabled={off} />}
    </span>
  );
}

export function TagChip({ name, color, onRemove, size = 'sm' }: { name: string; color: string; onRemove?: () => void; size?: 'sm' | 'md' }) {
  const colors = tagColors(color);
  return (
    <span className={`kit-tag kit-tag-${size}`} style={{ background: colors.bg, color: colors.fg }}>
      <span className="kit-tag-dot" style={{ background: colors.dot }} aria-hidden />
      <span className="kit-tag-text">{name}</span>
      {onRemove && <RemoveButton name={name} onRemove={onRemove} />}
    </span>
  );
}

// Picture addresses that failed once are not tried again while the page lives.
const failedPictures = new Set<string>();

export function forgetFailedPictures(): void {
  failedPictures.clear();
}

export interface AvatarProps {
  name: string;
  size?: number;
  presence?: 'online' | 'away' | 'offline';
  channel?: string;
  ring?: string;
  tone?: string;
  src?: string | null;
}

export function Avatar({ name, size = 40, presence, channel, ring = 'var(--plate)', tone, src }: AvatarProps) {
  const ui = useMessages(uiMessages);
  const [, redraw] = useState(0);
  const picture = src && !failedPictures.has(src) ? src : null;
  const letters = initials(name);
  const large = size >= 36;
  const dot = large ? 11 : 9;
  const badge = large ? 18 : 14;
  const presenceText = presence ? ui[presence] : '';
  return (
    <span
      className={['kit-avatar', size >= 56 && 'kit-avatar-lit'].filter(Boolean).join(' ')}
      role="img"
      aria-label={presence ? `${name}, ${presenceText}` : name}
      style={{ width: size, height: size, background: letters === '?' && !picture ? 'var(--neutral-soft)' : (tone ?? avatarTone(name)) }}
    >
      {letters === '?' ? (
        <Icon name="person" size={Math.round(size * 0.55)} />
      ) : (
        <span className="kit-avatar-initials" aria-hidden style={{ fontSize: Math.max(9, Math.round(0.33 * size)) }}>{letters}</span>
      )}
      {/* Over the initials, shown once loaded: a picture on its way or failing never shows a broken image. */}
      {picture && (
        <img key={picture} src={picture} alt="" draggable={false}
          onLoad={(event) => { event.currentTarget.dataset.loaded = ''; }}
          onError={() => { failedPictures.add(picture); redraw((n) => n + 1); }} />
      )}
      {presence && (
        <span className={`kit-presence kit-presence-${presence}`} aria-hidden
          style={{ width: dot, height: dot, boxShadow: `0 0 0 2px ${ring}` }} />
      )}
      {channel !== undefined && (
        <span className="kit-avatar-channel" aria-hidden><ChannelBadge type={channel} size={badge} ring={ring} label="" /></span>
      )}
    </span>
  );
}
