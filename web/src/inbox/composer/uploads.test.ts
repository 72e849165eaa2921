import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CHECK_EVERY_MS, refuseLocally, useUploads, type UploadDeps } from './uploads';
import { MAX_UPLOAD } from './caps';

afterEach(() => vi.useRealTimers());

function deps(extra: Partial<UploadDeps> = {}) {
  let n = 0;
  let visible = true;
  const listeners = new Set<(v: boolean) => void>();
  const d: UploadDeps = {
    upload: vi.fn(async () => ({ id: 'f', state: 'checking' })),
    getFile: vi.fn(async () => ({ id: 'f', state: 'checking' })),
    isVisible: () => visible,
    onVisibleChange: (handler) => {
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
    newId: () => `id${++n}`,
    ...extra,
  };
  return { d, setVisible: (v: boolean) => { visible = v; for (const l of listeners) l(v); } };
}

const file = (size: number) => ({ name: 'a.pdf', size, type: 'application/pdf' }) as File;

describe('uploads', () => {
  it('100 MiB goes, one byte more and an empty file are refused with no request', async () => {
    expect([refuseLocally(MAX_UPLOAD), refuseLocally(MAX_UPLOAD + 1), refuseLocally(0)]).toEqual([null, 'too_large', 'invalid']);
    const { d } = deps();
    const { result } = renderHook(() => useUploads('p1', d));
    await act(async () => result.current.add([file(MAX_UPLOAD + 1), file(0)]));
    expect(d.upload).not.toHaveBeenCalled();
    expect(result.current.list.map((u) => u.error)).toEqual(['too_large', 'invalid']);
  });

  it('a file being checked is asked for every 5 s while visible, and never again once the composer is gone', async () => {
    vi.useFakeTimers();
    let answer: (value: Record<string, unknown>) => void = () => {};
    const { d, setVisible } = deps();
    vi.mocked(d.getFile).mockImplementation(() => new Promise((done) => { answer = done; }));
    const { result, unmount } = renderHook(() => useUploads('p1', d));
    await act(async () => result.current.add([file(10)]));
    expect(result.current.list[0]!.state).toBe('checking');
    act(() => setVisible(false));
    await act(async () => vi.advanceTimersByTime(3 * CHECK_EVERY_MS));
    expect(d.getFile).not.toHaveBeenCalled();
    act(() => setVisible(true));
    await act(async () => vi.advanceTimersByTime(CHECK_EVERY_MS));
    expect(d.getFile).toHaveBeenCalledTimes(1);
    // Gone while the read is on its way: its answer starts no new turn.
    unmount();
    await act(async () => answer({ id: 'f', state: 'checking' }));
    await act(async () => vi.advanceTimersByTime(3 * CHECK_EVERY_MS));
    expect(d.getFile).toHaveBeenCalledTimes(1);
  });
});
