// A project's gateway over the page's real dependencies, the active gateway that feeds the bus, and
// the facade through which screens send commands.

import { api, createSocket, gatewayUrl, signals, SITE_ORIGIN, ticketHeaders, VelmorError, withProject } from '../api';
import { isOnline, onAppVisibleChange, onOnlineChange } from '../seams';
import { tokens } from '../session';
import { bus } from './bus';
import { GatewayConnection, type ConnectionDeps, type ReconnectOptions } from './connection';
import { GatewayOfflineError, SUBPROTOCOL, type GatewayStatus } from './protocol';
import { FeedTracker } from './tracker';

export interface GatewayDeps extends ConnectionDeps {
  /** Calls `listener` whenever the window becomes visible; answers the remover. */
  onVisible?(listener: () => void): () => void;
}

export interface ProjectGateway {
  readonly projectId: string;
  readonly tracker: FeedTracker;
  status(): GatewayStatus;
  start(): void;
  stop(): void;
  reconnect(options?: ReconnectOptions): void;
  isOpen(): boolean;
  command(t: string, d: Record<string, unknown>): Promise<Record<string, unknown>>;
}

/** The page's own ticket, token, socket and online flag for `projectId`. */
export function pageGatewayDeps(projectId: string): GatewayDeps {
  return {
    async issueTicket() {
      const answer = await api.gateway.issue_ticket(undefined, withProject(projectId, { headers: ticketHeaders(SITE_ORIGIN) }));
      if (typeof answer?.ticket !== 'string') throw new Error('the ticket answer holds no ticket');
      return answer.ticket;
    },
    renewToken: () => tokens.reissue(projectId),
    url: (cell) => gatewayUrl(cell),
    createSocket: (url) => createSocket(url, [SUBPROTOCOL], SITE_ORIGIN),
    online: isOnline,
    onOnline: (listener) => onOnlineChange((online) => {
      if (online) listener();
    }),
    onVisible: (listener) => onAppVisibleChange((visible) => {
      if (visible) listener();
    }),
  };
}

let active: ProjectGateway | null = null;

/** The gateway started last and not stopped since; only it feeds the bus. */
export function activeGateway(): ProjectGateway | null {
  return active;
}

export function createProjectGateway(projectId: string, deps: GatewayDeps = pageGatewayDeps(projectId)): ProjectGateway {
  const tracker = new FeedTracker();
  const feeds = () => active === self;
  let offVisible: (() => void) | null = null;
  const connection = new GatewayConnection(deps, {
    status: (status) => feeds() && bus.setStatus(status),
    event: (event) => feeds() && bus.publishEvent(event),
    typing: (data) => feeds() && bus.publishTyping(data),
    resync(reason, conversationId) {
      if (reason === 'access_changed') signals.emit('access-changed', { projectId });
      if (feeds()) bus.publishResync(reason, conversationId);
    },
    cursor: () => {},
    fatal(kind) {
      if (kind === 'forbidden') signals.emit('project-check', { projectId, force: true });
    },
    log: (level, text, extra) => console[level](`[realtime] ${text}`, ...(extra === undefined ? [] : [extra])),
  }, tracker);

  const self: ProjectGateway = {
    projectId,
    tracker,
    status: () => connection.status,
    start() {
      active = self;
      offVisible ??= deps.onVisible?.(() => connection.wake()) ?? null;
      connection.start();
      bus.setStatus(connection.status);
    },
    stop() {
      offVisible?.();
      offVisible = null;
      connection.stop();
      if (active !== self) return;
      active = null;
      bus.setStatus('idle');
    },
    reconnect: (options) => connection.reconnect(options),
    isOpen: () => connection.isOpen(),
    command: (t, d) => connection.command(t, d),
  };
  return self;
}

/** What screens use to send commands through the active gateway. */
export const gateway = {
  isOpen: (): boolean => active?.isOpen() ?? false,

  async command(t: string, d: Record<string, unknown>): Promise<Record<string, unknown>> {
    const current = active;
    if (!current) throw new GatewayOfflineError();
    const { projectId } = current;
    try {
      const answer = await current.command(t, d);
      if (t !== 'typing') signals.emit('project-mutated', { projectId });
      return answer;
    } catch (error) {
      if (!(error instanceof VelmorError) || error.code !== 'project_moving') throw error;
      signals.emit('project-moving', { projectId });
      const body = error.body !== null && typeof error.body === 'object' ? error.body : {};
      throw new VelmorError({ ...error, body: { ...body, handled: 'project_moving' } });
    }
  },

  /** A sequence number a screen loaded over HTTP. */
  noteSeq(conversationId: string, seq: number): void {
    active?.tracker.noteSeq(conversationId, seq);
  },

  reconnect(): void {
    active?.reconnect();
  },
};
