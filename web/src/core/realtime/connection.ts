// One connection to the realtime gateway, kept across reconnections: ticket, socket, hello,
// subscription, heartbeat, the send limit and the backoff after each loss.

import { VelmorError } from '../api/error';
import { retryAfter } from '../api/helpers';
import type { SocketLike } from '../api/platform';
import {
  backoffDelay, BUCKET_REFILL_PER_S, BUCKET_SIZE, cellOfTicket, closeAction, cursorOf, DEFAULT_HEARTBEAT_MS,
  FLUSH_MS, FRAME_LIMIT_BYTES, GatewayOfflineError, HELLO_LIMIT_MS, OFFLINE_RETRY_MS, QUICK_FAIL_MS, REQUEST_LIMIT_MS,
  SERVER_DELAY_MAX_MS, SILENCE_HEARTBEATS, STEADY_LIFE_MS, SUBSCRIBE_LIMIT_MS, utf8Length,
  type GatewayStatus, type RealtimeEvent,
} from './protocol';
import type { FeedTracker } from './tracker';

const OPEN = 1;

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface ConnectionDeps {
  /** A ticket for the project, asked over HTTP. */
  issueTicket(): Promise<string>;
  /** A new project token. */
  renewToken(): Promise<unknown>;
  url(cell: string): string;
  createSocket(url: string): SocketLike;
  online(): boolean;
  /** Calls `listener` whenever the machine comes back online; answers the remover. */
  onOnline(listener: () => void): () => void;
  clock?: Clock;
  random?: () => number;
}

export type LogLevel = 'error' | 'warn' | 'info';
export type FatalKind = 'session' | 'forbidden';

export interface ConnectionCallbacks {
  status(status: GatewayStatus): void;
  event(event: RealtimeEvent): void;
  typing(data: unknown): void;
  resync(reason: string, conversationId?: string): void;
  cursor(cursor: string): void;
  fatal(kind: FatalKind): void;
  log(level: LogLevel, text: string, extra?: unknown): void;
}

export interface ReconnectOptions {
  renewToken?: boolean;
  resetCursor?: boolean;
}

interface Pending {
  resolve(value: Record<string, unknown>): void;
  reject(error: unknown): void;
  timer: unknown;
}

type TimerName = 'hello' | 'heartbeat' | 'flush' | 'retry';
type Frame = { t?: unknown; id?: unknown; d?: unknown };

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {};
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function handledAs(error: unknown, ...marks: string[]): boolean {
  return error instanceof VelmorError && marks.includes(text(record(error.body).handled) ?? '');
}

export class GatewayConnection {
  status: GatewayStatus = 'idle';
  socket: SocketLike | null = null;
  stopped = false;
  suspended = false;
  run = 0;
  attempt = 0;
  quickFails = 0;
  helloAt = 0;
  lastFrameAt = 0;
  heartbeatMs = DEFAULT_HEARTBEAT_MS;
  frameNo = 0;
  authId = '';
  readonly pending = new Map<string, Pending>();
  /** Request frames waiting for the send limit, by request id, in order. */
  readonly outbox = new Map<string, string>();
  tokensLeft = BUCKET_SIZE;
  refillAt: number;
  serverDelayMs: number | null = null;
  renewNext = false;
  resetCursorNext = false;
  freshReason: string | null = null;
  cell: string | null = null;
  resyncedSinceSubscribe = false;
  lastErrorCode = '';
  waitingOnline = false;

  readonly #deps: ConnectionDeps;
  readonly #on: ConnectionCallbacks;
  readonly #tracker: FeedTracker;
  readonly #clock: Clock;
  readonly #random: () => number;
  #saidHello = false;
  readonly #timers: Record<TimerName, unknown> = {
    hello: null, heartbeat: null, flush: null, retry: null,
  };
  #offOnline: (() => void) | null = null;

  constructor(deps: ConnectionDeps, callbacks: ConnectionCallbacks, tracker: FeedTracker) {
    this.#deps = deps;
    this.#on = callbacks;
    this.#tracker = tracker;
    this.#clock = deps.clock ?? systemClock;
    this.#random = deps.random ?? Math.random;
    this.refillAt = this.#clock.now();
  }

  start(): void {
    if (this.stopped) return;
    this.#offOnline ??= this.#deps.onOnline(() => this.#backOnline());
    this.#setStatus('connecting');
    void this.#open();
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.#offOnline?.();
    this.#offOnline = null;
    this.#halt('client stop');
  }

  /** Closes the socket until `resume`; never done in the desktop program. */
  suspend(): void {
    if (this.stopped || this.suspended) return;
    this.suspended = true;
    this.#halt('suspended');
  }

  resume(): void {
    if (this.stopped || !this.suspended) return;
    this.suspended = false;
    this.attempt = 0;
    this.#setStatus('connecting');
    void this.#open();
  }

  reconnect(options: ReconnectOptions = {}): void {
    if (this.stopped || this.suspended) return;
    if (options.renewToken) this.renewNext = true;
    if (options.resetCursor) this.resetCursorNext = true;
    if (this.socket) {
      this.#abandon('reconnect');
      return;
    }
    if (this.status === 'offline') this.#setStatus('reconnecting');
    void this.#open();
  }

  isOpen(): boolean {
    return this.status === 'open' && this.socket?.readyState === OPEN;
  }

  command(t: string, d: Record<string, unknown>, timeoutMs = REQUEST_LIMIT_MS): Promise<Record<string, unknown>> {
    return this.#request(t, d, timeoutMs);
  }

  /** The window became visible: a connection that went quiet meanwhile is replaced now. */
  wake(): void {
    if (this.status === 'open' && this.socket?.readyState === OPEN) this.#checkSilence('stale after background');
  }

  // Connecting.

  async #open(): Promise<void> {
    if (this.stopped || this.suspended) return;
    const run = ++this.run;
    this.#cancelRetry();
    if (!this.#deps.online()) {
      this.waitingOnline = true;
      this.#retry(OFFLINE_RETRY_MS);
      return;
    }
    this.waitingOnline = false;
    let ticket: string;
    try {
      if (this.renewNext) {
        this.renewNext = false;
        await this.#deps.renewToken();
        if (run !== this.run || this.stopped) return;
      }
      ticket = await this.#deps.issueTicket();
    } catch (error) {
      if (run === this.run && !this.stopped) this.#ticketFailed(error);
      return;
    }
    if (run !== this.run || this.stopped) return;

    const cell = cellOfTicket(ticket);
    if (this.cell !== null && this.cell !== cell) {
      this.resetCursorNext = true;
      this.freshReason = 'moved';
    }
    this.cell = cell;

    let socket: SocketLike;
    try {
      socket = this.#deps.createSocket(this.#deps.url(cell));
    } catch (error) {
      this.#on.log('error', 'WebSocket не создан', error);
      this.#retry(0);
      return;
    }
    this.socket = socket;
    this.#saidHello = false;
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.lastFrameAt = this.#clock.now();
      this.authId = `a${++this.frameNo}`;
      this.#send(JSON.stringify({ t: 'auth', id: this.authId, d: { ticket } }));
      this.#timers.hello = this.#clock.setTimeout(() => {
        this.#timers.hello = null;
        if (this.status !== 'open') this.#abandon('hello timeout');
      }, HELLO_LIMIT_MS);
    };
    socket.onmessage = (event) => {
      if (this.socket === socket) this.#message(event.data);
    };
    socket.onclose = (event) => {
      if (this.socket === socket) this.#closed(event.code, event.reason);
    };
    // The close that follows an error decides.
    socket.onerror = () => {};
  }

  #ticketFailed(error: unknown): void {
    if (error instanceof VelmorError) {
      if (error.status === 401 || handledAs(error, 'session_expired', 'session_level')) {
        this.#fatal('session');
        return;
      }
      if (error.status === 403 && error.code !== 'step_up_required') {
        this.#on.log('warn', `тикет шлюза: 403 ${error.code}`, { requestId: error.requestId });
        this.#fatal('forbidden');
        return;
      }
      if (error.status === 429) {
        const seconds = retryAfter(error);
        this.#retry(seconds === undefined ? 5_000 : seconds * 1000);
        return;
      }
      if (error.status === 423) {
        this.#retry(15_000);
        return;
      }
    }
    this.#retry(0);
  }

  /** Schedules the next attempt after the backoff, counting it. */
  #retry(floorMs: number): void {
    this.#schedule(backoffDelay(this.attempt++, this.#random(), floorMs));
  }

  #schedule(delayMs: number): void {
    this.#setStatus(this.status === 'connecting' ? 'connecting' : 'reconnecting');
    this.#cancelRetry();
    this.#timers.retry = this.#clock.setTimeout(() => {
      this.#timers.retry = null;
      void this.#open();
    }, delayMs);
  }

  #cancelRetry(): void {
    this.#clear('retry');
  }

  #backOnline(): void {
    if (!this.waitingOnline || this.stopped || this.suspended) return;
    this.waitingOnline = false;
    void this.#open();
  }

  // Frames in.

  #message(data: unknown): void {
    this.lastFrameAt = this.#clock.now();
    if (typeof data !== 'string') {
      this.#on.log('error', 'шлюз прислал не текстовый кадр');
      return;
    }
    let frame: Frame;
    try {
      frame = record(JSON.parse(data));
    } catch {
      this.#on.log('error', 'кадр шлюза не JSON');
      return;
    }
    const id = text(frame.id);
    const d = record(frame.d);
    switch (frame.t) {
      case 'hello':
        this.#hello(d);
        return;
      case 'pong':
      case 'ack':
        if (frame.t === 'pong') this.#takeCursor(d.cursor);
        if (id !== undefined) this.#settle(id)?.resolve(d);
        return;
      case 'event':
        this.#event(d);
        return;
      case 'typing':
        this.#on.typing(d);
        return;
      case 'resync_required':
        this.#takeCursor(d.cursor);
        this.#tracker.resetSeqs();
        this.resyncedSinceSubscribe = true;
        this.#on.resync(text(d.reason) || 'resync');
        return;
      case 'reauth_required':
        void this.#reauthenticate();
        return;
      case 'reconnect':
        this.serverDelayMs = typeof d.delay_ms === 'number' && Number.isFinite(d.delay_ms)
          ? Math.min(SERVER_DELAY_MAX_MS, Math.max(0, d.delay_ms)) : null;
        return;
      case 'error':
        this.#error(id, d);
    }
  }

  #hello(d: Record<string, unknown>): void {
    this.#clear('hello');
    const seconds = d.heartbeat_seconds;
    this.heartbeatMs = typeof seconds === 'number' && seconds > 0 && Number.isFinite(seconds)
      ? seconds * 1000 : DEFAULT_HEARTBEAT_MS;
    this.attempt = 0;
    this.helloAt = this.#clock.now();
    this.#saidHello = true;
    this.#setStatus('open');
    this.#clear('heartbeat');
    this.#beat();
    void this.#subscribe();
  }

  #event(d: Record<string, unknown>): void {
    const id = d.id;
    const event: RealtimeEvent = {
      id: typeof id === 'string' ? id : typeof id === 'number' ? String(id) : '',
      cursor: cursorOf(d.cursor) ?? '',
      time: text(d.time) ?? '',
      type: text(d.type) ?? '',
      data: record(d.data),
    };
    const result = this.#tracker.accept(event);
    if (event.cursor !== '') this.#on.cursor(event.cursor);
    if (!result.fresh) return;
    this.#on.event(event);
    if (result.gap !== undefined) this.#on.resync('seq_gap', result.gap);
  }

  #error(id: string | undefined, d: Record<string, unknown>): void {
    const code = text(d.code) || 'error';
    this.lastErrorCode = code;
    const waiting = id === undefined ? undefined : this.#settle(id);
    if (waiting) {
      waiting.reject(new VelmorError({
        status: typeof d.status === 'number' ? d.status : code === 'validation_failed' ? 422 : 400,
        code,
        title: text(d.title) || code,
        detail: text(d.detail),
        requestId: text(d.request_id),
        body: d,
      }));
      return;
    }
    if (id !== undefined && id === this.authId) return;
    if (code === 'too_many_connections' || code === 'rate_limited') this.#on.log('warn', `шлюз: ${code}`);
    else this.#on.log('warn', `шлюз: ошибка ${code}`, d);
  }

  #takeCursor(value: unknown): void {
    if (this.#tracker.take(value)) this.#on.cursor(this.#tracker.cursor!);
  }

  // Subscription and re-authentication.

  async #subscribe(): Promise<void> {
    if (this.resetCursorNext) {
      this.resetCursorNext = false;
      this.#tracker.reset();
    }
    const cursor = this.#tracker.cursor;
    const socket = this.socket;
    this.resyncedSinceSubscribe = false;
    try {
      const answer = await this.#request('subscribe', cursor === null ? { topic: 'inbox' } : { topic: 'inbox', cursor },
        SUBSCRIBE_LIMIT_MS);
      this.#takeCursor(answer.cursor);
      if (answer.resync === true && !this.resyncedSinceSubscribe) {
        this.#tracker.resetSeqs();
        this.#on.resync('cursor_expired');
      } else if (cursor === null) {
        this.#on.resync(this.freshReason ?? 'subscribed');
      }
      this.freshReason = null;
    } catch (error) {
      // The socket went away meanwhile: its close handling has already taken over.
      if (this.socket !== socket || this.stopped) return;
      if (error instanceof VelmorError && error.code === 'permission_denied') {
        this.#on.log('info', 'подписка inbox недоступна: нет права chats.conversations.view');
        this.#end(1000, 'no inbox access');
        this.#setStatus('offline');
        return;
      }
      // Also a subscription that timed out on a socket still open: without it nothing would arrive.
      this.#on.log('warn', 'подписка не удалась, переподключаемся');
      this.#abandon('subscribe failed');
    }
  }

  async #reauthenticate(): Promise<void> {
    try {
      await this.#deps.renewToken();
      const ticket = await this.#deps.issueTicket();
      if (this.stopped || !this.isOpen()) return;
      await this.#request('auth', { ticket }, REQUEST_LIMIT_MS);
    } catch (error) {
      if (this.stopped) return;
      this.#on.log('warn', 'продление доступа шлюза не удалось');
      if (error instanceof VelmorError && (error.status === 401 || handledAs(error, 'session_expired'))) {
        this.#fatal('session');
        this.#end(1000, 'session ended');
      } else {
        this.renewNext = true;
      }
    }
  }

  // Requests and the send limit.

  #request(t: string, d: Record<string, unknown>, timeoutMs: number): Promise<Record<string, unknown>> {
    if (!this.isOpen()) return Promise.reject(new GatewayOfflineError());
    const id = `c${++this.frameNo}`;
    const frame = JSON.stringify({ t, id, d });
    if (utf8Length(frame) > FRAME_LIMIT_BYTES) {
      return Promise.reject(new VelmorError({
        status: 413, code: 'payload_too_large', title: 'Frame too large', body: { code: 'payload_too_large' },
      }));
    }
    return new Promise((resolve, reject) => {
      const timer = this.#clock.setTimeout(() => {
        this.#settle(id)?.reject(new GatewayOfflineError('gateway timeout'));
      }, timeoutMs);
      this.pending.set(id, { resolve, reject, timer });
      this.#limited(id, frame);
    });
  }

  /** Takes the request out of `pending` and, when its frame has not left yet, out of the outbox. */
  #settle(id: string): Pending | undefined {
    const waiting = this.pending.get(id);
    if (!waiting) return undefined;
    this.pending.delete(id);
    this.#clock.clearTimeout(waiting.timer);
    // A caller told "timeout" falls back to HTTP: its frame must not reach the server later.
    this.outbox.delete(id);
    return waiting;
  }

  #limited(id: string, frame: string): void {
    if (this.outbox.size === 0 && this.#takeToken()) {
      this.#send(frame);
      return;
    }
    this.outbox.set(id, frame);
    this.#scheduleFlush();
  }

  #takeToken(): boolean {
    const now = this.#clock.now();
    this.tokensLeft = Math.min(BUCKET_SIZE, this.tokensLeft + ((now - this.refillAt) / 1000) * BUCKET_REFILL_PER_S);
    this.refillAt = now;
    if (this.tokensLeft < 1) return false;
    this.tokensLeft -= 1;
    return true;
  }

  #scheduleFlush(): void {
    if (this.#timers.flush !== null) return;
    this.#timers.flush = this.#clock.setTimeout(() => {
      this.#timers.flush = null;
      for (const [id, frame] of this.outbox) {
        if (this.socket?.readyState !== OPEN || !this.#takeToken()) break;
        this.outbox.delete(id);
        this.#send(frame);
      }
      if (this.outbox.size > 0) this.#scheduleFlush();
    }, FLUSH_MS);
  }

  /** Sends at once; a frame given while the socket is not open is dropped. */
  #send(frame: string): void {
    if (this.socket?.readyState === OPEN) this.socket.send(frame);
  }

  // Heartbeat.

  #beat(): void {
    this.#timers.heartbeat = this.#clock.setTimeout(() => {
      this.#timers.heartbeat = null;
      if (this.socket?.readyState !== OPEN) return;
      if (this.#checkSilence('no frames from gateway')) return;
      this.#send(JSON.stringify({ t: 'ping', id: `p${++this.frameNo}` }));
      this.#beat();
    }, this.heartbeatMs);
  }

  /** Abandons a socket silent for longer than the limit; answers whether it did. */
  #checkSilence(reason: string): boolean {
    if (this.#clock.now() - this.lastFrameAt <= SILENCE_HEARTBEATS * this.heartbeatMs) return false;
    this.#abandon(reason);
    return true;
  }

  // Losing the socket.

  #abandon(reason: string): void {
    this.#detachAndClose(4000, reason);
    this.#closed(4000, reason);
  }

  #closed(code: number, reason: string): void {
    const saidHello = this.#saidHello;
    this.socket = null;
    this.#saidHello = false;
    this.#stopTimers();
    this.#failPending();
    if (this.stopped) return;
    if (saidHello) {
      const life = this.#clock.now() - this.helloAt;
      if (life < QUICK_FAIL_MS) this.quickFails += 1;
      else if (life > STEADY_LIFE_MS) this.quickFails = 0;
    }
    if (code === 1003) this.#on.log('error', 'шлюз закрыл соединение 1003: клиент прислал не текстовый кадр');
    else if (code === 4029) {
      this.#on.log('warn', this.lastErrorCode === 'too_many_connections'
        ? 'шлюз: больше 10 соединений — закройте лишние вкладки' : 'шлюз: превышен лимит кадров');
    } else if (code === 4008) this.#on.log('warn', 'шлюз: клиент не успевает читать (4008)');

    const action = closeAction(code);
    if (action.stop) {
      this.#on.log('warn', `шлюз закрыл соединение ${code} ${reason}`);
      this.#fatal('forbidden');
      return;
    }
    if (action.resetCursor) {
      this.resetCursorNext = true;
      this.freshReason = 'moved';
    }
    if (action.renewToken) this.renewNext = true;
    const random = this.#random();
    let delay: number;
    if (code === 1012) delay = this.serverDelayMs ?? Math.round(5_000 * random);
    else if (action.immediate && this.quickFails <= 2) delay = Math.round(100 + 400 * random);
    else if (action.immediate) delay = backoffDelay(this.quickFails - 3, random, action.floorMs);
    else delay = backoffDelay(this.attempt++, random, action.floorMs);
    this.serverDelayMs = null;
    this.#schedule(delay);
  }

  /** Ends the connection without a retry: the socket closed with `code`, every timer stopped. */
  #end(code: number, reason: string): void {
    this.#detachAndClose(code, reason);
    this.socket = null;
    this.#saidHello = false;
    this.#stopTimers();
    this.#failPending();
  }

  #halt(reason: string): void {
    this.run += 1;
    this.#cancelRetry();
    this.waitingOnline = false;
    this.#end(1000, reason);
    this.#setStatus('idle');
  }

  #fatal(kind: FatalKind): void {
    this.#setStatus('offline');
    this.#on.fatal(kind);
  }

  #detachAndClose(code: number, reason: string): void {
    const socket = this.socket;
    if (!socket) return;
    socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    try {
      socket.close(code, reason);
    } catch {
      // Already closed.
    }
  }

  #stopTimers(): void {
    this.#clear('hello');
    this.#clear('heartbeat');
    this.#clear('flush');
    this.outbox.clear();
  }

  #clear(name: TimerName): void {
    const handle = this.#timers[name];
    if (handle !== null) this.#clock.clearTimeout(handle);
    this.#timers[name] = null;
  }

  #failPending(): void {
    for (const id of [...this.pending.keys()]) this.#settle(id)?.reject(new GatewayOfflineError());
  }

  #setStatus(status: GatewayStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.#on.status(status);
  }
}
