// A WebSocket-like object over the program's WebSocket bridge: `socket_open` starts the connection
// and names a channel on which the program reports it; `socket_send` and `socket_close` follow.

import { Channel, invoke } from '../ipc';
import type { SocketLike } from '../transport';
import { nextId } from './ids';

type SocketEvent =
  | { t: 'open'; protocol: string }
  | { t: 'text'; data: string }
  | { t: 'error'; message: string }
  | { t: 'close'; code: number; reason: string };

export class DesktopSocket implements SocketLike {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  readonly id = nextId();
  readyState = DesktopSocket.CONNECTING;
  protocol = '';
  // Events are plain records: {} for open, {data} (a text or an ArrayBuffer) for a message,
  // {message} for an error, {code, reason} for the close.
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;

  // Every command waits for the one before it, so that a close made while connecting reaches
  // the program after `socket_open` has answered.
  #orders: Promise<unknown>;
  #events: Channel<SocketEvent>;

  constructor(url: string, protocols: string[] = []) {
    this.#events = new Channel<SocketEvent>((message) => this.#receive(message));
    this.#orders = invoke('socket_open', { id: this.id, url, protocols, events: this.#events }).catch((error) => {
      console.error('[socket]', error);
      this.onerror?.({ message: String(error) });
      this.#finish(1006, '');
    });
  }

  send(text: string): void {
    if (this.readyState === DesktopSocket.CONNECTING) {
      throw new DOMException('Still in CONNECTING state', 'InvalidStateError');
    }
    if (this.readyState === DesktopSocket.OPEN) this.#order('socket_send', { id: this.id, text });
  }

  close(code = 1000, reason = ''): void {
    if (this.readyState >= DesktopSocket.CLOSING) return;
    this.readyState = DesktopSocket.CLOSING;
    this.#order('socket_close', { id: this.id, code, reason });
  }

  #order(command: string, args: Record<string, unknown>): void {
    this.#orders = this.#orders
      .then(() => invoke(command, args))
      .catch((error) => console.error('[socket]', error));
  }

  #receive(message: SocketEvent | ArrayBuffer): void {
    if (message instanceof ArrayBuffer) {
      this.onmessage?.({ data: message });
      return;
    }
    switch (message.t) {
      case 'open':
        if (this.readyState !== DesktopSocket.CONNECTING) return;
        this.readyState = DesktopSocket.OPEN;
        this.protocol = message.protocol;
        this.onopen?.({});
        return;
      case 'text':
        this.onmessage?.({ data: message.data });
        return;
      case 'error':
        this.onerror?.({ message: message.message });
        return;
      case 'close':
        this.#finish(message.code, message.reason);
    }
  }

  #finish(code: number, reason: string): void {
    if (this.readyState === DesktopSocket.CLOSED) return;
    this.readyState = DesktopSocket.CLOSED;
    this.#events.close();
    this.onclose?.({ code, reason });
  }
}

/** A socket to `url` offering `protocols`, through the program. */
export function createDesktopSocket(url: string, protocols: string[] = []): DesktopSocket {
  return new DesktopSocket(url, protocols);
}
