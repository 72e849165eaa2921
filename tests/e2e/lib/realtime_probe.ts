// The page's realtime client, bundled for the end-to-end tests: one gateway connection to the
// stand-in with a recorder of everything it tells the screens. In a browser it signs in with a
// cookie and uses the browser's WebSocket; in the program it uses the desktop bridge's fetch and
// socket, with the device session's token.
import { VelmorError } from '../../../web/src/core/api/error';
import { desktopFetch } from '../../../web/src/core/desktop/fetch';
import { createDesktopSocket } from '../../../web/src/core/desktop/socket';
import { createBus } from '../../../web/src/core/realtime/bus';
import { GatewayConnection } from '../../../web/src/core/realtime/connection';
import type { RealtimeEvent } from '../../../web/src/core/realtime/protocol';
import { FeedTracker } from '../../../web/src/core/realtime/tracker';

export interface ProbeOptions {
  base: string;
  projectId: string;
  desktop: boolean;
  /** Keep every delivered event (false for floods: only counted). */
  keep?: boolean;
}

export function start({ base, projectId, desktop, keep = true }: ProbeOptions) {
  const send = desktop ? desktopFetch : (url: string, init?: RequestInit) => fetch(url, { ...init, credentials: 'include' });
  const record = {
    statuses: [] as string[], events: [] as RealtimeEvent[], resyncs: [] as [string, string | undefined][],
    fatal: [] as string[], logs: [] as string[], tokens: 0, tickets: 0, sockets: [] as string[],
    /** Events handed to the bus, and those its "*" listener received. */
    published: 0, delivered: 0,
  };
  let session = '';
  let token = '';

  async function call(path: string, body: unknown, bearer: string) {
    const response = await send(`${base}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(bearer ? { authorization: `Bearer ${bearer}` } : {}) },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new VelmorError({ status: response.status, code: answer.code ?? 'error', title: answer.title ?? 'error', body: answer });
    return answer;
  }

  async function renewToken() {
    token = (await call('/v1/auth/token', { project_id: projectId }, session)).access_token;
    record.tokens += 1;
  }

  const bus = createBus();
  bus.onEvent('*', (event) => {
    record.delivered += 1;
    if (keep) record.events.push(event);
  });
  bus.onResync((reason, conversationId) => record.resyncs.push([reason, conversationId]));
  const tracker = new FeedTracker();
  const connection = new GatewayConnection({
    async issueTicket() {
      if (!token) await renewToken();
      const { ticket } = await call('/v1/realtime/tickets', {}, token);
      record.tickets += 1;
      return ticket;
    },
    renewToken,
    url: (cell) => `${base.replace(/^http/, 'ws')}/v1/realtime?cell=${encodeURIComponent(cell)}`,
    createSocket(url) {
      const socket = desktop ? createDesktopSocket(url, ['velmor.v1']) : new WebSocket(url, ['velmor.v1']);
      record.sockets.push(url);
      return socket;
    },
    // The tests run in a network namespace with loopback alone, which browsers report as offline.
    online: () => true,
    onOnline: () => () => {},
  }, {
    status(status) {
      record.statuses.push(status);
      bus.setStatus(status);
    },
    event(event) {
      record.published += 1;
      bus.publishEvent(event);
    },
    typing: (data) => bus.publishTyping(data),
    resync: (reason, conversationId) => bus.publishResync(reason, conversationId),
    cursor: () => {},
    fatal: (kind) => record.fatal.push(kind),
    log: (level, text) => record.logs.push(`${level} ${text}`),
  }, tracker);

  return {
    record,
    tracker,
    connection,
    /** Signs in (a cookie in the browser, the device session's token in the program) and connects. */
    async connect(email: string, password: string) {
      const path = desktop ? '/v1/auth/device/login' : '/v1/auth/login';
      const device = desktop ? { device: { name: 'Test', platform: 'macos' } } : {};
      session = (await call(path, { email, password, ...device }, '')).session_token ?? '';
      connection.start();
    },
    /** What the current socket agreed, once open. */
    protocol: () => (connection.socket as { protocol?: string } | null)?.protocol ?? '',
    command: (t: string, d: Record<string, unknown>) => connection.command(t, d),
  };
}
