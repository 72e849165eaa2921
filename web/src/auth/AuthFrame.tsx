// The frame of every sign-in screen: the mark and name, the screen's card, the channels the
// product joins, and the language switch.

import type { ReactNode } from 'react';
import { useLocale } from '../core/i18n';
import { isDesktop, platform } from '../core/platform';
import { DRAG_REGION_ATTRIBUTE } from '../core/desktop/chrome';
import { BrandMark } from '../kit/mark';
import { useAuthMessages } from './parts';
import './auth.css';

const CHANNELS = ['tg_user', 'wa_user', 'max_user', 'vk_group', 'ig_business', 'fb_page', 'viber_bot'] as const;

export function AuthFrame({ children }: { children: ReactNode }) {
  const m = useAuthMessages();
  const [locale, setLocale] = useLocale();
  // Only the macOS window has no title bar of its own to be moved by.
  const dragBand = isDesktop && platform === 'macos';
  return (
    <div className="auth-page">
      {dragBand ? <div className="auth-drag" {...{ [DRAG_REGION_ATTRIBUTE]: '' }} /> : null}
      <main className="auth-column">
        <div className="auth-brand">
          <BrandMark className="auth-mark" />
          <span className="auth-name">{m.t('brand')}</span>
        </div>
        <section className="auth-card">{children}</section>
        <div className="auth-channels">
          <ul className="auth-badges" aria-hidden="true">
            {CHANNELS.map((kind) => <li key={kind} className={`auth-badge is-${kind.replace('_', '-')}`} />)}
          </ul>
          <p className="auth-tagline">{m.t('tagline')}</p>
        </div>
        <div className="auth-language" role="group" aria-label={m.t('language')}>
          {(['ru', 'en'] as const).map((value) => (
            <button
              key={value}
              type="button"
              lang={value}
              className="auth-lang"
              aria-pressed={locale === value}
              onClick={() => setLocale(value)}
            >
              {m.t(value === 'ru' ? 'langRu' : 'langEn')}
            </button>
          ))}
        </div>
      </main>
    </div>
  );
}
