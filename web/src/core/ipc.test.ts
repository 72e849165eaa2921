import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CHANNEL_DATA_COMMAND, Channel, invoke, listen, type Bridge } from './ipc';

interface Call {
  command: string;
  body: string | Uint8Array | ArrayBuffer;
  headers: Record<string, string>;
}

// A bridge object as the program installs it; `answer` decides each call's outcome.
class FakeBridge implements Bridge {
  calls: Call[] = [];
  callbacks = new Map<number, (data: unknown) => void>();
  next = 1;
  answer: (call: Call) => Promise<unknown> = () => Promise.resolve(null);

  invoke(command: string, body: string | Uint8Array | ArrayBuffer, headers: Record<string, string>) {
    const call = { command, body, headers };
    this.calls.push(call);
    return this.answer(call);
  }
  register(callback: (data: unknown) => void) {
    const id = this.next++;
    this.callbacks.set(id, callback);
    return id;
  }
  unregister(id: number) {
    this.callbacks.delete(id);
  }
  deliver(id: number, data: unknown) {
    this.callbacks.get(id)?.(data);
  }
}

let fake: FakeBridge;
beforeEach(() => {
  fake = new FakeBridge();
  window.__VELMOR_IPC__ = fake;
});
afterEach(() => {
  delete window.__VELMOR_IPC__;
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('invoke', () => {
  test('sends JSON arguments, passes answers and error texts through', async () => {
    fake.answer = (c) => (c.command === 'bad' ? Promise.reject('Command bad not found') : Promise.resolve({ ok: 1 }));
    await expect(invoke('desktop_state')).resolves.toEqual({ ok: 1 });
    await expect(invoke('socket_close', { id: 7, code: 1000, reason: '' })).resolves.toEqual({ ok: 1 });
    await expect(invoke('bad')).rejects.toBe('Command bad not found');
    expect(fake.calls.map((c) => [c.command, c.body, c.headers])).toEqual([
      ['desktop_state', '{}', { 'content-type': 'application/json' }],
      ['socket_close', '{"id":7,"code":1000,"reason":""}', { 'content-type': 'application/json' }],
      ['bad', '{}', { 'content-type': 'application/json' }],
    ]);
  });

  test('sends raw bytes unchanged with lower-case headers', async () => {
    const bytes = new Uint8Array([0, 1, 255]);
    await invoke('http_write', bytes, { headers: { 'X-Id': '42' } });
    await invoke('save_write', bytes.buffer, { headers: [['x-id', '0']] });
    expect(fake.calls[0]).toEqual({
      command: 'http_write',
      body: bytes,
      headers: { 'x-id': '42', 'content-type': 'application/octet-stream' },
    });
    expect(fake.calls[1]!.body).toBe(bytes.buffer);
    expect(fake.calls[1]!.headers).toEqual({ 'x-id': '0', 'content-type': 'application/octet-stream' });
  });

  test('rejects when the page runs without the bridge', async () => {
    delete window.__VELMOR_IPC__;
    await expect(invoke('desktop_state')).rejects.toThrow('the desktop bridge is not installed');
  });
});

describe('Channel', () => {
  test('goes into the arguments as a reference the program resolves', async () => {
    const events = new Channel();
    await invoke('socket_open', { id: 1, url: 'wss://x', protocols: [], events });
    expect(JSON.parse(fake.calls[0]!.body as string)).toEqual({
      id: 1,
      url: 'wss://x',
      protocols: [],
      events: { __channel: events.id },
    });
  });

  test('delivers in the order sent, whatever the order of arrival and of byte fetches', async () => {
    const fetches = new Map<number, (bytes: ArrayBuffer) => void>();
    fake.answer = (c) =>
      new Promise((resolve) => fetches.set(JSON.parse(c.body as string).id, resolve as (b: ArrayBuffer) => void));
    const got: unknown[] = [];
    const channel = new Channel<{ n: number }>((m) => got.push(m instanceof ArrayBuffer ? [...new Uint8Array(m)] : m));

    fake.deliver(channel.id, { index: 2, message: { n: 2 } });
    fake.deliver(channel.id, { index: 1, data: 9 });
    fake.deliver(channel.id, { index: 3, message: { n: 3 } });
    // A message too long for one delivery comes as its JSON's bytes.
    fake.deliver(channel.id, { index: 4, json: 10 });
    fake.deliver(channel.id, { index: 5, message: { n: 5 } });
    await settle();
    expect(got).toEqual([]);

    // The message in its turn is handed over at once; the raw one behind it waits for its bytes.
    fake.deliver(channel.id, { index: 0, message: { n: 0 } });
    expect(got).toEqual([{ n: 0 }]);
    await settle();
    expect(got).toEqual([{ n: 0 }]);
    expect(fake.calls.map((c) => [c.command, c.body])).toEqual([
      [CHANNEL_DATA_COMMAND, '{"id":9}'],
      [CHANNEL_DATA_COMMAND, '{"id":10}'],
    ]);

    fetches.get(10)!(new TextEncoder().encode('{"n":4,"text":"Привет 👋"}').buffer as ArrayBuffer);
    await settle();
    expect(got).toEqual([{ n: 0 }]);
    fetches.get(9)!(new Uint8Array([7, 8]).buffer);
    await settle();
    expect(got).toEqual([{ n: 0 }, [7, 8], { n: 2 }, { n: 3 }, { n: 4, text: 'Привет 👋' }, { n: 5 }]);
  });

  test('a failing handler or raw fetch does not stop later messages', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.answer = () => Promise.reject('no channel data 5');
    const got: unknown[] = [];
    const channel = new Channel((m) => {
      if (m === 'boom') throw new Error('handler failed');
      got.push(m);
    });
    fake.deliver(channel.id, { index: 0, message: 'boom' });
    fake.deliver(channel.id, { index: 1, data: 5 });
    fake.deliver(channel.id, { index: 2, message: 'after' });
    await settle();
    expect(got).toEqual(['after']);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});

describe('listen', () => {
  test('subscribes before resolving, hands events to the handler, unlistens once', async () => {
    const got: unknown[] = [];
    const unlisten = await listen<{ kind: string }>('desktop', (e) => got.push(e));
    const [subscribe] = fake.calls;
    const handler = JSON.parse(subscribe!.body as string).handler;
    expect(subscribe!.command).toBe('plugin:event|listen');
    expect(JSON.parse(subscribe!.body as string)).toEqual({ event: 'desktop', handler });

    fake.deliver(handler, { event: 'desktop', id: handler, payload: { kind: 'settings' } });
    expect(got).toEqual([{ event: 'desktop', id: handler, payload: { kind: 'settings' } }]);

    unlisten();
    unlisten();
    fake.deliver(handler, { event: 'desktop', id: handler, payload: { kind: 'late' } });
    expect(got).toHaveLength(1);
    expect(fake.calls.slice(1).map((c) => [c.command, JSON.parse(c.body as string)])).toEqual([
      ['plugin:event|unlisten', { event: 'desktop', eventId: handler }],
    ]);
  });

  test('a refused subscription rejects and leaves no callback behind', async () => {
    fake.answer = () => Promise.reject('Command plugin:event|listen not allowed by ACL');
    await expect(listen('desktop', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(fake.callbacks.size).toBe(0);
  });
});
