import { act, render } from '@testing-library/react';
import { signals, VelmorError } from '../api';
import { bus } from './bus';
import { activeGateway, createProjectGateway, gateway, type GatewayDeps } from './gateway';
import { RealtimeProvider, useGatewayStatus, useRealtimeEvent, useResync } from './hooks';
import { GatewayOfflineError } from './protocol';
import { FakeSocket } from './testing';

function fakeDeps() {
  const sockets: FakeSocket[] = [];
  const deps: GatewayDeps = {
    issueTicket: vi.fn(async () => 'c.t'),
    renewToken: vi.fn(async () => 'token'),
    url: (cell) => `wss://x/${cell}`,
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    online: () => true,
    onOnline: () => () => {},
    random: () => 0.5,
  };
  return { deps, sockets };
}

async function openSocket(socket: FakeSocket) {
  socket.open();
  socket.receive({ t: 'hello', d: {} });
  socket.receive({ t: 'ack', id: socket.last('subscribe')!.id, d: { cursor: '1' } });
  await vi.advanceTimersByTimeAsync(0);
}

function listen(...names: ('project-mutated' | 'project-moving' | 'project-check' | 'access-changed')[]) {
  const heard: unknown[] = [];
  const removers = names.map((name) => signals.on(name, (value) => heard.push([name, value])));
  return { heard, off: () => removers.forEach((remove) => remove()) };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  activeGateway()?.stop();
  vi.useRealTimers();
});

describe('the facade', () => {
  test('without an active gateway a command fails with GatewayOfflineError', async () => {
    expect(gateway.isOpen()).toBe(false);
    await expect(gateway.command('message.send', {})).rejects.toThrow(GatewayOfflineError);
  });

  test('success clears the moving mark (not for typing); "project_moving" marks it and is handled', async () => {
    const { deps, sockets } = fakeDeps();
    const project = createProjectGateway('p1', deps);
    project.start();
    await vi.advanceTimersByTimeAsync(0);
    await openSocket(sockets[0]!);
    expect(gateway.isOpen()).toBe(true);
    const signalsHeard = listen('project-mutated', 'project-moving');
    const socket = sockets[0]!;

    const typing = gateway.command('typing', { conversation_id: 'k' });
    socket.receive({ t: 'ack', id: socket.last('typing')!.id, d: {} });
    await typing;
    const sent = gateway.command('message.send', { text: 'hi' });
    socket.receive({ t: 'ack', id: socket.last('message.send')!.id, d: { ok: true } });
    await expect(sent).resolves.toEqual({ ok: true });
    const moving = gateway.command('message.edit', {});
    socket.receive({ t: 'error', id: socket.last('message.edit')!.id, d: { code: 'project_moving', status: 409, detail: 'soon' } });
    const error = await moving.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(VelmorError);
    expect(error).toMatchObject({ status: 409, code: 'project_moving', detail: 'soon', body: { code: 'project_moving', handled: 'project_moving' } });
    const other = gateway.command('message.delete', {});
    socket.receive({ t: 'error', id: socket.last('message.delete')!.id, d: { code: 'not_found', status: 404 } });
    await expect(other).rejects.toMatchObject({ code: 'not_found', body: { code: 'not_found', status: 404 } });
    expect(signalsHeard.heard).toEqual([['project-mutated', { projectId: 'p1' }], ['project-moving', { projectId: 'p1' }]]);
    signalsHeard.off();

    gateway.noteSeq('k1', 4);
    expect(project.tracker.seqs.get('k1')).toBe(4);
  });

  test('only the active gateway feeds the bus; stopping it makes the status idle', async () => {
    const first = fakeDeps();
    const second = fakeDeps();
    const a = createProjectGateway('p1', first.deps);
    const b = createProjectGateway('p2', second.deps);
    const seen: string[] = [];
    const off = bus.onEvent('*', (e) => seen.push(e.id));
    a.start();
    b.start();
    await vi.advanceTimersByTimeAsync(0);
    await openSocket(first.sockets[0]!);
    await openSocket(second.sockets[0]!);
    first.sockets[0]!.receive({ t: 'event', d: { id: 'from-a', type: 't' } });
    second.sockets[0]!.receive({ t: 'event', d: { id: 'from-b', type: 't' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual(['from-b']);
    expect(activeGateway()).toBe(b);
    a.stop();
    expect(bus.getStatus()).toBe('open');
    b.stop();
    expect(bus.getStatus()).toBe('idle');
    expect(activeGateway()).toBeNull();
    off();
  });

  test('hooks: a fatal "forbidden" raises a forced project check; "access_changed" raises access-changed', async () => {
    const { deps, sockets } = fakeDeps();
    const heard = listen('project-check', 'access-changed');
    const project = createProjectGateway('p7', deps);
    project.start();
    await vi.advanceTimersByTimeAsync(0);
    await openSocket(sockets[0]!);
    sockets[0]!.receive({ t: 'resync_required', d: { reason: 'access_changed' } });
    sockets[0]!.serverClose(4003);
    expect(heard.heard).toEqual([['access-changed', { projectId: 'p7' }], ['project-check', { projectId: 'p7', force: true }]]);
    heard.off();
  });
});

describe('RealtimeProvider and the hooks', () => {
  function Screen({ log }: { log: string[] }) {
    const status = useGatewayStatus();
    useRealtimeEvent(['messaging.message.created.v1'], (e) => log.push(`event ${e.id} while ${status}`));
    useResync((reason) => log.push(`resync ${reason}`));
    return <p>{status}</p>;
  }

  test('starts the gateway, follows "wrong-cell", stops on sign-out, and on unmount', async () => {
    const { deps, sockets } = fakeDeps();
    const log: string[] = [];
    const view = render(<RealtimeProvider projectId="p1" deps={deps}><Screen log={log} /></RealtimeProvider>);
    expect(view.container.textContent).toBe('connecting');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
      await openSocket(sockets[0]!);
    });
    expect(view.container.textContent).toBe('open');
    await act(async () => {
      sockets[0]!.receive({ t: 'event', d: { id: 'e1', type: 'messaging.message.created.v1' } });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(log).toEqual(['resync subscribed', 'event e1 while open']);

    act(() => signals.emit('wrong-cell', { projectId: 'other' }));
    expect(sockets[0]!.closedWith).toBeNull();
    act(() => signals.emit('wrong-cell', { projectId: 'p1' }));
    expect(sockets[0]!.closedWith).toEqual({ code: 4000, reason: 'reconnect' });
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(deps.renewToken).toHaveBeenCalledTimes(1);
    await act(() => openSocket(sockets[1]!));

    act(() => signals.emit('logout'));
    expect(sockets[1]!.closedWith).toEqual({ code: 1000, reason: 'client stop' });
    expect(view.container.textContent).toBe('idle');
    view.unmount();
    act(() => signals.emit('wrong-cell', { projectId: 'p1' }));
    expect(sockets).toHaveLength(2);
  });

  test('a change of project stops the old gateway and starts the new one', async () => {
    const { deps, sockets } = fakeDeps();
    const view = render(<RealtimeProvider projectId="p1" deps={deps} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    view.rerender(<RealtimeProvider projectId="p2" deps={deps} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(sockets[0]!.closedWith).toEqual({ code: 1000, reason: 'client stop' });
    expect(activeGateway()?.projectId).toBe('p2');
    act(() => signals.emit('session-expired'));
    expect(activeGateway()).toBeNull();
    view.unmount();
  });
});
