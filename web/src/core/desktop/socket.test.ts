// @vitest-environment node
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeNative, settle } from './fakeNative';
import { createDesktopSocket, DesktopSocket } from './socket';

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative();
  vi.stubGlobal('window', globalThis);
  vi.stubGlobal('location', new URL('app://localhost/'));
  window.__VELMOR_IPC__ = native;
});
afterEach(() => {
  delete window.__VELMOR_IPC__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// A socket whose events are written down in order.
function watched(socket: DesktopSocket) {
  const seen: unknown[] = [];
  socket.onopen = () => seen.push(['open', socket.protocol]);
  socket.onmessage = ({ data }) => seen.push(['message', data instanceof ArrayBuffer ? [...new Uint8Array(data)] : data]);
  socket.onerror = (e) => seen.push(['error', e]);
  socket.onclose = (e) => seen.push(['close', e]);
  return seen;
}

const channelOf = () => native.argsOf('socket_open')[0].events;

describe('createDesktopSocket', () => {
  test('opens, exchanges text and binary messages, and closes once', async () => {
    const socket = createDesktopSocket('wss://api.test/v1/realtime', ['velmor.v1']);
    const seen = watched(socket);
    expect(native.argsOf('socket_open')).toEqual([
      { id: socket.id, url: 'wss://api.test/v1/realtime', protocols: ['velmor.v1'], events: { __channel: expect.any(Number) } },
    ]);
    expect(() => socket.send('early')).toThrow(expect.objectContaining({ name: 'InvalidStateError', message: 'Still in CONNECTING state' }));

    native.send(channelOf(), { protocol: 'velmor.v1', t: 'open' });
    native.send(channelOf(), { data: 'hello', t: 'text' });
    native.send(channelOf(), Uint8Array.of(1, 2, 3));
    await settle();
    expect(socket.readyState).toBe(DesktopSocket.OPEN);
    socket.send('ping');
    socket.close(4000, 'done');
    socket.close();
    socket.send('after close');
    expect(socket.readyState).toBe(DesktopSocket.CLOSING);
    await settle();
    native.send(channelOf(), { code: 4000, reason: 'done', t: 'close' });
    native.send(channelOf(), { code: 1006, reason: '', t: 'close' });
    await settle();

    expect(seen).toEqual([
      ['open', 'velmor.v1'],
      ['message', 'hello'],
      ['message', [1, 2, 3]],
      ['close', { code: 4000, reason: 'done' }],
    ]);
    expect(socket.readyState).toBe(DesktopSocket.CLOSED);
    expect(native.calls.filter((c) => c.command.startsWith('socket_')).map((c) => [c.command, c.args])).toEqual([
      ['socket_open', expect.anything()],
      ['socket_send', { id: socket.id, text: 'ping' }],
      ['socket_close', { id: socket.id, code: 4000, reason: 'done' }],
    ]);
    // The channel is let go once the socket is closed.
    expect(native.callbackCount).toBe(0);
  });

  test('a close made while connecting goes out only after socket_open has answered', async () => {
    const open = native.gate('socket_open');
    const socket = createDesktopSocket('wss://api.test/v1/realtime');
    const seen = watched(socket);
    socket.close();
    await settle();
    expect(native.commandNames()).toEqual(['socket_open']);
    // An open reported meanwhile no longer opens a closing socket.
    native.send(channelOf(), { protocol: '', t: 'open' });
    open();
    await settle();
    expect(native.commandNames()).toEqual(['socket_open', 'socket_close']);
    native.send(channelOf(), { code: 1006, reason: '', t: 'close' });
    await settle();
    expect(seen).toEqual([['close', { code: 1006, reason: '' }]]);
  });

  test('a failed socket_open: error, then close 1006 once', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    native.commands.socket_open = () => {
      throw 'blocked: example.com is not an Velmor host';
    };
    const socket = createDesktopSocket('wss://example.com/');
    const seen = watched(socket);
    await settle();
    socket.close();
    await settle();
    expect(seen).toEqual([
      ['error', { message: 'blocked: example.com is not an Velmor host' }],
      ['close', { code: 1006, reason: '' }],
    ]);
    expect(logged).toHaveBeenCalledWith('[socket]', 'blocked: example.com is not an Velmor host');
    expect(socket.readyState).toBe(DesktopSocket.CLOSED);
    expect(native.commandNames()).toEqual(['socket_open']);
  });

  test('an error reported by the program comes before its close', async () => {
    const socket = createDesktopSocket('wss://api.test/v1/realtime');
    const seen = watched(socket);
    native.send(channelOf(), { message: 'handshake timed out', t: 'error' });
    native.send(channelOf(), { code: 1006, reason: '', t: 'close' });
    await settle();
    expect(seen).toEqual([
      ['error', { message: 'handshake timed out' }],
      ['close', { code: 1006, reason: '' }],
    ]);
  });
});

test('exchanges and sockets take their ids from one counter, which wraps after 4294967295', async () => {
  vi.resetModules();
  vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
    (array as Uint32Array)[0] = 4294967294;
    return array;
  });
  const { nextId } = await import('./ids');
  const { createDesktopSocket: create } = await import('./socket');
  const { desktopFetch } = await import('./fetch');
  expect(nextId()).toBe(4294967295);
  expect(create('wss://api.test/').id).toBe(0);
  native.server = () => ({ status: 204 });
  await desktopFetch('https://api.test/');
  expect(native.argsOf('http_request')[0].request.id).toBe(1);
});
