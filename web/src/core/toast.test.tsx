import { act, render, screen } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { toast, ToastHost } from './toast';

afterEach(() => {
  for (const { id } of toast.list()) toast.dismiss(id);
  vi.useRealTimers();
});

test('toasts: newest first, at most four, closing by themselves after their time', () => {
  vi.useFakeTimers();
  const kept = toast.info('kept', { duration: 0 });
  toast.error('error');
  toast.success('success');
  toast.warning('warning');
  expect(toast.list().map((t) => t.text)).toEqual(['warning', 'success', 'error', 'kept']);
  toast.info('fifth');
  expect(toast.list().map((t) => t.text)).toEqual(['fifth', 'warning', 'success', 'error']);
  vi.advanceTimersByTime(5000);
  expect(toast.list().map((t) => t.text)).toEqual(['error']);
  vi.advanceTimersByTime(3000);
  expect(toast.list()).toEqual([]);
  expect(kept).toMatch(/^toast-\d+$/);
});

test('the host shows errors as alerts with their request id, and closes a toast on request', () => {
  const view = render(<ToastHost />);
  act(() => void toast.error('Something went wrong', { requestId: 'req-9' }));
  act(() => void toast.success('Saved'));
  expect(screen.getByRole('alert').textContent).toContain('req-9');
  expect(screen.getByRole('status').textContent).toContain('Saved');
  act(() => screen.getAllByRole('button')[0]!.click());
  expect(screen.queryByRole('status')).toBeNull();
  view.unmount();
});
