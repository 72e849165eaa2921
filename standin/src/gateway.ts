// The stand-in's realtime gateway at /v1/realtime: tickets, the "velmor.v1" protocol, the commands,
// the server's limits, and a control API with which tests script faults and read what arrived.

import type { IncomingMessage, Server } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocket, WebSocketServer, type RawData } from 'ws';
import { EVENT, feedOf, FeedError, type Feed, type FeedEvent } from './feed.js';
import type { State } from './state.js';
import { setInboxPush } from './inbox/feed.js';
import { inboxCommand } from './inbox/operations.js';
import { json, problem, type Reply } from './reply.js';
import { SendRefused, sendReply } from './inbox/send.js';

export const SUBPROTOCOL = 'velmor.v1';
export const PATH = '/v1/realtime';
/** The faults `POST /_control/realtime` makes at the gateway itself; other actions change the inbox. */
export const GATEWAY_ACTIONS: ReadonlySet<string> = new Set([
  'push', 'frame', 'close', 'drop', 'delay', 'hold', 'gap', 'duplicate', 'answer', 'heartbeat', 'cell', 'close_on', 'refuse_connections',
]);
const MAX_FRAME = 65_536;
const BUCKET = 60;
const REFILL_PER_S = 20;
const MAX_CONNECTIONS = 10;

type Frame = { t?: unknown; id?: unknown; d?: unknown };
type Held = 'hello' | 'pong' | 'all';

interface Connection {
  no: number;
  log: ConnectionRecord;
  socket: WebSocket;
  cell: string;
  userId: string | null;
  projectId: string | null;
  subscribed: boolean;
  tokens: number;
  refillAt: number;
}

export interface ConnectionRecord {
  id: number;
  cell: string;
  subprotocol: string;
  user_id: string | null;
  project_id: string | null;
  opened_at: string;
  /** "server", "client", or null while open; "refused" for an upgrade turned away. */
  closed_by: string | null;
  code: number | null;
  reason: string;
}

export interface FrameRecord {
  connection: number;
  t: string | null;
  id: string | null;
  size: number;
  binary: boolean;
  time: string;
}

/** Faults and settings scripted through the control API; a reset clears them. */
interface Faults {
  heartbeatSeconds: number;
  delayMs: number;
  hold: Held | null;
  duplicateNext: boolean;
  answers: Map<string, { error?: Record<string, unknown>; silent?: boolean }[]>;
  /** The socket closes when the next frame of a type arrives, before or after it is handled. */
  closeOn: Map<string, 'before' | 'after'>;
  /** New connections are turned away at the upgrade. */
  refuseConnections: boolean;
}

const freshFaults = (): Faults => ({
  heartbeatSeconds: 25, delayMs: 0, hold: null, duplicateNext: false, answers: new Map(), closeOn: new Map(), refuseConnections: false,
});

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {};
}

export interface Gateway {
  /** Serves WebSocket upgrades of `server` at /v1/realtime. */
  attach(server: Server): void;
  /** POST /_control/realtime and GET /_control/realtime/log. */
  control(method: string, path: string, body: Record<string, unknown>): Promise<Reply>;
  /** Closes every connection and forgets the log and the faults (the state was replaced). */
  reset(): void;
  close(): void;
}

export function createGateway(currentState: () => State): Gateway {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME, perMessageDeflate: false });
  const live = new Set<Connection>();
  let connections: ConnectionRecord[] = [];
  let frames: FrameRecord[] = [];
  let faults = freshFaults();
  let connectionNo = 0;
  let feed: Feed | null = null;
  let stopListening = () => {};

  // The feed of the current state, with this gateway listening to its events.
  function currentFeed(): Feed {
    const now = feedOf(currentState());
    if (now !== feed) {
      stopListening();
      feed = now;
      stopListening = feed.onEvent(deliver);
    }
    return now;
  }

  function output(connection: Connection, frame: string | Buffer, kind: string): void {
    const held = faults.hold;
    if (held === 'all' || held === kind) return;
    const send = () => {
      if (connection.socket.readyState === WebSocket.OPEN) connection.socket.send(frame);
    };
    if (faults.delayMs > 0) setTimeout(send, faults.delayMs);
    else send();
  }

  function sendFrame(connection: Connection, t: string, id: unknown, d: Record<string, unknown>): void {
    output(connection, JSON.stringify(typeof id === 'string' ? { t, id, d } : { t, d }), t);
  }

  function sendError(connection: Connection, id: unknown, status: number, code: string, title: string): void {
    sendFrame(connection, 'error', id, { code, status, title });
  }

  function closeBy(connection: Connection, code: number, reason = ''): void {
    const entry = connection.log;
    if (entry.closed_by === null) Object.assign(entry, { closed_by: 'server', code, reason });
    // Frames already delayed still go out before the close.
    const close = () => connection.socket.close(code, reason);
    if (faults.delayMs > 0) setTimeout(close, faults.delayMs);
    else close();
  }

  function eventFrame(event: FeedEvent): string {
    const { project_id: _project, ...wire } = event;
    return JSON.stringify({ t: 'event', d: wire });
  }

  function deliver(event: FeedEvent): void {
    const frame = eventFrame(event);
    const twice = faults.duplicateNext;
    faults.duplicateNext = false;
    for (const connection of live) {
      if (!connection.subscribed || connection.projectId !== event.project_id) continue;
      output(connection, frame, 'event');
      if (twice) output(connection, frame, 'event');
    }
  }

  // The inbox model's events go out through the feed, keeping their ids; typing goes straight out.
  setInboxPush((frame) => {
    if (frame.kind === 'event') {
      currentFeed().pushEvent(frame.projectId, frame.event.type, frame.event.data, frame.event.id);
      return;
    }
    for (const connection of live) {
      if (connection.subscribed && connection.projectId === frame.projectId) sendFrame(connection, 'typing', undefined, frame.data);
    }
  });

  function takeToken(connection: Connection): boolean {
    const now = Date.now();
    connection.tokens = Math.min(BUCKET, connection.tokens + ((now - connection.refillAt) / 1000) * REFILL_PER_S);
    connection.refillAt = now;
    if (connection.tokens < 1) return false;
    connection.tokens -= 1;
    return true;
  }

  function authenticate(connection: Connection, id: unknown, d: Record<string, unknown>): void {
    const state = currentState();
    const feed = currentFeed();
    if (connection.userId !== null) {
      // A re-authentication: a fresh ticket of the same user and project.
      const ticket = feed.redeem(d.ticket);
      if (ticket && ticket.userId === connection.userId && ticket.projectId === connection.projectId) {
        sendFrame(connection, 'ack', id, {});
      } else {
        sendError(connection, id, 401, 'unauthenticated', 'The ticket is unknown, used or expired');
      }
      return;
    }
    const ticket = feed.redeem(d.ticket);
    if (!ticket) return closeBy(connection, 4001, 'invalid ticket');
    if (ticket.cell !== connection.cell || feed.cellOf(ticket.projectId) !== connection.cell) {
      return closeBy(connection, 4010, 'wrong cell');
    }
    if (!state.isMember(ticket.projectId, ticket.userId)) return closeBy(connection, 4003, 'not a member');
    const others = [...live].filter((other) => other.userId === ticket.userId).length;
    if (others >= MAX_CONNECTIONS) {
      sendError(connection, undefined, 429, 'too_many_connections', 'Too many connections');
      return closeBy(connection, 4029, 'too many connections');
    }
    connection.userId = ticket.userId;
    connection.projectId = ticket.projectId;
    Object.assign(connection.log, { user_id: ticket.userId, project_id: ticket.projectId });
    sendFrame(connection, 'hello', undefined, { heartbeat_seconds: faults.heartbeatSeconds });
  }

  function subscribe(connection: Connection, id: unknown, d: Record<string, unknown>): void {
    const feed = currentFeed();
    if (d.topic !== 'inbox') return sendError(connection, id, 422, 'validation_failed', 'Unknown topic');
    // Without a cursor nothing is replayed; an unknown or too old one asks the client to resync.
    const given = typeof d.cursor === 'string' && /^\d{1,15}$/.test(d.cursor) ? Number(d.cursor) : d.cursor;
    const replay = given === undefined ? [] : feed.since(connection.projectId!, typeof given === 'number' ? given : -1);
    connection.subscribed = true;
    for (const event of replay ?? []) output(connection, eventFrame(event), 'event');
    sendFrame(connection, 'ack', id, { cursor: String(feed.cursor), resync: replay === null });
  }

  function command(connection: Connection, t: string, id: unknown, d: Record<string, unknown>, answer = true): void {
    const feed = currentFeed();
    const user = connection.userId!;
    const project = connection.projectId!;
    const run: Record<string, () => Record<string, unknown>> = {
      'message.send': () => {
        const state = currentState();
        // A model not yet seeded holds no conversation a client could name (and seeding is slow).
        const model = state.inboxes.get(project);
        const conv = typeof d.conversation_id === 'string' ? model?.conversations.get(d.conversation_id) : undefined;
        if (!model || !conv || conv.erased) return feed.sendMessage(user, project, d);
        try {
          return { message: sendReply(state, model, conv, user, d, 'realtime').message };
        } catch (error) {
          if (error instanceof SendRefused) throw new FeedError(error.status, error.code, error.message);
          throw error;
        }
      },
      'message.edit': () => feed.editMessage(user, project, d),
      'message.delete': () => feed.deleteMessage(user, project, d),
      'message.react': () => feed.reactToMessage(user, project, d),
      'conversation.read': () => feed.readConversation(user, project, d),
      typing: () => {
        const typing = { conversation_id: d.conversation_id, user_id: user, name: currentState().users.get(user)?.name ?? null };
        for (const other of live) {
          if (other !== connection && other.projectId === project && other.userId !== null) sendFrame(other, 'typing', undefined, typing);
        }
        return {};
      },
    };
    const handler = inboxCommand(currentState(), user, project, t, d) ?? run[t];
    if (!handler) return sendError(connection, id, 400, 'unsupported_frame', `Unsupported frame type ${t}`);
    try {
      const result = handler();
      if (answer) sendFrame(connection, 'ack', id, result);
    } catch (error) {
      if (!(error instanceof FeedError)) throw error;
      if (answer) sendError(connection, id, error.status, error.code, error.message);
    }
  }

  function receive(connection: Connection, data: RawData, binary: boolean): void {
    const size = Array.isArray(data) ? data.reduce((n, b) => n + b.length, 0) : (data as Buffer).byteLength;
    const entry: FrameRecord = { connection: connection.no, t: null, id: null, size, binary, time: new Date().toISOString() };
    frames.push(entry);
    if (binary) return closeBy(connection, 1003, 'binary frames are not accepted');
    let frame: Frame;
    try {
      frame = record(JSON.parse(data.toString()));
    } catch {
      return sendError(connection, undefined, 400, 'bad_frame', 'The frame is not JSON');
    }
    const t = typeof frame.t === 'string' ? frame.t : null;
    const id = typeof frame.id === 'string' ? frame.id : undefined;
    entry.t = t;
    entry.id = id ?? null;
    const d = record(frame.d);
    if (t === null) return sendError(connection, id, 400, 'bad_frame', 'The frame has no type');
    if (t === 'ping') return sendFrame(connection, 'pong', id, { cursor: String(currentFeed().cursor) });
    const connectTime = t === 'auth' && connection.userId === null;
    if (!connectTime && !takeToken(connection)) {
      sendError(connection, id, 429, 'rate_limited', 'Too many frames');
      return closeBy(connection, 4029, 'rate limited');
    }
    if (t === 'auth') return authenticate(connection, id, d);
    if (connection.userId === null) return sendError(connection, id, 401, 'unauthenticated', 'Authenticate first');
    const scripted = faults.answers.get(t)?.shift();
    if (scripted?.silent) return;
    if (scripted?.error) {
      const error = scripted.error;
      return sendFrame(connection, 'error', id, { status: 400, title: String(error.code ?? 'error'), ...error });
    }
    if (t === 'subscribe') return subscribe(connection, id, d);
    const closeWhen = faults.closeOn.get(t);
    if (closeWhen) faults.closeOn.delete(t);
    if (closeWhen === 'before') return dropSocket(connection);
    // "after": the command is carried out, and the socket goes before its answer.
    command(connection, t, id, d, closeWhen !== 'after');
    if (closeWhen === 'after') dropSocket(connection);
  }

  function dropSocket(connection: Connection): void {
    Object.assign(connection.log, { closed_by: 'server', code: null, reason: 'dropped' });
    connection.socket.terminate();
  }

  function refuse(socket: Duplex, status: string, cell: string): void {
    connections.push({
      id: ++connectionNo, cell, subprotocol: '', user_id: null, project_id: null, opened_at: new Date().toISOString(),
      closed_by: 'refused', code: null, reason: status,
    });
    socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  }

  function upgrade(request: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(request.url ?? '/', 'http://standin');
    if (url.pathname !== PATH) {
      socket.destroy();
      return;
    }
    const cell = url.searchParams.get('cell') ?? '';
    const offered = String(request.headers['sec-websocket-protocol'] ?? '').split(',').map((p) => p.trim());
    if (!offered.includes(SUBPROTOCOL)) return refuse(socket, '400 Bad Request', cell);
    if (faults.refuseConnections) return refuse(socket, '503 Service Unavailable', cell);
    wss.handleUpgrade(request, socket, head, (ws) => {
      const no = ++connectionNo;
      const log: ConnectionRecord = {
        id: no, cell, subprotocol: ws.protocol, user_id: null, project_id: null,
        opened_at: new Date().toISOString(), closed_by: null, code: null, reason: '',
      };
      const connection: Connection = {
        no, log, socket: ws, cell, userId: null, projectId: null, subscribed: false, tokens: BUCKET, refillAt: Date.now(),
      };
      live.add(connection);
      connections.push(log);
      currentFeed();
      ws.on('message', (data, binary) => receive(connection, data, binary));
      ws.on('close', (code, reason) => {
        live.delete(connection);
        const entry = connection.log;
        if (entry.closed_by === null) Object.assign(entry, { closed_by: 'client', code, reason: reason.toString() });
      });
      // Too large a frame: ws closes with 1009 itself.
      ws.on('error', () => {
        const entry = connection.log;
        if (entry.closed_by === null) Object.assign(entry, { closed_by: 'server', code: 1009, reason: 'frame too large' });
      });
    });
  }

  function targets(body: Record<string, unknown>): Connection[] {
    return [...live].filter((connection) =>
      (body.project_id === undefined || connection.projectId === body.project_id)
      && (body.user_id === undefined || connection.userId === body.user_id)
      && (body.connection === undefined || connection.no === body.connection));
  }

  async function push(body: Record<string, unknown>): Promise<Reply> {
    const feed = currentFeed();
    const project = typeof body.project_id === 'string' ? body.project_id : 'p1';
    const first = feed.cursor + 1;
    if (Array.isArray(body.events)) {
      for (const given of body.events as Record<string, unknown>[]) {
        const data = record(given.data);
        // An event of a known conversation without its own seq takes the conversation's next one.
        if (typeof data.conversation_id === 'string' && data.seq === undefined && feed.conversations.has(data.conversation_id)) {
          data.seq = feed.nextSeq(data.conversation_id);
        }
        feed.pushEvent(project, typeof given.type === 'string' ? given.type : EVENT.created, data);
      }
    } else {
      // A flood over `conversations` conversations, yielding now and then so that sockets drain.
      const count = Number(body.count ?? 0);
      const spread = Math.max(1, Number(body.conversations ?? 1));
      const seqs = new Array<number>(spread).fill(0);
      for (let i = 0; i < count; i += 1) {
        const k = i % spread;
        seqs[k]! += 1;
        feed.pushEvent(project, EVENT.created, {
          conversation_id: `flood_${k}`, seq: seqs[k], message: { id: `flood_${k}_${seqs[k]}`, text: `Сообщение ${i}` },
        });
        if (i % 1000 === 999) await new Promise((done) => setImmediate(done));
      }
    }
    return json({ first_cursor: first, last_cursor: feed.cursor, count: feed.cursor - first + 1 });
  }

  async function control(method: string, path: string, body: Record<string, unknown>): Promise<Reply> {
    if (method === 'GET' && path === '/_control/realtime/log') return json({ connections, frames });
    if (method !== 'POST' || path !== '/_control/realtime') return problem(404, 'not_found', 'No such control operation');
    const feed = currentFeed();
    switch (body.action) {
      case 'push':
        return push(body);
      case 'frame': {
        const frame = body.binary ? Buffer.from(String(body.frame ?? ''), 'utf8')
          : typeof body.frame === 'string' ? body.frame : JSON.stringify(body.frame);
        for (const connection of targets(body)) output(connection, frame, 'frame');
        break;
      }
      case 'close':
        for (const connection of targets(body)) closeBy(connection, Number(body.code ?? 1000), String(body.reason ?? ''));
        break;
      case 'drop':
        for (const connection of targets(body)) dropSocket(connection);
        break;
      case 'close_on':
        if (typeof body.type !== 'string') return problem(400, 'bad_request', 'close_on needs the frame type');
        faults.closeOn.set(body.type, body.when === 'after' ? 'after' : 'before');
        break;
      case 'refuse_connections':
        faults.refuseConnections = body.on !== false;
        break;
      case 'delay':
        faults.delayMs = Math.max(0, Number(body.ms ?? 0));
        break;
      case 'hold':
        faults.hold = body.what === 'hello' || body.what === 'pong' || body.what === 'all' ? body.what : null;
        break;
      case 'gap':
        if (typeof body.conversation_id !== 'string' || !feed.conversations.has(body.conversation_id)) {
          return problem(404, 'not_found', 'No such conversation');
        }
        feed.gaps.add(body.conversation_id);
        break;
      case 'duplicate':
        if (typeof body.id === 'string') {
          const earlier = feed.event(body.id);
          if (!earlier) return problem(404, 'not_found', 'No such event in the log');
          for (const connection of live) {
            if (connection.subscribed && connection.projectId === earlier.project_id) output(connection, eventFrame(earlier), 'event');
          }
        } else {
          faults.duplicateNext = true;
        }
        break;
      case 'answer': {
        if (typeof body.type !== 'string') return problem(400, 'bad_request', 'An answer needs the frame type');
        const list = faults.answers.get(body.type) ?? [];
        list.push(body.error ? { error: record(body.error) } : { silent: true });
        faults.answers.set(body.type, list);
        break;
      }
      case 'heartbeat':
        faults.heartbeatSeconds = Number(body.seconds ?? 25);
        break;
      case 'cell': {
        const project = String(body.project_id ?? 'p1');
        feed.cells.set(project, String(body.cell));
        for (const connection of live) if (connection.projectId === project) closeBy(connection, 4010, 'project moved');
        break;
      }
      default:
        return problem(400, 'bad_request', 'Unknown realtime action');
    }
    return { status: 204 };
  }

  return {
    attach(server) {
      server.on('upgrade', upgrade);
    },
    control,
    reset() {
      for (const connection of live) closeBy(connection, 1012, 'reset');
      connections = [];
      frames = [];
      faults = freshFaults();
    },
    close() {
      stopListening();
      for (const connection of live) connection.socket.terminate();
      wss.close();
    },
  };
}
