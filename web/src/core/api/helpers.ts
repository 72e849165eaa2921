// Small helpers over API errors and idempotency keys that every screen uses.

import { VelmorError } from './error';

/** A version-4 UUID written from 16 random bytes. */
export function uuidFromBytes(bytes: Uint8Array): string {
  const b = Uint8Array.from(bytes);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

// Platforms without a UUID function get one at load.
if (typeof crypto.randomUUID !== 'function') {
  Object.defineProperty(crypto, 'randomUUID', {
    value: () => uuidFromBytes(crypto.getRandomValues(new Uint8Array(16))),
    configurable: true,
  });
}

/** A fresh idempotency key. */
export function newKey(): string {
  return crypto.randomUUID();
}

export function isApiError(error: unknown, ...codes: string[]): error is VelmorError {
  return error instanceof VelmorError && (codes.length === 0 || codes.includes(error.code));
}

function bodyOf(error: unknown): Record<string, unknown> | undefined {
  if (!(error instanceof VelmorError)) return undefined;
  const { body } = error;
  return body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : undefined;
}

/** Field name → message, from the problem's `errors`. */
export function fieldErrors(error: unknown): Record<string, string> {
  const fields: Record<string, string> = {};
  const errors = bodyOf(error)?.errors;
  if (!Array.isArray(errors)) return fields;
  for (const entry of errors as { field?: unknown; message?: unknown }[]) {
    if (typeof entry?.field !== 'string') continue;
    fields[entry.field.replace(/^(body|query|path)\./, '')] = String(entry.message ?? '');
  }
  return fields;
}

export function retryAfter(error: unknown): number | undefined {
  const value = bodyOf(error)?.retry_after;
  return typeof value === 'number' ? value : undefined;
}

/** Whether the pipeline has already reacted to the error, so that screens show nothing more. */
export function isHandledError(error: unknown): boolean {
  return Boolean(bodyOf(error)?.handled);
}
