// The shell's frame: the side navigation with the project switcher and the account, the page
// stage, the overflow for narrow windows and the overlay slot.

import { useId, useSyncExternalStore, type ReactNode } from 'react';
import { Avatar } from '../../../kit/badges';
import { IconButton, Link } from '../../../kit/buttons';
import { Icon, type IconName } from '../../../kit/icons';
import { Sheet } from '../../../kit/dialog';
import { useDrop } from '../../../kit/drop';
import { Menu, type MenuItem } from '../../../kit/menu';
import { kitRouter } from '../../../kit/navigation';
import { Banner } from '../../../kit/states';
import { useMessages } from '../../i18n';
import { kv, KEYS } from '../../storage';
import { matchNav, relativePath } from '../nav';
import { Slot } from '../slots';
import type { ShellData } from './AppShell';
import { SECTION_ICONS, type ShellNavItem } from './shellData';
import { shellMessages } from './shellMessages';
import './shell.css';

const watchCollapsed = (listener: () => void) => kv.subscribe(KEYS.navCollapsed, listener);
const readCollapsed = () => kv.get(KEYS.navCollapsed) === '1';

function NavList({ items, current, collapsed, label, onPick }: {
  items: ShellNavItem[];
  current: string | undefined;
  collapsed: boolean;
  label: string;
  onPick?: () => void;
}) {
  const id = useId();
  if (items.length === 0) return null;
  return (
    <div className="shell-group">
      <div id={id} className="shell-group-title">{label}</div>
      <ul role="list" aria-labelledby={id}>
        {items.map((item) => (
          <li key={item.id}>
            <Link
              to={item.href}
              tone="inherit"
              className="shell-nav-item"
              aria-current={item.id === current ? 'page' : undefined}
              aria-label={collapsed ? item.label : undefined}
              title={collapsed ? item.label : undefined}
              onPress={onPick}
            >
              <Icon name={(SECTION_ICONS[item.icon] ?? 'inbox') as IconName} size={20} color="currentColor" />
              <span className="shell-nav-label">{item.label}</span>
              {item.count ? <span className="shell-nav-count">{item.count}</span> : null}
            </Link>
          </li>
        ))}
      </ul>
    </div>
  );
}

function Sections({ nav, current, collapsed, onPick }: { nav: ShellNavItem[]; current?: string; collapsed: boolean; onPick?: () => void }) {
  const texts = useMessages(shellMessages);
  return (
    <>
      <NavList items={nav.filter((item) => item.group === 'work')} current={current} collapsed={collapsed} label={texts.work} onPick={onPick} />
      <NavList items={nav.filter((item) => item.group === 'settings')} current={current} collapsed={collapsed} label={texts.settings} onPick={onPick} />
    </>
  );
}

function ProjectSwitcher({ data }: { data: ShellData }) {
  const texts = useMessages(shellMessages);
  const name = data.projects.find((project) => project.id === data.projectId)?.name ?? data.projectId;
  const items: MenuItem[] = data.projects.map((project) => ({
    label: project.name || project.id,
    checked: project.id === data.projectId,
    onSelect: () => {
      if (project.id !== data.projectId) data.onSwitchProject(project.id);
    },
  }));
  return (
    <Menu
      label={texts.switchProject}
      placement="bottom-start"
      items={items}
      trigger={(
        <button type="button" className="shell-project" aria-label={`${texts.switchProject}: ${name}`}>
          <Avatar name={name} size={32} tone="var(--lagoon)" />
          <span className="shell-project-name">{name}</span>
          <Icon name="chevron-down" size={16} color="currentColor" />
        </button>
      )}
    />
  );
}

function AccountMenu({ data }: { data: ShellData }) {
  const texts = useMessages(shellMessages);
  const { account } = data;
  const go = (href: string) => kitRouter().navigate(href, {});
  const items: MenuItem[] = [
    ...account.personal.map((link) => ({ label: texts[link.id], onSelect: () => go(link.href) })),
    { label: texts.accountSettings, onSelect: () => go('/account') },
    ...(account.signups ? [{ label: texts.signups, onSelect: () => go('/signups') }] : []),
    { type: 'separator' },
    { type: 'label', label: texts.language },
    { label: texts.russian, checked: account.locale === 'ru', onSelect: () => account.onLocale('ru') },
    { label: texts.english, checked: account.locale === 'en', onSelect: () => account.onLocale('en') },
    { type: 'separator' },
    { label: texts.logout, icon: 'lock', onSelect: account.onLogout },
  ];
  return (
    <Menu
      label={texts.account}
      placement="top-start"
      header={(
        <div className="shell-account-head">
          <strong>{account.name}</strong>
          {account.email && <span>{account.email}</span>}
        </div>
      )}
      items={items}
      trigger={(
        <button type="button" className="shell-account" aria-label={`${texts.account}: ${account.name}`}>
          <Avatar name={account.name} size={32} src={account.photo} presence={data.presence ?? undefined} />
          <span className="shell-account-name">{account.name}</span>
        </button>
      )}
    />
  );
}

export function ShellFrame({ data, pathname, wide, children }: { data: ShellData; pathname: string; wide: boolean; children?: ReactNode }) {
  const texts = useMessages(shellMessages);
  const collapsed = useSyncExternalStore(watchCollapsed, readCollapsed, readCollapsed);
  const path = relativePath(pathname);
  const section = matchNav(path).item?.id;
  const toggle = () => kv.set(KEYS.navCollapsed, collapsed ? '0' : '1');
  const more = useDrop();
  return (
    <div className="shell" data-collapsed={collapsed ? '' : undefined}>
      <aside className="shell-side">
        <ProjectSwitcher data={data} />
        <nav className="shell-nav" aria-label={texts.navigation}>
          <Sections nav={data.nav} current={section} collapsed={collapsed} />
        </nav>
        <div className="shell-foot">
          <Slot name="bell" />
          <Slot name="presence" />
          <AccountMenu data={data} />
          <IconButton
            icon={collapsed ? 'chevron-right' : 'chevron-left'}
            label={collapsed ? texts.expand : texts.collapse}
            aria-pressed={collapsed}
            onPress={toggle}
            className="shell-collapse"
          />
        </div>
      </aside>
      <div className="shell-bar">
        <ProjectSwitcher data={data} />
        <IconButton icon="more" label={texts.more} tooltip={false} ref={more.trigger.ref}
          aria-expanded={more.open} aria-haspopup="dialog" onPress={(event) => more.show(event)} />
      </div>
      <Sheet drop={more} title={texts.navigation} width={320}>
        <nav className="shell-more" aria-label={texts.navigation}>
          <Sections nav={data.nav} current={section} collapsed={false} onPick={more.hide} />
          <AccountMenu data={data} />
        </nav>
      </Sheet>
      <main className="shell-main">
        {data.moving && <Banner tone="info">{texts.moving}</Banner>}
        <div key={section ?? path} className={wide ? 'shell-stage shell-stage-wide' : 'shell-stage'}>
          {children}
        </div>
      </main>
      <Slot name="overlay" />
    </div>
  );
}
