import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { activeProject, api, signals, VelmorError } from '../api';
import { queryClient } from '../query/client';
import { tokens } from '../session';
import { kv } from '../storage';
import { fetchProjects, movingStore, PROJECTS_KEY } from './projects';
import { useProjectScope } from './ProjectScope';

// The window's state, moved by the tests.
const app = vi.hoisted(() => ({ visible: true, focused: true, listeners: new Set<(visible: boolean) => void>() }));
vi.mock('../desktop/appState', async (original) => ({
  ...(await original<object>()),
  isAppVisible: () => app.visible,
  isAppFocused: () => app.visible && app.focused,
  onAppVisibleChange: (handler: (visible: boolean) => void) => {
    app.listeners.add(handler);
    return () => app.listeners.delete(handler);
  },
}));

const failure = (status: number, code: string, body?: object) => new VelmorError({ status, code, title: code, body });
let get: ReturnType<typeof vi.spyOn>;
let refresh: ReturnType<typeof vi.spyOn>;
let projects: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  app.visible = true;
  app.focused = true;
  get = vi.spyOn(tokens, 'get').mockResolvedValue('token');
  refresh = vi.spyOn(tokens, 'refresh').mockResolvedValue('token');
  projects = vi.fn(async () => [{ id: '7', name: 'Seven' }, { id: '9', name: 'Nine' }]);
  vi.spyOn(api.tenancy, 'my_projects').mockImplementation(projects as never);
  kv.remove('velmor.lastProject');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  queryClient.clear();
  movingStore.clear();
});

async function mount(projectId = '7') {
  const hook = renderHook(({ id }) => useProjectScope(id), { initialProps: { id: projectId } });
  await act(() => vi.advanceTimersByTimeAsync(0));
  return hook;
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

function setApp(change: { visible?: boolean; focused?: boolean }) {
  Object.assign(app, change);
  if (change.visible !== undefined) for (const listener of [...app.listeners]) listener(app.visible);
  if (change.focused !== undefined) window.dispatchEvent(new Event(change.focused ? 'focus' : 'blur'));
}

describe('the token', () => {
  test.each<[string, unknown, string]>([
    ['granted', null, 'ready'],
    ['permission_denied', failure(403, 'permission_denied'), 'unavailable'],
    ['404', failure(404, 'not_found'), 'unavailable'],
    ['422', failure(422, 'validation_failed'), 'unavailable'],
    ['401', failure(401, 'unauthenticated'), 'loading'],
    ['handled by the session', failure(403, 'mfa_required', { handled: 'session_level' }), 'loading'],
    ['a server fault', failure(500, 'internal'), 'error'],
    ['no network', new TypeError('Failed to fetch'), 'error'],
  ])('%s → %s', async (_name, error, status) => {
    if (error) get.mockRejectedValue(error);
    const { result } = await mount();
    expect(get).toHaveBeenCalledWith('7');
    expect(result.current.status).toBe(status);
    expect(activeProject()).toBe('7');
    // Only a project that opened is remembered.
    expect(kv.get('velmor.lastProject')).toBe(status === 'ready' ? '7' : null);
  });

  test('a retry refreshes the token and, on success, the project list', async () => {
    get.mockRejectedValue(failure(500, 'internal'));
    await queryClient.fetchQuery({ queryKey: PROJECTS_KEY, queryFn: fetchProjects });
    projects.mockClear();
    const { result } = await mount();
    expect(result.current.status).toBe('error');
    act(() => result.current.retry());
    expect(result.current.status).toBe('loading');
    await settle();
    expect(refresh).toHaveBeenCalledWith('7');
    expect(result.current.status).toBe('ready');
    expect(projects).toHaveBeenCalledTimes(1);
  });
});

describe('an unavailable project', () => {
  beforeEach(() => {
    get.mockRejectedValue(failure(404, 'not_found'));
  });

  test('is tried again when focus returns to the visible app after either was lost', async () => {
    const { result } = await mount();
    expect(result.current.status).toBe('unavailable');
    // Focus that was never lost changes nothing.
    setApp({ focused: true });
    await settle();
    expect(refresh).not.toHaveBeenCalled();
    // Focus back while hidden: nothing; shown again with focus: a retry.
    setApp({ focused: false });
    setApp({ visible: false });
    setApp({ focused: true });
    await settle();
    expect(refresh).not.toHaveBeenCalled();
    setApp({ visible: true });
    await settle();
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(result.current.status).toBe('ready');
  });

  test('focus lost and regained retries; a failed retry stays unavailable', async () => {
    refresh.mockRejectedValue(failure(404, 'not_found'));
    const { result } = await mount();
    setApp({ focused: false });
    setApp({ focused: true });
    await settle();
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(result.current.status).toBe('unavailable');
  });
});

describe('signals', () => {
  test('another project\'s signals are ignored', async () => {
    const { result } = await mount();
    act(() => {
      signals.emit('project-unavailable', { projectId: '9' });
      signals.emit('project-check', { projectId: '9', force: true });
    });
    await settle();
    expect(result.current.status).toBe('ready');
    expect(projects).not.toHaveBeenCalled();
  });

  test('a burst of checks makes one request a minute; `force` always asks', async () => {
    await mount();
    act(() => {
      for (let i = 0; i < 5; i += 1) signals.emit('project-check', { projectId: '7' });
    });
    await settle();
    expect(projects).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    act(() => signals.emit('project-check', { projectId: '7' }));
    await settle();
    expect(projects).toHaveBeenCalledTimes(1);
    act(() => signals.emit('project-check', { projectId: '7', force: true }));
    await settle();
    expect(projects).toHaveBeenCalledTimes(2);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    act(() => signals.emit('project-check', { projectId: '7' }));
    await settle();
    expect(projects).toHaveBeenCalledTimes(3);
  });

  test('a check that misses the project makes it unavailable', async () => {
    projects.mockResolvedValue([{ id: '9', name: 'Nine' }]);
    const { result } = await mount();
    act(() => signals.emit('project-check', { projectId: '7' }));
    await settle();
    expect(result.current.status).toBe('unavailable');
  });

  test('"project-unavailable" acts at once and checks with force', async () => {
    const { result } = await mount();
    act(() => signals.emit('project-check', { projectId: '7' }));
    await settle();
    act(() => signals.emit('project-unavailable', { projectId: '7' }));
    expect(result.current.status).toBe('unavailable');
    await settle();
    expect(projects).toHaveBeenCalledTimes(2);
  });

  test('"wrong-cell" marks the list stale', async () => {
    queryClient.setQueryData(PROJECTS_KEY, [{ id: '7', name: 'Seven' }]);
    await mount();
    expect(queryClient.getQueryState(PROJECTS_KEY)?.isInvalidated).toBe(false);
    act(() => signals.emit('wrong-cell', { projectId: '7' }));
    expect(queryClient.getQueryState(PROJECTS_KEY)?.isInvalidated).toBe(true);
    expect(projects).not.toHaveBeenCalled();
  });
});

test('while moving, a ticket is asked for every minute, only while the app is visible', async () => {
  const ticket = vi.spyOn(api.gateway, 'issue_ticket').mockResolvedValue({});
  await mount();
  await act(() => vi.advanceTimersByTimeAsync(120_000));
  expect(ticket).not.toHaveBeenCalled();
  act(() => signals.emit('project-moving', { projectId: '7' }));
  await act(() => vi.advanceTimersByTimeAsync(60_000));
  expect(ticket).toHaveBeenCalledTimes(1);
  expect(ticket.mock.calls[0]![1]).toMatchObject({ headers: { 'x-velmor-project': '7' } });
  app.visible = false;
  await act(() => vi.advanceTimersByTimeAsync(120_000));
  expect(ticket).toHaveBeenCalledTimes(1);
  app.visible = true;
  act(() => signals.emit('project-mutated', { projectId: '7' }));
  await act(() => vi.advanceTimersByTimeAsync(120_000));
  expect(ticket).toHaveBeenCalledTimes(1);
});

test('an unmount during the token request sets nothing', async () => {
  let grant!: (token: string) => void;
  get.mockReturnValue(new Promise((resolve) => (grant = resolve)));
  const { unmount } = renderHook(() => useProjectScope('7'));
  expect(activeProject()).toBe('7');
  unmount();
  expect(activeProject()).toBeNull();
  grant('token');
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(kv.get('velmor.lastProject')).toBeNull();
});

test('switching from 7 to 9 drops what is cached for 7', async () => {
  const hook = await mount('7');
  queryClient.setQueryData(['p', '7', 'tenancy', 'members'], []);
  queryClient.setQueryData(['p', '9', 'tenancy', 'members'], []);
  hook.rerender({ id: '9' });
  await settle();
  expect(queryClient.getQueryData(['p', '7', 'tenancy', 'members'])).toBeUndefined();
  expect(queryClient.getQueryData(['p', '9', 'tenancy', 'members'])).toEqual([]);
  expect(activeProject()).toBe('9');
});
