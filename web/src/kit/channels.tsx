// Channel types: their labels, colours and badges.

import { useCallback } from 'react';
import { useI18nContext } from '../core/i18n/provider';
import { messagesFor } from '../core/i18n/messages';
import type { Locale } from '../core/i18n/locale';
import { CHANNEL_LABELS } from './channelMessages';
import { uiMessages } from './uiMessages';

export const CHANNEL_TYPES = [
  'tg_user', 'tg_bot', 'tg_business', 'wa_user', 'wa_cloud', 'max_user', 'max_bot', 'vk_group', 'fb_page',
  'ig_business', 'viber_bot', 'sandbox', 'a1_pbx', 'telfin_pbx', 'web_widget', 'email',
] as const;

export type ChannelType = (typeof CHANNEL_TYPES)[number];
export { CHANNEL_LABELS };

const COLORS: Record<ChannelType, string> = {
  tg_user: '#26A5E4', tg_bot: '#26A5E4', tg_business: '#26A5E4',
  wa_user: '#25D366', wa_cloud: '#25D366',
  max_user: '#4C22F3', max_bot: '#4C22F3',
  vk_group: '#0077FF', fb_page: '#0866FF', ig_business: '#FF0069', viber_bot: '#7360F2',
  sandbox: '#5D6C79', a1_pbx: '#C2362F', telfin_pbx: '#0B7A8C', web_widget: '#9A5A12', email: '#C9611B',
};

const OTHER_COLOR = '#6B7682';

export const isChannelType = (type: string): type is ChannelType => Object.hasOwn(COLORS, type);

export function channelColor(type: string): string {
  return isChannelType(type) ? COLORS[type] : OTHER_COLOR;
}

export function channelLabel(type: string, locale: Locale): string {
  if (isChannelType(type)) return messagesFor(CHANNEL_LABELS, locale)[type];
  const ui = messagesFor(uiMessages, locale);
  return type ? ui.t('otherChannelType', { type }) : ui.otherChannel;
}

export function useChannelLabel(): (type: string) => string {
  const { locale } = useI18nContext();
  return useCallback((type: string) => channelLabel(type, locale), [locale]);
}

// The glyphs, white on the badge, drawn on a 24 grid. Service marks are simplified shapes.
type Glyph = { d: string; fill?: boolean };
const PLANE: Glyph = { d: 'M4.5 11.6l13.8-5.4c.7-.3 1.3.2 1.1 1l-2.3 10.9c-.2.8-.8 1-1.4.6l-3.6-2.7-1.8 1.7c-.2.2-.4.3-.7.3l.3-3.7 6.6-6-8.2 5.1-3.5-1.1c-.8-.3-.8-.8.1-1.1z', fill: true };
const GLYPHS: Record<string, Glyph> = {
  tg: PLANE,
  wa: { d: 'M12 4a8 8 0 0 0-6.9 12l-1.1 4 4.1-1.1A8 8 0 1 0 12 4zm-2.6 4.3c.2 0 .4 0 .5.4l.7 1.6c0 .2 0 .3-.1.5l-.5.6c.6 1.1 1.5 2 2.7 2.6l.6-.7c.2-.2.3-.2.5-.1l1.6.8c.2.1.3.2.3.4 0 .6-.4 1.3-1 1.5-.7.2-1.5.1-3.2-.7-2-1-3.3-3-3.4-3.2-.3-.4-.7-1.3-.7-2.1 0-.9.5-1.3.7-1.5h.3z', fill: true },
  max: { d: 'M6 17V7.5l6 6 6-6V17', fill: false },
  vk: { d: 'M4 8h2.5c.6 3 2 4.6 3 5V8h2.4v3c1.3-.2 2.4-1.7 2.9-3h2.3c-.4 1.9-1.9 3.4-3 4 1.1.5 2.8 1.8 3.4 4h-2.6c-.5-1.5-1.7-2.7-3-2.8V16h-.4C7.5 16 4.8 13 4 8z', fill: true },
  fb: { d: 'M12 4c-4.4 0-8 3.3-8 7.5 0 2.3 1.1 4.4 2.9 5.8V20l2.7-1.5c.8.2 1.6.3 2.4.3 4.4 0 8-3.3 8-7.5S16.4 4 12 4zm.9 10l-2-2.2-4 2.2 4.4-4.7 2.1 2.2 3.9-2.2z', fill: true },
  ig: { d: 'M8 4.5h8A3.5 3.5 0 0 1 19.5 8v8a3.5 3.5 0 0 1-3.5 3.5H8A3.5 3.5 0 0 1 4.5 16V8A3.5 3.5 0 0 1 8 4.5zM12 15.3a3.3 3.3 0 1 0 0-6.6 3.3 3.3 0 0 0 0 6.6zM16.6 7.4h.01', fill: false },
  viber: { d: 'M12 4c4.5 0 7 2 7 6.5S16.5 17 12 17h-1l-3 3v-3.4C5.8 15.6 5 13.5 5 10.5 5 6 7.5 4 12 4zM10 8.2l1 1.6-.6.8a4 4 0 0 0 2.1 2.1l.8-.6 1.6 1c-.2.8-.9 1.3-1.7 1.1A6 6 0 0 1 8.9 9.9c-.2-.8.3-1.5 1.1-1.7z', fill: false },
  bubble: { d: 'M5 6h14v10H10l-5 4z', fill: false },
  handset: { d: 'M7.2 4.5l2.6.5 1.2 3.3-1.7 1.2a9 9 0 0 0 4.5 4.5l1.2-1.7 3.3 1.2.5 2.6a1.8 1.8 0 0 1-1.8 1.8A13.3 13.3 0 0 1 5.4 6.3a1.8 1.8 0 0 1 1.8-1.8z', fill: false },
  browser: { d: 'M4.5 6h15v12h-15zM4.5 9.5h15', fill: false },
  envelope: { d: 'M4.5 7h15v10h-15zM4.5 8l7.5 5 7.5-5', fill: false },
};
const GLYPH_OF: Record<ChannelType, string> = {
  tg_user: 'tg', tg_bot: 'tg', tg_business: 'tg', wa_user: 'wa', wa_cloud: 'wa', max_user: 'max', max_bot: 'max',
  vk_group: 'vk', fb_page: 'fb', ig_business: 'ig', viber_bot: 'viber', sandbox: 'bubble', a1_pbx: 'handset',
  telfin_pbx: 'handset', web_widget: 'browser', email: 'envelope',
};
const GRADIENTS: Partial<Record<string, [string, string]>> = {
  tg: ['#37BBFE', '#1E96C8'],
  fb: ['#00B2FF', '#0866FF'],
  ig: ['#FFB42E', '#E0007B'],
  max: ['#7A4DFF', '#3A16C9'],
};

export interface ChannelBadgeProps {
  type: string;
  size?: number;
  /** True shows the channel's label beside the badge; a text shows that text. */
  label?: boolean | string;
  ring?: string;
}

export function ChannelBadge({ type, size = 18, label, ring }: ChannelBadgeProps) {
  const name = useChannelLabel()(type);
  const glyphKey = isChannelType(type) ? GLYPH_OF[type] : 'bubble';
  const glyph = GLYPHS[glyphKey]!;
  const gradient = isChannelType(type) ? GRADIENTS[glyphKey] : undefined;
  const gradientId = `kit-ch-${glyphKey}`;
  const radius = Math.round(0.32 * size);
  const badge = (
    <svg
      className="kit-channel-badge"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      {...(label ? { 'aria-hidden': true } : { role: 'img', 'aria-label': name })}
      style={ring ? { boxShadow: `0 0 0 2px ${ring}`, borderRadius: radius } : { borderRadius: radius }}
    >
      {!label && <title>{name}</title>}
      {gradient && (
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stopColor={gradient[0]} />
            <stop offset="1" stopColor={gradient[1]} />
          </linearGradient>
        </defs>
      )}
      <rect width="24" height="24" rx={(radius * 24) / size} fill={gradient ? `url(#${gradientId})` : channelColor(type)} />
      <path
        d={glyph.d}
        fill={glyph.fill ? '#fff' : 'none'}
        stroke={glyph.fill ? 'none' : '#fff'}
        strokeWidth={1.8}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
  if (!label) return badge;
  return (
    <span className="kit-channel">
      {badge}
      <span className="kit-channel-label">{label === true ? name : label}</span>
    </span>
  );
}
