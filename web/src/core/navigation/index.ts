// Navigation: the history engine, the router hooks, the root and the general screens.

export { AppRoot } from './AppRoot';
export { currentNext, navigateTo, safeNext, setNavigator, withNext, type NavigateOptions } from './bridge';
export { Stage, RouterRoot, type Navigation } from './context';
export { CrashBoundary, CrashScreen } from './CrashScreen';
export type { Blocker, Engine, GoOptions, Transition } from './history';
export {
  navigate, useBlocker, useLocation, useNavigate, useParams, useProjectId, useSearchParams,
  type BlockerState, type NavigateFunction, type Params,
} from './hooks';
export { useIncomingLinks } from './incomingLinks';
export { createPath, createSearchParams, isSafePath, parsePath, resolveTo, toSearch, type Location, type To } from './path';
export { RouterBridge } from './RouterBridge';
export { NoAccessScreen, NotFoundScreen } from './screens';
export { SessionExpiredScreen } from './SessionExpiredScreen';
export { screenMessages } from './screenMessages';
export { fillSlot, Slot, useSlot } from './slots';
export { SplashScreen } from './SplashScreen';
export { lastPress } from './pressWatcher';
export {
  fetchProjects, lastProject, movingStore, projectPath, PROJECTS_KEY, useCurrentProject, useProjectMoving, useProjects,
  useSwitchProject, type ProjectRecord,
} from './projects';
