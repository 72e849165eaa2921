// A small client of the stand-in's gateway for the tests: frames queued as they arrive, waited
// for by type.

import { WebSocket } from 'ws';

export type Frame = { t: string; id?: string; d: Record<string, any> };

export class Client {
  readonly frames: Frame[] = [];
  readonly texts: string[] = [];
  readonly closed: Promise<{ code: number; reason: string }>;
  #read = 0;
  #wake: (() => void) | null = null;

  private constructor(readonly socket: WebSocket) {
    socket.on('message', (data, binary) => {
      const text = data.toString();
      this.texts.push(binary ? `<binary ${text}>` : text);
      try {
        this.frames.push(JSON.parse(text));
      } catch {
        this.frames.push({ t: '<not json>', d: { text } });
      }
      this.#wake?.();
    });
    this.closed = new Promise((done) => socket.on('close', (code, reason) => {
      done({ code, reason: reason.toString() });
      this.#wake?.();
    }));
  }

  static open(url: string, protocols: string[] = ['velmor.v1']): Promise<Client> {
    const socket = new WebSocket(url, protocols);
    return new Promise((done, fail) => {
      socket.once('open', () => done(new Client(socket)));
      socket.once('error', fail);
    });
  }

  send(frame: unknown): void {
    this.socket.send(typeof frame === 'string' || Buffer.isBuffer(frame) ? frame : JSON.stringify(frame));
  }

  /** The next frame not read yet (of type `t` when given; others before it are skipped). */
  async next(t?: string, timeoutMs = 3000): Promise<Frame> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (this.#read < this.frames.length) {
        const frame = this.frames[this.#read++]!;
        if (t === undefined || frame.t === t) return frame;
      }
      const left = deadline - Date.now();
      if (left <= 0 || this.socket.readyState >= WebSocket.CLOSING) throw new Error(`no "${t ?? 'any'}" frame`);
      await new Promise<void>((done) => {
        const timer = setTimeout(done, left);
        this.#wake = () => {
          clearTimeout(timer);
          done();
        };
      });
    }
  }

  /** Frames of type `t` that arrive within `ms`. */
  async within(t: string, ms: number): Promise<Frame[]> {
    await new Promise((done) => setTimeout(done, ms));
    return this.frames.filter((frame) => frame.t === t);
  }

  close(): void {
    this.socket.close();
  }
}
