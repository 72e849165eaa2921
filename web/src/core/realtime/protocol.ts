// The gateway's wire rules that need no connection: cursors, ticket cells, frame sizes, backoff and
// what each close code asks for.

export type GatewayStatus = 'idle' | 'connecting' | 'open' | 'reconnecting' | 'offline';

/** An event as the screens see it. */
export interface RealtimeEvent {
  id: string;
  cursor: string;
  time: string;
  type: string;
  data: Record<string, unknown>;
}

export const HELLO_LIMIT_MS = 10_000;
export const DEFAULT_HEARTBEAT_MS = 25_000;
export const SILENCE_HEARTBEATS = 2.2;
export const SUBSCRIBE_LIMIT_MS = 15_000;
export const REQUEST_LIMIT_MS = 10_000;
export const FRAME_LIMIT_BYTES = 65_536;
export const BUCKET_SIZE = 40;
export const BUCKET_REFILL_PER_S = 20;
export const FLUSH_MS = 50;
export const BACKOFF_BASE_MS = 500;
export const BACKOFF_MAX_MS = 30_000;
export const OFFLINE_RETRY_MS = 5_000;
export const QUICK_FAIL_MS = 5_000;
export const STEADY_LIFE_MS = 30_000;
export const SERVER_DELAY_MAX_MS = 5_000;
export const TRACKER_CAPACITY = 5_000;
export const SUBPROTOCOL = 'velmor.v1';

/** Tells screens to use the HTTP fallback: the gateway is not there, or did not answer in time. */
export class GatewayOfflineError extends Error {
  constructor(message: 'gateway offline' | 'gateway timeout' = 'gateway offline') {
    super(message);
    this.name = 'GatewayOfflineError';
  }
}

/** A cursor as text, or null when the value is none: a text of 1 to 512 characters or a whole number ≥ 0. */
export function cursorOf(value: unknown): string | null {
  if (typeof value === 'string') return value.length >= 1 && value.length <= 512 ? value : null;
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return String(value);
  return null;
}

/** The cell a ticket names: its text before the first ".", or the whole ticket. */
export function cellOfTicket(ticket: string): string {
  const dot = ticket.indexOf('.');
  return dot <= 0 ? ticket : ticket.slice(0, dot);
}

/** The length of `text` in UTF-8 bytes, counted by code point. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (const char of text) {
    const code = char.codePointAt(0)!;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

/** The wait before connection attempt `attempt`, `random` in [0, 1). */
export function backoffDelay(attempt: number, random: number, minMs = 0): number {
  const step = Math.min(16, Math.max(0, Math.floor(attempt)));
  const base = Math.min(BACKOFF_MAX_MS, BACKOFF_BASE_MS * 2 ** step);
  const delay = Math.max(minMs, base + 0.5 * base * random);
  return Math.round(Math.min(BACKOFF_MAX_MS, delay));
}

export interface CloseAction {
  stop: boolean;
  immediate: boolean;
  floorMs: number;
  renewToken: boolean;
  resetCursor: boolean;
}

const RECONNECT: CloseAction = { stop: false, immediate: false, floorMs: 0, renewToken: false, resetCursor: false };

/** What the client does after the gateway closed with `code`. */
export function closeAction(code: number): CloseAction {
  switch (code) {
    case 1003:
    case 1013:
      return { ...RECONNECT, floorMs: 5_000 };
    case 1012:
    case 4008:
    case 4009:
      return { ...RECONNECT, immediate: true };
    case 4001:
      return { ...RECONNECT, renewToken: true };
    case 4003:
      return { ...RECONNECT, stop: true };
    case 4010:
      return { ...RECONNECT, immediate: true, renewToken: true, resetCursor: true };
    case 4029:
      return { ...RECONNECT, floorMs: 15_000 };
    default:
      return RECONNECT;
  }
}
