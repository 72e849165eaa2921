import { describe, expect, test } from 'vitest';
import { VelmorError } from './error';
import { fieldErrors, isApiError, isHandledError, newKey, retryAfter, uuidFromBytes } from './helpers';

const failure = (code: string, body: unknown) => new VelmorError({ status: 422, code, title: 'Failed', body });

describe('idempotency keys', () => {
  test('are version-4 UUIDs, also from the fallback', () => {
    const v4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(newKey()).toMatch(v4);
    expect(newKey()).not.toBe(newKey());
    expect(uuidFromBytes(new Uint8Array(16).fill(0xff))).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(uuidFromBytes(Uint8Array.from({ length: 16 }, (_, i) => i)))
      .toBe('00010203-0405-4607-8809-0a0b0c0d0e0f');
  });
});

describe('error helpers', () => {
  test('read what a VelmorError carries, and nothing from other errors', () => {
    const error = failure('validation_failed', {
      errors: [
        { field: 'body.name', message: 'Too long' },
        { field: 'query.body.limit', message: 'Too big' },
        { field: 'email', message: 'Taken' },
      ],
      retry_after: 12,
      handled: 'session_expired',
    });
    expect(isApiError(error)).toBe(true);
    expect(isApiError(error, 'conflict', 'validation_failed')).toBe(true);
    expect(isApiError(error, 'conflict')).toBe(false);
    expect(fieldErrors(error)).toEqual({ name: 'Too long', 'body.limit': 'Too big', email: 'Taken' });
    expect(retryAfter(error)).toBe(12);
    expect(isHandledError(error)).toBe(true);

    const plain = Object.assign(new Error('x'), { code: 'validation_failed', body: { handled: true, retry_after: 1 } });
    for (const other of [plain, failure('x', null), failure('x', { retry_after: '5', handled: '' })]) {
      expect(fieldErrors(other)).toEqual({});
      expect(retryAfter(other)).toBeUndefined();
      expect(isHandledError(other)).toBe(false);
    }
    expect(isApiError(plain)).toBe(false);
  });
});
