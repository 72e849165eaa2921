// The API module: the shared client `api` over the fetch pipeline `apiFetch`, and the helpers that
// screens use with them.

import { VelmorClient } from './client';
import { API_BASE } from './origins';
import { createApiFetch, type ApiInit, type StepUp, type Tokens } from './pipeline';
import { signals, type SignalName } from './signals';
import { createUploads } from './uploads';
import { sessionFetch, stepUp, tokens } from '../session/services';

export { VelmorClient, ApiTransport } from './client';
export type { Answer, CallOptions, ClientOptions, Params, ServiceApi } from './client';
export { VelmorError } from './error';
export { fieldErrors, isApiError, isHandledError, newKey, retryAfter } from './helpers';
export { SERVICES } from './operations';
export {
  API_BASE, gatewayUrl, handleDevLink, LINK_ORIGINS, normalizeOrigin, PANEL_ORIGIN, SITE_ORIGIN, widgetUrl,
} from './origins';
export { baseFetch, createApiFetch, PROJECT_HEADER, scopeOf, withProject } from './pipeline';
export type { ApiFetch, ApiFetchOptions, ApiInit, Scope, StepUp, Tokens } from './pipeline';
export {
  createSocket, platformFetch, platformUpload, ticketHeaders,
} from './platform';
export type { DesktopHttp, SocketLike, UploadFile, UploadRequest } from './platform';
export {
  abortError, codeForStatus, isAbortError, MAX_RETRY_WAIT_S, networkProblem, parseRetryAfter, problemOf,
  problemResponse, readProblem, responseError, sleep,
} from './problems';
export type { Problem } from './problems';
export { createSignalBus, signals } from './signals';
export type { ProjectSignal, SignalBus, SignalName, SignalValues } from './signals';

let activeProjectId: string | null = null;

/** The project whose screens are mounted, or null; realtime paths use its token. */
export function setActiveProject(id: string | null): void {
  activeProjectId = id;
}

export function activeProject(): string | null {
  return activeProjectId;
}

/** What the pipeline needs of the device session, the project tokens and the step-up dialog. */
export interface SessionServices {
  sessionFetch: (url: string, init: ApiInit) => Promise<Response>;
  tokens: Tokens;
  stepUp: StepUp;
}

const session: SessionServices = { sessionFetch, tokens, stepUp };

/** Puts other services in place of the page's own device session, tokens or step-up registry. */
export function connectSession(services: Partial<SessionServices>): void {
  Object.assign(session, services);
}

export const apiFetch = createApiFetch({
  baseUrl: API_BASE,
  sessionFetch: (url, init) => session.sessionFetch(url, init),
  tokens: {
    get: (projectId) => session.tokens.get(projectId),
    renew: (projectId, failed) => session.tokens.renew(projectId, failed),
    reissue: (projectId) => session.tokens.reissue(projectId),
  },
  stepUp: { hasHandler: () => session.stepUp.hasHandler(), request: () => session.stepUp.request() },
  emit: (name) => (signals.emit as (name: SignalName) => void)(name),
  emitProject: (name, projectId) => (signals.emit as (name: SignalName, value: unknown) => void)(name, { projectId }),
  activeProject,
});

/** The client of every screen. Its empty token is replaced (or removed) by the pipeline. */
export const api = new VelmorClient({ baseUrl: API_BASE, token: '', fetch: apiFetch });

export const { uploadFile, uploadMyPhoto } = createUploads(apiFetch, API_BASE);
