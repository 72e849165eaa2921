// The stand-in API server: the product's API under /v1/ over the in-memory state, a control API
// under /_control/ with which a test scripts faults and reads what the server received, and the
// built page at "/" (page and API on one origin).

import { createHash } from 'node:crypto';
import { readFile, stat } from 'node:fs/promises';
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { extname, join, resolve, sep } from 'node:path';
import { handleApi, principalOf, type ApiRequest } from './api.js';
import { setTokenLifetime } from './auth.js';
import { createGateway, GATEWAY_ACTIONS } from './gateway.js';
import { State } from './state.js';
import { bulkControl } from './inbox/bulk.js';
import { inboxControl, resetDelivery } from './inbox/control.js';
import { imageRequests } from './inbox/mail.js';
import { json, problem, type Reply } from './reply.js';
import { outbox } from './signup.js';
import { membershipControl } from './projects.js';
import { endSessionsControl, staffBotControl } from './account.js';
import { invitationControl } from './invitations.js';
import { sendDue } from './scheduled.js';
import './mfa.js';
import './schedules.js';
import './signupReview.js';

/** One scripted answer for the next matching request. */
export interface ScriptedAnswer {
  status?: number;
  code?: string;
  title?: string;
  detail?: string;
  /** A body sent as it stands (JSON unless `contentType` says otherwise). */
  body?: unknown;
  contentType?: string;
  headers?: Record<string, string>;
  /** Sets the Retry-After header (seconds or an HTTP date). */
  retryAfter?: number | string;
  delayMs?: number;
  /** Close the connection without an answer: before handling the request, or after. */
  drop?: 'before' | 'after';
  /** A successful HTML page, as a misrouted proxy would send. */
  html?: boolean;
  /** Handle the request normally (after `delayMs`). */
  pass?: boolean;
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string[]>;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  size: number;
}

export interface StandinOptions {
  /** Plain HTTP on loopback (port 0 picks a free one). */
  http?: { port: number; host?: string };
  /** HTTPS with the local certificate, on every loopback address given. */
  https?: { port: number; cert: string; key: string; hosts?: string[] };
  /** The built page served at "/". */
  webRoot?: string;
}

export interface Standin {
  httpUrl: string | undefined;
  httpsUrl: string | undefined;
  close(): Promise<void>;
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain; charset=utf-8',
};

function readBody(request: IncomingMessage): Promise<Buffer> {
  return new Promise((done, fail) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => done(Buffer.concat(chunks)));
    request.on('error', fail);
  });
}

function queryRecord(query: URLSearchParams): Record<string, string[]> {
  const record: Record<string, string[]> = {};
  for (const [name, value] of query) (record[name] ??= []).push(value);
  return record;
}

export async function startStandin(options: StandinOptions): Promise<Standin> {
  // Moved forward by the control API, for every expiry.
  let clockOffset = 0;
  const now = () => Date.now() + clockOffset;
  let state = new State(now);
  const log: LoggedRequest[] = [];
  const scripts = new Map<string, ScriptedAnswer[]>();
  const replays = new Map<string, { fingerprint: string; reply: Reply }>();
  let requestCount = 0;
  const gateway = createGateway(() => state);

  function send(response: ServerResponse, reply: Reply, requestId: string): void {
    let body = reply.body;
    const headers: Record<string, string> = { 'x-request-id': requestId, ...reply.headers };
    if (headers['content-type']?.startsWith('application/problem+json') && typeof body === 'object' && body) {
      body = JSON.stringify({ ...body, request_id: requestId });
    }
    response.writeHead(reply.status, headers);
    response.end(body === undefined ? undefined : typeof body === 'string' || Buffer.isBuffer(body)
      ? body : JSON.stringify(body));
  }

  function scripted(answer: ScriptedAnswer): Reply {
    const headers: Record<string, string> = { ...answer.headers };
    if (answer.retryAfter !== undefined) headers['retry-after'] = String(answer.retryAfter);
    if (answer.html) {
      return {
        status: answer.status ?? 200,
        headers: { 'content-type': 'text/html; charset=utf-8', ...headers },
        body: '<!doctype html><title>Gateway</title><p>Sign in to the network</p>',
      };
    }
    const status = answer.status ?? 200;
    if (answer.body !== undefined) {
      return {
        status,
        headers: { 'content-type': answer.contentType ?? 'application/json', ...headers },
        body: typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body),
      };
    }
    if (status < 300) return { status, headers };
    const reply = problem(status, answer.code ?? 'error', answer.title ?? 'Scripted failure',
      answer.detail ? { detail: answer.detail } : {});
    return { ...reply, headers: { ...reply.headers, ...headers } };
  }

  // Writes carrying an idempotency key are answered once; a repeat gets the first answer again.
  function idempotent(request: ApiRequest, handle: () => Reply): Reply {
    const key = request.headers['idempotency-key'];
    if (request.method === 'GET' || request.method === 'HEAD' || typeof key !== 'string') return handle();
    const scope = `${principalOf(request.headers, state)} ${request.method} ${request.path} ${key}`;
    const fingerprint = createHash('sha256').update(request.query.toString()).update(request.body).digest('hex');
    const seen = replays.get(scope);
    if (seen) {
      if (seen.fingerprint !== fingerprint) {
        return problem(422, 'idempotency_key_reused', 'The idempotency key was used for another request');
      }
      return { ...seen.reply, headers: { ...seen.reply.headers, 'idempotent-replayed': 'true' } };
    }
    const reply = handle();
    // Only an operation that ran is replayed: a refusal before it (401, 403, 422, 429) is not,
    // so the repeat after a step-up or a fix goes through.
    if (reply.status < 400) replays.set(scope, { fingerprint, reply });
    return reply;
  }

  function control(method: string, path: string, body: Buffer): Reply {
    const input = body.length > 0 ? JSON.parse(body.toString('utf8')) : {};
    if (method === 'POST' && path === '/_control/reset') {
      clockOffset = 0;
      state = new State(now);
      gateway.reset();
      resetDelivery();
      log.length = 0;
      scripts.clear();
      replays.clear();
      return { status: 204 };
    }
    if (method === 'POST' && path === '/_control/script') {
      const { method: target = 'GET', path: targetPath, answers } = input as {
        method?: string; path?: string; answers?: ScriptedAnswer[];
      };
      if (typeof targetPath !== 'string' || !Array.isArray(answers)) {
        return problem(400, 'bad_request', 'A script needs a path and a list of answers');
      }
      scripts.set(`${target.toUpperCase()} ${targetPath}`, [...answers]);
      return { status: 204 };
    }
    if (method === 'POST' && path === '/_control/tokens') {
      if (typeof input.expires_in !== 'number') return problem(400, 'bad_request', 'expires_in must be a number');
      setTokenLifetime(state, input.expires_in);
      return { status: 204 };
    }
    if (method === 'GET' && path === '/_control/mail') return json(outbox(state));
    if (method === 'GET' && path === '/_control/mail-images') return json(imageRequests());
    if (method === 'POST' && path === '/_control/membership') return membershipControl(state, input);
    if (method === 'POST' && path === '/_control/sessions/end') return endSessionsControl(state, input);
    if (method === 'POST' && path === '/_control/staffbot') return staffBotControl(state, input);
    if (method === 'POST' && path === '/_control/invitations') return invitationControl(state, input);
    if (method === 'POST' && path === '/_control/inbox/bulk') return bulkControl(state, input);
    if (method === 'POST' && path === '/_control/clock') {
      clockOffset += 1000 * Number(input.seconds ?? 0);
      sendDue(state);
      return { status: 204 };
    }
    if (method === 'GET' && path === '/_control/log') {
      return { status: 200, headers: { 'content-type': 'application/json' }, body: JSON.stringify(log) };
    }
    return problem(404, 'not_found', 'No such control operation');
  }

  async function serveStatic(path: string, response: ServerResponse): Promise<void> {
    const root = resolve(options.webRoot!);
    let file = resolve(join(root, decodeURIComponent(path)));
    if (file !== root && !file.startsWith(root + sep)) file = join(root, 'index.html');
    const isFile = await stat(file).then((info) => info.isFile(), () => false);
    if (!isFile) file = join(root, 'index.html');
    try {
      const content = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(content);
    } catch {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('The page is not built');
    }
  }

  async function handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const url = new URL(request.url ?? '/', 'http://standin');
    const method = (request.method ?? 'GET').toUpperCase();
    const body = await readBody(request);
    requestCount += 1;
    const requestId = `req_${requestCount}`;

    if (url.pathname.startsWith('/_control/realtime')) {
      const input = body.length > 0 ? JSON.parse(body.toString('utf8')) : {};
      const forInbox = method === 'POST' && url.pathname === '/_control/realtime' && !GATEWAY_ACTIONS.has(input.action);
      send(response, forInbox ? inboxControl(state, input) : await gateway.control(method, url.pathname, input), requestId);
      return;
    }
    if (url.pathname.startsWith('/_control/')) {
      send(response, control(method, url.pathname, body), requestId);
      return;
    }
    if (!url.pathname.startsWith('/v1/')) {
      if (options.webRoot && (method === 'GET' || method === 'HEAD')) await serveStatic(url.pathname, response);
      else send(response, problem(404, 'not_found', 'Not found'), requestId);
      return;
    }

    log.push({
      method,
      path: url.pathname,
      query: queryRecord(url.searchParams),
      headers: { ...request.headers },
      body: body.toString('utf8'),
      size: body.length,
    });
    const apiRequest: ApiRequest = {
      method, path: url.pathname, query: url.searchParams, headers: request.headers, body,
      origin: `${'encrypted' in request.socket ? 'https' : 'http'}://${request.headers.host ?? 'localhost'}`,
      ip: request.socket.remoteAddress?.replace(/^::ffff:/, ''),
    };
    const answer = scripts.get(`${method} ${url.pathname}`)?.shift();
    if (answer?.delayMs) await new Promise((done) => setTimeout(done, answer.delayMs));
    if (answer?.drop === 'before') {
      request.socket.destroy();
      return;
    }
    const reply = answer && !answer.pass && !answer.drop
      ? scripted(answer)
      : idempotent(apiRequest, () => handleApi(apiRequest, state));
    if (answer?.drop === 'after') {
      request.socket.destroy();
      return;
    }
    send(response, reply, requestId);
  }

  const listener = (request: IncomingMessage, response: ServerResponse) => {
    handle(request, response).catch((error: unknown) => {
      if (!response.headersSent) send(response, problem(500, 'internal_error', String(error)), 'req_error');
      else response.destroy();
    });
  };

  const servers: Server[] = [];
  const listen = (server: Server, port: number, host: string) => new Promise<number>((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => {
      server.off('error', fail);
      servers.push(server);
      gateway.attach(server);
      done((server.address() as AddressInfo).port);
    });
  });

  let httpUrl: string | undefined;
  let httpsUrl: string | undefined;
  try {
    if (options.http) {
      const host = options.http.host ?? '127.0.0.1';
      const port = await listen(createHttpServer(listener), options.http.port, host);
      httpUrl = `http://${host}:${port}`;
    }
    if (options.https) {
      const [cert, key] = await Promise.all([readFile(options.https.cert), readFile(options.https.key)]);
      let port = options.https.port;
      for (const host of options.https.hosts ?? ['127.0.0.1', '::1']) {
        try {
          port = await listen(createHttpsServer({ cert, key }, listener), port, host);
        } catch (error) {
          // A machine without IPv6 still serves on 127.0.0.1.
          if (host !== '::1') throw error;
        }
      }
      httpsUrl = `https://localhost:${port}`;
    }
  } catch (error) {
    await Promise.all(servers.map((server) => new Promise((done) => server.close(done))));
    throw error;
  }

  return {
    httpUrl,
    httpsUrl,
    close: () => Promise.all([gateway.close(), ...servers.map((server) => new Promise<void>((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }))]).then(() => undefined),
  };
}
