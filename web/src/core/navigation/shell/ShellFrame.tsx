// The shell's frame: the side navigation with the project switcher and the account, the page
// stage, the overflow for narrow windows and the overlay slot.

import { useId, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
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

/**
 * Scrolls the navigation alone (scrollIntoView would move the page too) so that the current section
 * is whole and clear of the faded edges.
 */
function revealCurrent(nav: HTMLElement) {
  const item = nav.querySelector<HTMLElement>('[aria-current="page"]');
  if (!item || nav.scrollHeight <= nav.clientHeight) return;
  const room = parseFloat(getComputedStyle(nav).scrollPaddingBlockStart) || 0;
  const top = item.getBoundingClientRect().top - nav.getBoundingClientRect().top + nav.scrollTop;
  if (top - room < nav.scrollTop) nav.scrollTop = top - room;
  else if (top + item.offsetHeight + room > nav.scrollTop + nav.clientHeight) nav.scrollTop = top + item.offsetHeight + room - nav.clientHeight;
}

/**
 * The side navigation. When the sections do not fit the window's height the list scrolls, and a
 * clipped edge fades and carries an arrow, so that the sections out of sight are seen to be there.
 * Keys reach every section through Tab; a focused one scrolls clear of the edges.
 */
function SideNav({ nav, current, collapsed, label }: { nav: ShellNavItem[]; current: string | undefined; collapsed: boolean; label: string }) {
  const ref = useRef<HTMLElement | null>(null);
  const [clip, setClip] = useState({ start: false, end: false });
  const shape = `${collapsed ? 'rail' : 'wide'} ${nav.map((item) => item.id).join(' ')}`;

  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const update = () => {
      const rest = list.scrollHeight - list.clientHeight;
      const next = { start: list.scrollTop > 1, end: list.scrollTop < rest - 1 };
      setClip((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
    };
    // The window's height, the sections and their groups change the room; scrolling the edges.
    const sizes = new ResizeObserver(update);
    sizes.observe(list);
    for (const group of list.children) sizes.observe(group);
    list.addEventListener('scroll', update, { passive: true });
    update();
    return () => {
      sizes.disconnect();
      list.removeEventListener('scroll', update);
    };
  }, [shape]);

  useLayoutEffect(() => {
    if (ref.current) revealCurrent(ref.current);
  }, [current, shape]);

  const page = (direction: 1 | -1) => {
    const list = ref.current;
    list?.scrollBy({ top: direction * list.clientHeight * 0.75, behavior: 'smooth' });
  };
  const arrow = (side: 'start' | 'end') => (
    // Pointer help only: Tab already reaches every section, so the arrows take no focus.
    <button type="button" tabIndex={-1} aria-hidden="true" className={`shell-nav-more shell-nav-more-${side}`}
      onMouseDown={(event) => event.preventDefault()} onClick={() => page(side === 'start' ? -1 : 1)}>
      <Icon name={side === 'start' ? 'chevron-up' : 'chevron-down'} size={16} color="currentColor" />
    </button>
  );
  return (
    <div className="shell-nav-frame" data-clip-start={clip.start || undefined} data-clip-end={clip.end || undefined}>
      <nav ref={ref} className="shell-nav" aria-label={label}>
        <Sections nav={nav} current={current} collapsed={collapsed} />
      </nav>
      {clip.start && arrow('start')}
      {clip.end && arrow('end')}
    </div>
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
        <SideNav nav={data.nav} current={section} collapsed={collapsed} label={texts.navigation} />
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
