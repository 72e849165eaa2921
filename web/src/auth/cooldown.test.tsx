import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { VelmorError } from '../core/api';
import { clock } from '../core/session';
import { useCooldown } from './cooldown';

const limited = (retry_after?: number) => new VelmorError({
  status: 429, code: 'rate_limited', title: 'Too many requests', body: retry_after === undefined ? {} : { retry_after },
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T10:00:00Z'));
});
afterEach(() => vi.useRealTimers());

test('counts down the retry-after in whole seconds and ends at 0', () => {
  const { result } = renderHook(() => useCooldown());
  let caught = false;
  act(() => {
    caught = result.current.catch429(limited(125), 900);
  });
  expect(caught).toBe(true);
  expect(clock(result.current.left)).toBe('2:05');
  act(() => vi.advanceTimersByTime(1000));
  expect(clock(result.current.left)).toBe('2:04');
  act(() => vi.advanceTimersByTime(300));
  expect(result.current.left).toBe(124); // 123.7 s left: rounded up
  act(() => vi.advanceTimersByTime(123_700));
  expect(result.current).toMatchObject({ left: 0, active: false });
});

test.each([
  [undefined, 900, '15:00'],
  [undefined, 3600, '60:00'],
  [0, 900, '0:01'],
  [2.2, 900, '0:03'],
])('retry-after %s with default %s waits %s', (seconds, fallback, shown) => {
  const { result } = renderHook(() => useCooldown());
  act(() => {
    result.current.catch429(limited(seconds), fallback);
  });
  expect(result.current.active).toBe(true);
  expect(clock(result.current.left)).toBe(shown);
});

test('other errors are left to the caller', () => {
  const { result } = renderHook(() => useCooldown());
  const other = new VelmorError({ status: 401, code: 'invalid_credentials', title: 'Wrong' });
  let caught = true;
  act(() => {
    caught = result.current.catch429(other, 900) || result.current.catch429(new Error('x'), 900);
  });
  expect(caught).toBe(false);
  expect(result.current.active).toBe(false);
});
