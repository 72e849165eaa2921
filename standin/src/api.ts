// The product API under /v1/: the operations the page calls so far, with the checks the real
// server makes (a session for /v1/auth/, a project token of the right project elsewhere).

import { audit } from './audit.js';
import { registerAuthRoutes } from './auth.js';
import { signInLevel } from './factors.js';
import { feedOf, TICKET_TTL_S } from './feed.js';
import { secret, type State, type User } from './state.js';
import { empty, forbidden, invalid, json, notFound, problem, unauthenticated, type Reply } from './reply.js';
import { inboxOperationRoutes } from './inbox/operations.js';
import { inboxMediaRoutes } from './inbox/media.js';
import { inboxRoutes } from './inbox/routes.js';
import { mailRoutes } from './inbox/mail.js';
import { clientRoutes } from './inbox/client.js';
import { composingRoutes, uploadedRecord } from './inbox/composing.js';
import { messageOpsRoutes } from './inbox/message_ops.js';
import { registerProjectRoutes } from './projects.js';
import { registerInvitationRoutes } from './invitations.js';
import { scheduledRoutes } from './scheduled.js';

export interface ApiRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
  /** The API origin the request came to, for the URLs it hands out. */
  origin?: string;
  /** The caller's address. */
  ip?: string;
}

interface Context extends ApiRequest {
  params: Record<string, string>;
  state: State;
  user: User;
  /** The session token of a session-scope call. */
  session: string;
  /** The project of the project token, for bearer calls. */
  tokenProject: string | null;
  /** The project token of a bearer call. */
  token: string;
}

export type RouteScope = 'public' | 'session' | 'bearer';
export type RouteHandler = (context: Context) => Reply;
type Scope = RouteScope;
export type Handler = RouteHandler;

interface Route {
  method: string;
  pattern: RegExp;
  names: string[];
  scope: Scope;
  handler: Handler;
}

export const SESSION_COOKIE = 'velmor_session';

const routes: Route[] = [];

export function route(method: string, template: string, scope: Scope, handler: Handler): void {
  const names: string[] = [];
  const pattern = new RegExp(`^${template.replace(/\{(\w+)\}/g, (_, name: string) => {
    names.push(name);
    return '([^/]+)';
  })}$`);
  routes.push({ method, pattern, names, scope, handler });
}

export function bodyObject(context: ApiRequest): Record<string, unknown> | Reply {
  if (context.body.length === 0) return {};
  try {
    const value: unknown = JSON.parse(context.body.toString('utf8'));
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) return value as Record<string, unknown>;
  } catch {
    // Answered below.
  }
  return problem(400, 'bad_request', 'The request body is not a JSON object');
}

export function isReply(value: unknown): value is Reply {
  return typeof value === 'object' && value !== null && 'status' in value && typeof value.status === 'number';
}

export function requireText(body: Record<string, unknown>, ...fields: string[]): Reply | undefined {
  const errors = fields
    .filter((field) => typeof body[field] !== 'string' || (body[field] as string).trim() === '')
    .map((field) => ({ field: `body.${field}`, message: 'Required' }));
  return errors.length > 0 ? invalid(errors) : undefined;
}

export function signIn(context: ApiRequest, state: State): { user: User; body: Record<string, unknown> } | Reply {
  const body = bodyObject(context);
  if (isReply(body)) return body;
  const missing = requireText(body, 'email', 'password');
  if (missing) return missing;
  const user = state.userByEmail(String(body.email));
  if (!user || user.password !== body.password) {
    return problem(401, 'invalid_credentials', 'Wrong e-mail or password');
  }
  // Only the right password learns that the address waits for its confirmation.
  if (user.verified === false) return problem(403, 'email_not_verified', 'The email address is not confirmed');
  return { user, body };
}

// Sign-in and the device session.
registerAuthRoutes(route);

// The browser's sign-in keeps its session in a cookie.
route('POST', '/v1/auth/login', 'public', (context) => {
  const result = signIn(context, context.state);
  if (isReply(result)) return result;
  const reached = signInLevel(context.state, result.user);
  const token = context.state.openSession(result.user.id, null, reached.level);
  return json({ ...reached, user_id: result.user.id }, 200, {
    'set-cookie': `${SESSION_COOKIE}=${token}; Path=/; HttpOnly; SameSite=Lax`,
  });
});

route('POST', '/v1/auth/device/refresh', 'session', ({ state, session }) => {
  const record = state.sessions.get(session)!;
  state.sessions.delete(session);
  const token = secret('sess');
  state.sessions.set(token, { ...record, createdAt: state.now() });
  return json({ session_token: token, expires_at: new Date(state.now() + 30 * 86_400_000).toISOString() });
});

route('POST', '/v1/auth/logout', 'session', (context) => {
  const { state, session } = context;
  state.sessions.delete(session);
  audit(state, context.user.id, 'identity.session.logout', {}, context);
  return empty();
});

route('GET', '/v1/auth/session', 'session', ({ state, session, user }) =>
  json({ user_id: user.id, email: user.email, name: user.name, level: state.sessions.get(session)!.level }));

// Projects and their directory.
route('GET', '/v1/projects', 'bearer', ({ state, user }) =>
  json([...state.projects.values()].filter((project) => state.isMember(project.id, user.id))));

route('GET', '/v1/projects/{project_id}', 'bearer', ({ state, params }) =>
  json(state.projects.get(params.project_id!)));

route('GET', '/v1/projects/{project_id}/members', 'bearer', ({ state, params }) =>
  json((state.members.get(params.project_id!) ?? []).map((member) => ({
    ...member,
    name: state.users.get(member.user_id)?.name ?? null,
    email: state.users.get(member.user_id)?.email ?? null,
  }))));

route('GET', '/v1/projects/{project_id}/roles', 'bearer', ({ state, params }) =>
  json(state.roles.get(params.project_id!) ?? []));

route('GET', '/v1/projects/{project_id}/tags', 'bearer', ({ state, params }) =>
  json(state.tags.get(params.project_id!) ?? []));

route('POST', '/v1/projects/{project_id}/tags', 'bearer', (context) => {
  const body = bodyObject(context);
  if (isReply(body)) return body;
  const missing = requireText(body, 'name');
  if (missing) return missing;
  const tags = context.state.tags.get(context.params.project_id!)!;
  if (tags.some((tag) => tag.name === body.name)) {
    return problem(409, 'conflict', 'A tag with this name exists', { detail: String(body.name) });
  }
  const tag = {
    id: context.state.nextId('tag'),
    name: String(body.name),
    color: typeof body.color === 'string' ? body.color : 'gray',
  };
  tags.push(tag);
  return json(tag, 201);
});

// Files: raw bodies.
route('POST', '/v1/projects/{project_id}/files', 'bearer', ({ state, params, query, headers, body }) => {
  const kind = query.get('kind');
  if (!kind) return invalid([{ field: 'query.kind', message: 'Required' }]);
  const file = {
    id: query.get('file_id') ?? state.nextId('file'),
    kind,
    name: query.get('name'),
    content_type: String(headers['content-type'] ?? 'application/octet-stream'),
    size: body.length,
  };
  const files = state.files.get(params.project_id!) ?? [];
  state.files.set(params.project_id!, [...files, file]);
  return json(uploadedRecord(state.inbox(params.project_id!), file), 201);
});

route('PUT', '/v1/projects/{project_id}/files/photos/me', 'bearer', ({ state, params, user, headers, body }) => {
  const photo = { size: body.length, content_type: String(headers['content-type'] ?? 'application/octet-stream') };
  state.photos.set(`${params.project_id}/${user.id}`, photo);
  return json({ status: 'ready', ...photo });
});

scheduledRoutes(route);
inboxRoutes(route);
registerProjectRoutes(route);
registerInvitationRoutes(route);
inboxMediaRoutes(route);
mailRoutes(route);
clientRoutes(route);
inboxOperationRoutes(route);
composingRoutes(route);
messageOpsRoutes(route);

route('POST', '/v1/realtime/tickets', 'bearer', ({ tokenProject, state, user }) =>
  tokenProject === null
    ? problem(400, 'bad_request', 'A ticket is issued for a project token')
    : json({ ticket: feedOf(state).issueTicket(user.id, tokenProject), expires_in: TICKET_TTL_S }));

function bearerToken(headers: ApiRequest['headers']): string | undefined {
  const value = headers.authorization;
  const match = typeof value === 'string' ? /^Bearer\s+(\S+)$/i.exec(value) : null;
  return match?.[1];
}

function cookie(headers: ApiRequest['headers'], name: string): string | undefined {
  const value = headers.cookie;
  if (typeof value !== 'string') return undefined;
  for (const part of value.split(';')) {
    const [key, ...rest] = part.trim().split('=');
    if (key === name) return rest.join('=');
  }
  return undefined;
}

/** Who is calling, by any of their tokens: idempotency keys are kept per user. */
export function principalOf(headers: ApiRequest['headers'], state: State): string {
  const token = bearerToken(headers) ?? cookie(headers, SESSION_COOKIE);
  if (!token) return '';
  const userId = state.accessToken(token)?.userId ?? state.sessions.get(token)?.userId;
  return userId ? `user ${userId}` : `token ${token}`;
}

/** Answers one request under /v1/. */
export function handleApi(request: ApiRequest, state: State): Reply {
  let methodMismatch = false;
  for (const candidate of routes) {
    const match = candidate.pattern.exec(request.path);
    if (!match) continue;
    if (candidate.method !== request.method) {
      methodMismatch = true;
      continue;
    }
    const params: Record<string, string> = {};
    candidate.names.forEach((name, index) => {
      params[name] = decodeURIComponent(match[index + 1]!);
    });
    const context = { ...request, params, state, session: '', tokenProject: null } as Context;

    if (candidate.scope === 'session') {
      const token = bearerToken(request.headers) ?? cookie(request.headers, SESSION_COOKIE);
      const session = token ? state.liveSession(token) : undefined;
      if (!token || !session) return unauthenticated('No session: sign in first');
      context.session = token;
      context.user = state.users.get(session.userId)!;
      // What the sessions page shows of each session.
      session.lastSeenAt = state.now();
      session.userAgent = String(request.headers['user-agent'] ?? '');
      session.ip = request.ip;
    } else if (candidate.scope === 'bearer') {
      const token = bearerToken(request.headers);
      const access = token ? state.accessToken(token) : undefined;
      if (!access) return unauthenticated(token ? 'The access token has expired or is unknown' : 'No access token');
      context.user = state.users.get(access.userId)!;
      context.tokenProject = access.projectId;
      context.token = token!;
      const projectId = params.project_id;
      if (projectId !== undefined) {
        if (access.projectId !== projectId) return forbidden('The access token belongs to another project');
        if (!state.projects.has(projectId)) return notFound('No such project');
        if (!state.isMember(projectId, access.userId)) return forbidden('You are not a member of this project');
      }
    }
    return candidate.handler(context);
  }
  return methodMismatch
    ? problem(405, 'method_not_allowed', 'Method not allowed')
    : notFound('No such operation');
}
