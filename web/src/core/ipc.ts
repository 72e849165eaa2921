// The page's side of the command layer, over the bridge object that the desktop program injects
// into the page before it runs (`window.__VELMOR_IPC__`).

export type Bytes = Uint8Array | ArrayBuffer;

export interface Bridge {
  // Resolves with the parsed JSON answer, or an ArrayBuffer for raw bytes; rejects with the
  // command's error text.
  invoke(command: string, body: string | Bytes, headers: Record<string, string>): Promise<unknown>;
  // Callbacks that the program's messages are addressed to.
  register(callback: (data: unknown) => void): number;
  unregister(id: number): void;
}

declare global {
  interface Window {
    __VELMOR_IPC__?: Bridge;
  }
}

// The command with which a channel's raw messages are fetched as bytes.
export const CHANNEL_DATA_COMMAND = 'plugin:channel|data';

function bridge(): Bridge {
  const found = window.__VELMOR_IPC__;
  if (!found) throw new Error('the desktop bridge is not installed');
  return found;
}

export interface InvokeOptions {
  headers?: HeadersInit;
}

// Calls a command with JSON arguments (channels among them), or with raw bytes and headers such
// as "x-id". Resolves with the answer (JSON, or an ArrayBuffer of raw bytes); rejects with the
// error text.
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> | Bytes = {},
  options: InvokeOptions = {},
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const headers: Record<string, string> = {};
    new Headers(options.headers).forEach((value, name) => {
      headers[name] = value;
    });
    const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
    headers['content-type'] = raw ? 'application/octet-stream' : 'application/json';
    const body = raw ? args : JSON.stringify(args);
    bridge()
      .invoke(command, body, headers)
      .then((value) => resolve(value as T), reject);
  });
}

const UNDELIVERED = '[ipc] сообщение канала не доставлено';

// A message is JSON; raw bytes and JSON too long for one delivery are fetched by id.
type ChannelMessage =
  | { index: number; message: unknown }
  | { index: number; data: number }
  | { index: number; json: number };

const utf8 = new TextDecoder();

function fetched(m: ChannelMessage): Promise<unknown> {
  if ('message' in m) return Promise.resolve(m.message);
  if ('data' in m) return invoke<ArrayBuffer>(CHANNEL_DATA_COMMAND, { id: m.data });
  return invoke<ArrayBuffer>(CHANNEL_DATA_COMMAND, { id: m.json }).then((bytes) => JSON.parse(utf8.decode(bytes)));
}

// A channel the page passes as a command argument; the program sends it ordered messages, JSON
// values or raw bytes (delivered as ArrayBuffer). Messages are handed to `onmessage` in the
// order the program sent them, whatever order they arrive in.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T | ArrayBuffer) => void;
  #next = 0;
  #pending = new Map<number, Promise<T | ArrayBuffer>>();
  #delivered: Promise<void> = Promise.resolve();
  // Deliveries still in the chain behind a raw fetch; while there are none, a JSON message that
  // comes in its turn is handed over at once rather than through a promise per message.
  #chained = 0;

  constructor(onmessage: (message: T | ArrayBuffer) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = bridge().register((m) => this.#receive(m as ChannelMessage));
  }

  #receive(m: ChannelMessage): void {
    if (m.index === this.#next && this.#chained === 0 && 'message' in m) {
      this.#next += 1;
      try {
        this.onmessage(m.message as T);
      } catch (e) {
        console.error(UNDELIVERED, e);
      }
    } else {
      // Bytes are fetched at once; delivery still waits for every earlier message.
      this.#pending.set(m.index, fetched(m) as Promise<T | ArrayBuffer>);
    }
    for (let value = this.#pending.get(this.#next); value; value = this.#pending.get(this.#next)) {
      this.#pending.delete(this.#next);
      this.#next += 1;
      this.#chained += 1;
      this.#delivered = this.#delivered
        .then(() => value)
        .then((message) => this.onmessage(message))
        .catch((e: unknown) => console.error(UNDELIVERED, e))
        .finally(() => {
          this.#chained -= 1;
        });
    }
  }

  /** Stops listening: messages the program sends later are dropped. */
  close(): void {
    window.__VELMOR_IPC__?.unregister(this.id);
  }

  /**
   * Stops listening once every message received so far has been delivered. The program sends a
   * command's messages before its answer, so after the answer this loses none of them.
   */
  async closeWhenDelivered(): Promise<void> {
    for (let last = this.#delivered; ; last = this.#delivered) {
      await last;
      if (last === this.#delivered) break;
    }
    this.close();
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

// Subscribes to an event sent to this page; resolves, once the subscription stands, with the
// function that ends it.
export async function listen<T = unknown>(event: string, handler: (event: Event<T>) => void): Promise<() => void> {
  const b = bridge();
  const id = b.register((e) => handler(e as Event<T>));
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (e) {
    b.unregister(id);
    throw e;
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    b.unregister(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}
