// Test support: a bridge object that behaves like the desktop program behind it. It keeps the
// HTTP exchanges as the program does (a streamed request body is taken chunk by chunk and the head
// is answered only once the body has ended and the server answered; a readable body is read in
// answers that end with the flag byte), delivers events to listeners and ordered messages to
// channels, and answers every other command from a table that a test may change.

import { vi } from 'vitest';
import type { Bridge, Bytes } from '../ipc';

export interface Call {
  command: string;
  /** Parsed JSON arguments, or the raw bytes of a raw call. */
  args: any;
  headers: Record<string, string>;
}

export interface Served {
  status?: number;
  reason?: string;
  headers?: [string, string][];
  url?: string;
  redirected?: boolean;
  readable?: boolean;
  /** The body, read in batches of at most 1 MiB, the last one with the flag 1. */
  body?: Uint8Array;
  /** Or the exact `http_read` answers (raw, flag included; a text is a failed read). */
  answers?: (Uint8Array | string)[];
}

export interface ServedRequest {
  id: number;
  method: string;
  url: string;
  headers: [string, string][];
  body: { kind: string; text?: string; length?: number };
  /** The bytes written for a streamed body. */
  chunks: Uint8Array[];
}

type Handler = (args: any, headers: Record<string, string>) => unknown;

const BATCH = 1_048_576;

/** A promise that can be settled from outside. */
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeExchange {
  aborted = false;
  chunks: Uint8Array[] = [];
  ended = false;
  readonly bodyEnded = deferred();
  readonly #abort = deferred<never>();
  #answers: (Uint8Array | string)[] = [];
  #waiting: (() => void) | null = null;

  constructor() {
    this.#abort.promise.catch(() => {});
  }

  abort(): void {
    this.aborted = true;
    this.#abort.reject('aborted');
  }

  /** Settles like `work`, or rejects with "aborted" when the exchange is cancelled first. */
  cancellable<T>(work: Promise<T>): Promise<T> {
    return Promise.race([work, this.#abort.promise]);
  }

  /** Adds `http_read` answers; a waiting read takes the first. */
  push(...answers: (Uint8Array | string)[]): void {
    this.#answers.push(...answers);
    this.#waiting?.();
  }

  async read(): Promise<ArrayBuffer> {
    while (this.#answers.length === 0) {
      const more = deferred();
      this.#waiting = more.resolve;
      await this.cancellable(more.promise);
    }
    const answer = this.#answers.shift()!;
    if (typeof answer === 'string') throw answer;
    return answer.slice().buffer;
  }
}

export function bodyAnswers(body: Uint8Array): Uint8Array[] {
  const answers: Uint8Array[] = [];
  for (let offset = 0; offset < body.length; offset += BATCH) {
    const batch = body.subarray(offset, offset + BATCH);
    const answer = new Uint8Array(batch.length + 1);
    answer.set(batch);
    answer[batch.length] = offset + BATCH >= body.length ? 1 : 0;
    answers.push(answer);
  }
  return answers.length ? answers : [Uint8Array.of(1)];
}

export const DESKTOP_STATE = {
  visible: true,
  fullscreen: false,
  doNotDisturb: false,
  autostart: false,
  updates: false,
  zoom: 1,
  version: '0.1.0',
  deviceName: 'Desktop',
};

// Commands that answer null when they succeed.
const NULL_COMMANDS = [
  'set_do_not_disturb',
  'set_autostart',
  'set_unsaved',
  'set_language',
  'set_badge',
  'zoom',
  'open_external',
  'clipboard_write',
  'notify_dismiss',
  'notify_settings',
  'save_write',
  'save_finish',
  'socket_open',
  'socket_send',
  'socket_close',
  'plugin:window|start_dragging',
  'plugin:window|internal_toggle_maximize',
];

const STATUS_TEXT: Record<number, string> = { 200: 'OK', 201: 'Created', 204: 'No Content', 404: 'Not Found' };

export class FakeNative implements Bridge {
  calls: Call[] = [];
  readonly exchanges = new Map<number, FakeExchange>();
  /** The server behind the exchanges; by default an empty 200. */
  server: (request: ServedRequest) => Served | Promise<Served> = () => ({});
  /** How many body chunks an exchange takes before `http_write` answers false. */
  writeLimit = Infinity;
  readonly commands: Record<string, Handler>;

  #callbacks = new Map<number, (data: unknown) => void>();
  #nextCallback = 1;
  #listeners = new Map<string, Set<number>>();
  #indexes = new Map<number, number>();
  #raw = new Map<number, ArrayBuffer>();
  #nextRaw = 1;
  #gates = new Map<string, Promise<void>>();

  constructor() {
    this.commands = {
      ...Object.fromEntries(NULL_COMMANDS.map((name) => [name, () => null])),
      desktop_state: () => ({ ...DESKTOP_STATE }),
      take_links: () => [],
      take_opened: () => [],
      'plugin:event|listen': ({ event, handler }) => {
        const set = this.#listeners.get(event) ?? new Set();
        set.add(handler);
        this.#listeners.set(event, set);
        return null;
      },
      'plugin:event|unlisten': ({ event, eventId }) => {
        this.#listeners.get(event)?.delete(eventId);
        return null;
      },
      'plugin:channel|data': ({ id }) => {
        const bytes = this.#raw.get(id);
        if (!bytes) throw `no channel data ${id}`;
        this.#raw.delete(id);
        return bytes;
      },
      http_open: ({ id }) => {
        this.exchange(id);
        return null;
      },
      http_abort: ({ id }) => {
        this.exchange(id).abort();
        return null;
      },
      http_request: ({ request }) => this.#request(request),
      http_write: (bytes: Uint8Array, headers) => this.#write(Number(headers['x-id']), bytes),
      http_read: ({ id }) => {
        const exchange = this.exchanges.get(id);
        if (!exchange || exchange.aborted) throw 'aborted';
        return exchange.read();
      },
    };
  }

  invoke(command: string, body: string | Bytes, headers: Record<string, string>): Promise<unknown> {
    const args = typeof body === 'string' ? JSON.parse(body) : new Uint8Array(body);
    this.calls.push({ command, args, headers });
    const gate = this.#gates.get(command) ?? Promise.resolve();
    return gate.then(() => {
      const handler = this.commands[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args, headers);
    });
  }

  register(callback: (data: unknown) => void): number {
    const id = this.#nextCallback++;
    this.#callbacks.set(id, callback);
    return id;
  }

  unregister(id: number): void {
    this.#callbacks.delete(id);
  }

  get callbackCount(): number {
    return this.#callbacks.size;
  }

  /** Calls of `command` wait until the answered function is called. */
  gate(command: string): () => void {
    const open = deferred();
    this.#gates.set(command, open.promise);
    return () => {
      this.#gates.delete(command);
      open.resolve();
    };
  }

  /** The calls of one command, by their arguments. */
  argsOf(command: string): any[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  commandNames(): string[] {
    return this.calls.map((c) => c.command);
  }

  /** Sends the event to every listener of this page. */
  emit(event: string, payload: unknown): void {
    for (const handler of this.#listeners.get(event) ?? []) this.#callbacks.get(handler)?.({ event, id: handler, payload });
  }

  /** Sends one message on a channel; bytes go as raw data that the page fetches. */
  send(channel: { __channel: number } | number, message: unknown): void {
    const id = typeof channel === 'number' ? channel : channel.__channel;
    const index = this.#indexes.get(id) ?? 0;
    this.#indexes.set(id, index + 1);
    if (message instanceof Uint8Array) {
      const data = this.#nextRaw++;
      this.#raw.set(data, message.slice().buffer);
      this.#callbacks.get(id)?.({ index, data });
    } else {
      this.#callbacks.get(id)?.({ index, message });
    }
  }

  exchange(id: number): FakeExchange {
    let exchange = this.exchanges.get(id);
    if (!exchange) {
      exchange = new FakeExchange();
      this.exchanges.set(id, exchange);
    }
    return exchange;
  }

  async #request(request: ServedRequest): Promise<unknown> {
    const exchange = this.exchange(request.id);
    if (exchange.aborted) throw 'aborted';
    if (request.body.kind === 'stream') await exchange.cancellable(exchange.bodyEnded.promise);
    const served = await exchange.cancellable(Promise.resolve(this.server({ ...request, chunks: exchange.chunks })));
    const status = served.status ?? 200;
    const readable = served.readable ?? ![204, 205, 304].includes(status);
    if (readable) exchange.push(...(served.answers ?? bodyAnswers(served.body ?? new Uint8Array(0))));
    return {
      status,
      reason: served.reason ?? STATUS_TEXT[status] ?? '',
      headers: served.headers ?? [],
      url: served.url ?? request.url,
      redirected: served.redirected ?? false,
      readable,
    };
  }

  #write(id: number, bytes: Uint8Array): boolean {
    const exchange = this.exchanges.get(id);
    if (!exchange || exchange.aborted || exchange.ended) return false;
    if (bytes.length === 0) {
      exchange.ended = true;
      exchange.bodyEnded.resolve();
      return true;
    }
    if (exchange.chunks.length >= this.writeLimit) return false;
    exchange.chunks.push(bytes);
    return true;
  }
}

/** Lets every pending promise and timer of this turn run. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export interface LoadOptions {
  /** False: the page runs in a browser, without the bridge object. */
  desktop?: boolean;
  userAgent?: string;
  /** Changes the program's answers before the module starts talking to it. */
  setup?: (native: FakeNative) => void;
}

/**
 * Loads a fresh copy of the page's modules (the platform flags are read at load, and the desktop
 * state starts then) in front of a new fake program.
 */
export async function loadFresh<T>(load: () => Promise<T>, options: LoadOptions = {}): Promise<{ native: FakeNative; module: T }> {
  vi.resetModules();
  if (options.userAgent !== undefined) vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(options.userAgent);
  const native = new FakeNative();
  options.setup?.(native);
  if (options.desktop === false) delete window.__VELMOR_IPC__;
  else window.__VELMOR_IPC__ = native;
  return { native, module: await load() };
}

export const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
export const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
export const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
