// Test doubles of the realtime client: a scripted socket, a recording clock over the fake timers,
// and a seeded random.

import type { SocketLike } from '../api/platform';
import type { Clock } from './connection';

/** A socket whose server side the test plays; `send` throws while connecting, as the bridge's does. */
export class FakeSocket implements SocketLike {
  readyState = 0;
  protocol = '';
  readonly sent: string[] = [];
  closedWith: { code: number; reason: string } | null = null;
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;

  constructor(readonly url: string, private readonly onSend?: (frame: string) => void) {}

  send(data: string): void {
    if (this.readyState === 0) throw new DOMException('Still in CONNECTING state', 'InvalidStateError');
    this.sent.push(data);
    this.onSend?.(data);
  }

  close(code = 1000, reason = ''): void {
    this.closedWith ??= { code, reason };
    this.readyState = 3;
  }

  open(): void {
    this.readyState = 1;
    this.protocol = 'velmor.v1';
    this.onopen?.({});
  }

  receive(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === 'string' || frame instanceof ArrayBuffer ? frame : JSON.stringify(frame) });
  }

  serverClose(code: number, reason = ''): void {
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }

  frames(): { t: string; id?: string; d?: Record<string, unknown> }[] {
    return this.sent.map((text) => JSON.parse(text));
  }

  last(t: string) {
    return this.frames().filter((frame) => frame.t === t).at(-1);
  }
}

/** Global (fake) timers, remembering the delay of every timer set. */
export function recordingClock(): Clock & { delays: number[] } {
  const delays: number[] = [];
  return {
    delays,
    now: () => Date.now(),
    setTimeout(run, ms) {
      delays.push(ms);
      return setTimeout(run, ms);
    },
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

/** A small seeded generator (mulberry32). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
