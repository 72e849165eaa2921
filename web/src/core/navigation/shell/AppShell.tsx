// The application shell: gathers what the frame shows (sections, projects, account, presence) and
// renders the frame around the focused page.

import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, type ReactNode } from 'react';
import { api } from '../../api';
import { useSignupStatus } from '../../../account/useSignupStatus';
import { useDirectoryResync, useLookup } from '../../directory';
import { useLocale, type Locale } from '../../i18n';
import { usePermissions } from '../../permissions';
import { useSession } from '../../session';
import { useLocation, useParams } from '../hooks';
import { projectPath, useProjectMoving, useProjects, useSwitchProject } from '../projects';
import { accountNames, personalLinks, shellNav, type PersonalLink, type ShellNavItem } from './shellData';
import { ShellFrame } from './ShellFrame';

export type Presence = 'online' | 'away' | 'offline';

export interface ShellAccount {
  name: string;
  email: string | null;
  photo: string | null;
  locale: Locale;
  onLocale(locale: Locale): void;
  personal: { id: PersonalLink; href: string }[];
  signups: boolean;
  onLogout(): void;
}

export interface ShellData {
  nav: ShellNavItem[];
  home: string;
  projects: { id: string; name: string }[];
  projectId: string;
  onSwitchProject(projectId: string): void;
  presence: Presence | null;
  moving: boolean;
  account: ShellAccount;
}

// Item routes of the list-and-detail screens: with one selected, the page takes the full width.
const ITEM_PARAMS = ['conversationId', 'contactId', 'dealId'];

function usePresence(projectId: string, userId: string | null): Presence | null {
  const { data } = useQuery({
    queryKey: ['p', projectId, 'routing', 'presence'],
    queryFn: async () => {
      const answer: unknown = await api.routing.presence({ project_id: projectId });
      return Array.isArray(answer) ? (answer as { user_id: string; status: Presence }[]) : [];
    },
    staleTime: 30_000,
    enabled: userId !== null,
  });
  return data?.find((entry) => entry.user_id === userId)?.status ?? null;
}

export function useShellData(projectId: string): ShellData {
  const { state, logout } = useSession();
  const { any, me } = usePermissions();
  const [locale, setLocale] = useLocale();
  const projects = useProjects().data;
  const lookup = useLookup(projectId);
  const moving = useProjectMoving(projectId);
  const switchProject = useSwitchProject();
  const userId = state.status === 'ready' ? state.info.user_id : null;
  const sessionEmail = state.status === 'ready' && typeof state.info.email === 'string' ? state.info.email : null;
  const presence = usePresence(projectId, userId);
  const signups = useSignupStatus().data?.platform_admin === true;
  const onLogout = useCallback(() => void logout(), [logout]);

  return useMemo(() => {
    const names = accountNames(lookup.profile(userId), lookup.member(userId), sessionEmail);
    return {
      // Calls follow their rights alone until the calls module tells whether telephony is on.
      nav: shellNav(any, projectId, locale, { visible: true }),
      home: projectPath(projectId),
      projects: (projects ?? []).map((project) => ({ id: project.id, name: project.name })),
      projectId,
      onSwitchProject: switchProject,
      presence,
      moving,
      account: {
        ...names,
        photo: lookup.photo(userId) ?? null,
        locale,
        onLocale: setLocale,
        personal: personalLinks(any, me?.kind, projectId),
        signups,
        onLogout,
      },
    };
  }, [any, me, locale, setLocale, projects, lookup, userId, sessionEmail, projectId, switchProject, presence, moving, signups, onLogout]);
}

let shownOnce = false;

export function AppShell({ children }: { children?: ReactNode }) {
  useEffect(() => {
    if (shownOnce) return;
    shownOnce = true;
    // The start-up benchmark waits for this line.
    requestAnimationFrame(() => console.info('[core] проект открыт'));
  }, []);
  const params = useParams();
  const projectId = params.projectId ?? '';
  const data = useShellData(projectId);
  const { pathname } = useLocation();
  useDirectoryResync(projectId);
  const wide = ITEM_PARAMS.some((name) => Boolean(params[name]));
  return <ShellFrame data={data} pathname={pathname} wide={wide}>{children}</ShellFrame>;
}
