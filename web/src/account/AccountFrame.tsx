// The frame of the pages outside any project (the account, the project list, the sign-up review):
// a top bar with the mark, the way home, the way back to a project and the account menu.

import type { ReactNode } from 'react';
import { DRAG_REGION_ATTRIBUTE } from '../core/desktop/chrome';
import { useLocale, useMessages } from '../core/i18n';
import { lastProject, projectPath, useProjects } from '../core/navigation/projects';
import { screenMessages } from '../core/navigation/screenMessages';
import { isDesktop, platform } from '../core/platform';
import { RequireSession, useSession } from '../core/session';
import { Avatar } from '../kit/badges';
import { Link, LinkButton } from '../kit/buttons';
import { Icon } from '../kit/icons';
import { BrandMark } from '../kit/mark';
import { Menu, type MenuItem } from '../kit/menu';
import { kitRouter } from '../kit/navigation';
import { accountMessages } from './messages';
import { useSignupStatus } from './useSignupStatus';
import './account.css';

/** The project to return to: the last one opened when it is still listed, else the first. */
export function useReturnProject(): { id: string; name: string } | null {
  const projects = useProjects().data ?? [];
  const last = lastProject.get();
  const project = projects.find((item) => item.id === last) ?? projects[0];
  return project ? { id: project.id, name: project.name } : null;
}

function AccountMenu() {
  const texts = useMessages(accountMessages);
  const [locale, setLocale] = useLocale();
  const { state, logout } = useSession();
  const admin = useSignupStatus().data?.platform_admin === true;
  const email = state.status === 'ready' && typeof state.info.email === 'string' ? state.info.email : '';
  const go = (href: string) => kitRouter().navigate(href, {});
  const items: MenuItem[] = [
    { label: texts.account, onSelect: () => go('/account') },
    { label: texts.projects, onSelect: () => go('/projects') },
    ...(admin ? [{ label: texts.signups, onSelect: () => go('/signups') }] : []),
    { type: 'separator' },
    { type: 'label', label: texts.language },
    { label: texts.langRu, checked: locale === 'ru', onSelect: () => setLocale('ru') },
    { label: texts.langEn, checked: locale === 'en', onSelect: () => setLocale('en') },
    { type: 'separator' },
    { label: texts.logout, icon: 'lock', onSelect: () => void logout() },
  ];
  return (
    <Menu
      label={texts.accountMenu}
      placement="bottom-end"
      header={email ? <div className="account-menu-head">{email}</div> : undefined}
      items={items}
      trigger={(
        <button type="button" className="account-menu-button" aria-label={texts.accountMenu}>
          <Avatar name={email || '?'} size={28} />
          <Icon name="chevron-down" size={16} color="currentColor" />
        </button>
      )}
    />
  );
}

function FrameBar() {
  const texts = useMessages(accountMessages);
  const screen = useMessages(screenMessages);
  const back = useReturnProject();
  // Only the macOS window has no title bar of its own to be moved by.
  const drag = isDesktop && platform === 'macos' ? { [DRAG_REGION_ATTRIBUTE]: '' } : {};
  return (
    <header className="account-bar" {...drag}>
      <div className="account-brand">
        <BrandMark className="account-mark" />
        <span className="account-name">{screen.brand}</span>
      </div>
      <Link to="/" tone="ink" className="account-home">{texts.home}</Link>
      <div className="account-bar-end">
        {back && (
          <LinkButton to={projectPath(back.id)} size="sm" icon="arrow-left" className="account-back" title={back.name}>
            <span className="account-back-text">{texts.t('backToProject', { name: back.name })}</span>
          </LinkButton>
        )}
        <AccountMenu />
      </div>
    </header>
  );
}

/** Signed-in only: the frame waits for the session and sends anyone else to sign in. */
export function AccountFrame({ children }: { children: ReactNode }) {
  return (
    <RequireSession>
      <div className="account-page">
        <FrameBar />
        <main className="account-main">{children}</main>
      </div>
    </RequireSession>
  );
}
