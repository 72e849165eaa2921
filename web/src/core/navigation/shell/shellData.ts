// What the shell hands to its frame, as plain functions of the user's rights and records.

import type { Locale } from '../../i18n';
import { NAV, navHref, navVisible, PROJECT_PATHS, type AnyTest, type NavSection } from '../nav';
import { projectPath } from '../projects';

export interface ShellNavItem {
  id: string;
  label: string;
  icon: string;
  group: NavSection['group'];
  href: string;
  count?: number;
}

export interface CallsNav {
  visible: boolean;
  count?: number;
}

/** The visible sections; the telephony one only while calls navigation is available. */
export function shellNav(any: AnyTest, projectId: string, locale: Locale, calls: CallsNav): ShellNavItem[] {
  const home = projectPath(projectId);
  return NAV.filter((section) => navVisible(section, any) && (section.module !== 'telephony' || calls.visible)).map((section) => ({
    id: section.id,
    label: section.label[locale],
    icon: section.icon,
    group: section.group,
    href: `${home}/${navHref(section, any)}`,
    ...(section.id === 'calls' && calls.count ? { count: calls.count } : {}),
  }));
}

export type PersonalLink = 'myProfile' | 'notificationSettings' | 'mySchedule' | 'myPermissions';

/** The personal pages in their order: profile not for a managed member, schedule only with its right. */
export function personalLinks(any: AnyTest, kind: unknown, projectId: string): { id: PersonalLink; href: string }[] {
  const home = projectPath(projectId);
  const links: { id: PersonalLink; path: string; shown: boolean }[] = [
    { id: 'myProfile', path: PROJECT_PATHS.myProfile, shown: kind !== 'managed' },
    { id: 'notificationSettings', path: PROJECT_PATHS.notificationSettings, shown: true },
    { id: 'mySchedule', path: PROJECT_PATHS.mySchedule, shown: any('routing.schedules.view') },
    { id: 'myPermissions', path: PROJECT_PATHS.myPermissions, shown: true },
  ];
  return links.filter((link) => link.shown).map((link) => ({ id: link.id, href: `${home}/${link.path}` }));
}

interface Named {
  name?: string | null;
  email?: string | null;
}

/** The account's name and, only when it differs from the name, its e-mail. */
export function accountNames(profile: Named | undefined, member: Named | undefined, sessionEmail?: string | null)
  : { name: string; email: string | null } {
  const email = member?.email || sessionEmail || null;
  const name = profile?.name || member?.name || email || '—';
  return { name, email: email && email !== name ? email : null };
}

// The kit's line icons that stand for the sections' icons.
export const SECTION_ICONS: Readonly<Record<string, string>> = {
  inbox: 'inbox',
  phone: 'handset',
  crm: 'person',
  deals: 'flag',
  send: 'send',
  analytics: 'time',
  channels: 'bubble',
  globe: 'browser',
  members: 'people',
  routing: 'filter',
  templates: 'note',
  stopwords: 'block',
  filter: 'tag',
  automation: 'retry',
  integrations: 'link',
  project: 'settings',
};
