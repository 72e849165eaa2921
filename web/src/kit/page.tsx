// The page frame every screen inside a project uses: header with link tabs, body, surfaces and the
// sticky save bar.

import type { ReactNode } from 'react';
import { useI18nContext } from '../core/i18n/provider';
import { useLocation, useProjectId } from '../core/navigation/hooks';
import { allowedTabs, matchNav, NAV, relativePath } from '../core/navigation/nav';
import { usePermissions } from '../core/permissions/provider';
import { Link } from './buttons';
import { TabsFrame } from './choices';

export interface HeaderTab {
  label: string;
  to: string;
  active: boolean;
}

export interface PageHeaderViewProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  tabs?: readonly HeaderTab[];
  /** The name of the tab row for assistive technology. */
  tabsLabel?: string;
}

export function PageHeaderView({ title, subtitle, actions, tabs = [], tabsLabel }: PageHeaderViewProps) {
  return (
    <header className="kit-page-header">
      <div className="kit-page-head">
        <div className="kit-page-titles">
          <h1 className="kit-page-title">{title}</h1>
          {subtitle && <p className="kit-page-subtitle">{subtitle}</p>}
        </div>
        {actions && <div className="kit-page-actions">{actions}</div>}
      </div>
      {tabs.length > 1 && (
        <TabsFrame label={tabsLabel} chosen={tabs.find((tab) => tab.active)?.to}>
          {tabs.map((tab) => (
            <Link key={tab.to} to={tab.to} className="kit-tab" aria-current={tab.active ? 'page' : undefined}>
              <span>{tab.label}</span>
            </Link>
          ))}
        </TabsFrame>
      )}
    </header>
  );
}

export interface PageHeaderProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  /** The navigation entry to take the title and tabs from, in place of the route's. */
  navId?: string;
  /** Keep `title` even when the route has a navigation entry. */
  ownTitle?: boolean;
}

export function PageHeader({ title, subtitle, actions, navId, ownTitle = false }: PageHeaderProps) {
  const { locale } = useI18nContext();
  const { pathname } = useLocation();
  const projectId = useProjectId();
  const permissions = usePermissions();
  const here = relativePath(pathname);
  const matched = matchNav(here);
  const section = navId ? NAV.find((item) => item.id === navId) : matched.item;
  const heading = !ownTitle && section ? section.label[locale] : title;
  const base = `/projects/${encodeURIComponent(projectId)}`;
  const tabs = section ? allowedTabs(section, permissions.any).map((tab) => ({
    label: tab.label[locale],
    to: `${base}/${tab.path}`,
    active: tab.path === matched.tab,
  })) : [];
  return <PageHeaderView title={heading} subtitle={subtitle} actions={actions} tabs={tabs} tabsLabel={section?.label[locale]} />;
}

export function PageBody({ fill = false, bleed = false, children }: { fill?: boolean; bleed?: boolean; children: ReactNode }) {
  return <div className={['kit-page-body', fill && 'kit-fill', fill && !bleed && 'kit-bar-room'].filter(Boolean).join(' ')}>{children}</div>;
}

export const Leaf = ({ padded = false, children }: { padded?: boolean; children: ReactNode }) =>
  <div className={padded ? 'kit-leaf kit-padded' : 'kit-leaf'}>{children}</div>;
export const Card = ({ children }: { children: ReactNode }) => <div className="kit-card">{children}</div>;
export const Plate = ({ children }: { children: ReactNode }) => <div className="kit-plate">{children}</div>;

export function Section({ title, aside, children }: { title?: ReactNode; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="kit-section">
      {(title || aside) && (
        <div className="kit-section-head">
          {title && <h2 className="kit-section-title">{title}</h2>}
          {aside && <div className="kit-section-aside">{aside}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

export function Figure({ size = 'md', children }: { size?: 'sm' | 'md' | 'lg'; children: ReactNode }) {
  return <div className={`kit-figure kit-figure-${size}`}>{children}</div>;
}

export function PageBar({ children }: { children: ReactNode }) {
  return <div className="kit-page-bar">{children}</div>;
}

/** A status bar that sticks to the bottom of the page. */
export function SaveBar({ note, children }: { note?: ReactNode; children?: ReactNode }) {
  return (
    <PageBar>
      <div className="kit-save-bar">
        <p className="kit-save-note" aria-live="polite">{note}</p>
        <div className="kit-save-actions">{children}</div>
      </div>
    </PageBar>
  );
}
