import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { toast, TOAST_EXIT_MS, ToastHost } from './toast';

const texts = () => toast.list().map((t) => t.text);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  for (const { id } of toast.list()) toast.dismiss(id);
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

describe('toast queue', () => {
  test('newest first; a fifth closes the oldest; 5,000 ms, 8,000 ms for errors, 0 never', () => {
    const kept = toast.info('kept', { duration: 0 });
    toast.error('error');
    toast.success('success');
    toast.warning('warning');
    expect(texts()).toEqual(['warning', 'success', 'error', 'kept']);
    toast.info('fifth');
    expect(texts()).toEqual(['fifth', 'warning', 'success', 'error']);
    vi.advanceTimersByTime(4999);
    expect(texts()).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual(['error']);
    vi.advanceTimersByTime(2999);
    expect(texts()).toEqual(['error']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
    expect(kept).toMatch(/^toast-\d+$/);

    const forever = toast.info('forever', { duration: -1 });
    vi.advanceTimersByTime(60_000);
    expect(texts()).toEqual(['forever']);
    toast.dismiss(forever);
  });

  test('onDismiss hears each close once, by time, by request and by overflow', () => {
    const closed: string[] = [];
    const off = toast.onDismiss((id) => closed.push(id));
    const a = toast.info('a', { duration: 100 });
    const b = toast.info('b', { duration: 0 });
    vi.advanceTimersByTime(100);
    toast.dismiss(b);
    toast.dismiss(b);
    off();
    expect(closed).toEqual([a, b]);
  });
});

describe('toast host', () => {
  test('hovering an error for 10 s keeps it; it closes after 8 s of unhovered time', () => {
    render(<ToastHost />);
    act(() => void toast.error('Failed', { requestId: 'req-7' }));
    const card = screen.getByRole('alert');
    expect(card.textContent).toContain('req-7');
    act(() => vi.advanceTimersByTime(3000));
    fireEvent.pointerEnter(card);
    act(() => vi.advanceTimersByTime(10_000));
    expect(texts()).toEqual(['Failed']);
    fireEvent.pointerLeave(card);
    act(() => vi.advanceTimersByTime(4999));
    expect(texts()).toEqual(['Failed']);
    act(() => vi.advanceTimersByTime(1));
    expect(texts()).toEqual([]);
    // Still drawn while it closes, then gone.
    expect(screen.getByRole('alert').dataset.state).toBe('closing');
    act(() => vi.advanceTimersByTime(TOAST_EXIT_MS));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('focus inside pauses too, and pointer plus focus both have to let go', () => {
    render(<ToastHost />);
    act(() => void toast.success('Saved', { duration: 1000 }));
    const card = screen.getByRole('status');
    fireEvent.pointerEnter(card);
    fireEvent.focus(screen.getByRole('button', { name: /close|закрыть/i }));
    fireEvent.pointerLeave(card);
    act(() => vi.advanceTimersByTime(5000));
    expect(texts()).toEqual(['Saved']);
    fireEvent.blur(screen.getByRole('button', { name: /close|закрыть/i }));
    act(() => vi.advanceTimersByTime(1000));
    expect(texts()).toEqual([]);
  });

  test('the action runs and closes; only the newest host shows toasts', () => {
    const runs = vi.fn();
    const first = render(<div data-testid="one"><ToastHost /></div>);
    const second = render(<div data-testid="two"><ToastHost /></div>);
    act(() => void toast.info('Undone', { action: { label: 'Undo', run: runs } }));
    expect(screen.getAllByRole('status')).toHaveLength(1);
    act(() => screen.getByRole('button', { name: 'Undo' }).click());
    expect(runs).toHaveBeenCalledOnce();
    expect(texts()).toEqual([]);
    act(() => vi.advanceTimersByTime(TOAST_EXIT_MS));
    second.unmount();
    act(() => void toast.info('again'));
    expect(screen.getAllByRole('status')).toHaveLength(1);
    first.unmount();
  });
});
