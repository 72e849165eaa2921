// The building blocks of the route files: placeholders, layouts, guards and redirects.

import { useEffect, useRef, type ComponentType } from 'react';
import { guarded, usePermissions } from '../permissions';
import { Stage, useNavigation } from './context';
import { useLocation, useNavigate, useParams } from './hooks';
import { LEGACY_PATHS, NAV, navHref, navVisible, type AnyTest } from './nav';
import { NoAccessScreen, NotFoundScreen } from './screens';
import './screens.css';

/** A screen still to come: an empty page marked with its route key. */
export function placeholder(key: string): ComponentType {
  const Placeholder = () => <div className="route-placeholder" data-route={key} />;
  return Placeholder;
}

/** A layout still to come: marked like a placeholder, with the focused route inside. */
export function layoutPlaceholder(key: string): ComponentType {
  const Layout = () => (
    <div data-route={key}>
      <Stage />
    </div>
  );
  return Layout;
}

/**
 * Replaces the location once, on mount, unless the user has moved on meanwhile: a redirect waiting
 * for permissions stays drawn while the next page's code loads, and must not undo that move.
 */
function useReplace(target: string | null): void {
  const navigate = useNavigate();
  const { engine } = useNavigation();
  const here = useLocation();
  const done = useRef(false);
  useEffect(() => {
    if (target === null || done.current) return;
    done.current = true;
    const now = engine.location();
    if (now.pathname === here.pathname && now.search === here.search) navigate(target, { replace: true });
  }, [navigate, target, engine, here]);
}

export function Redirect({ to }: { to: string }) {
  useReplace(to);
  return null;
}

export const redirectTo = (to: string): ComponentType => () => <Redirect to={to} />;

/** Once the user's permissions are known, replaces the location by a page of the project, keeping the query. */
export function ProjectRedirect({ target }: { target: string | ((any: AnyTest) => string) }) {
  const { ready, any } = usePermissions();
  const { projectId = '' } = useParams();
  const { search } = useLocation();
  const path = typeof target === 'string' ? target : target(any);
  useReplace(ready ? `/projects/${encodeURIComponent(projectId)}/${path}${search}` : null);
  return null;
}

export const legacyRedirect = (path: string): ComponentType => () => <ProjectRedirect target={LEGACY_PATHS[path]!} />;

export function sectionRedirect(id: string): ComponentType {
  const section = NAV.find((item) => item.id === id);
  const SectionRedirect = () => {
    const { ready, any } = usePermissions();
    if (!section) return <NotFoundScreen />;
    if (ready && !navVisible(section, any)) return <NoAccessScreen />;
    return <ProjectRedirect target={(test) => navHref(section, test)} />;
  };
  return SectionRedirect;
}

/** "/projects/<id>/<rest>": an old path goes to its new place, anything else is not found. */
export function ProjectFallback() {
  const rest = useParams()['*'] ?? '';
  const target = LEGACY_PATHS[rest.replace(/\/+$/, '')];
  return target ? <ProjectRedirect target={target} /> : <NotFoundScreen />;
}

/** The list-and-detail screen stays mounted while only the selected item changes. */
export function splitLayout(Screen: ComponentType, _options: { param: string }): ComponentType {
  const Split = () => <Screen />;
  return Split;
}

/** The split layout's own routes: the layout's screen shows them. */
export function SplitPage() {
  return null;
}

/** A layout that renders its screen alone; its routes add nothing. */
export function soloLayout(Screen: ComponentType): ComponentType {
  return Screen;
}

export { guarded };
