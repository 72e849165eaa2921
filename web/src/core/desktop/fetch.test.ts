// @vitest-environment node
// Node's own Blob, FormData and Response, as the page's engine has them (jsdom's Blob is not one
// that a standard Response can read).
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeNative, settle, type ServedRequest } from './fakeNative';
import { desktopFetch, desktopUpload, WRITE_CHUNK } from './fetch';

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative();
  vi.stubGlobal('window', globalThis);
  vi.stubGlobal('location', new URL('app://localhost/inbox?x=1'));
  window.__VELMOR_IPC__ = native;
});
afterEach(() => {
  delete window.__VELMOR_IPC__;
  vi.unstubAllGlobals();
});

const bytes = (n: number, seed = 0) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) % 251);
const concat = (chunks: Uint8Array[]) => new Uint8Array(Buffer.concat(chunks));
// Large arrays compared byte by byte by the matcher take seconds.
const same = (a: ArrayBuffer | Uint8Array, b: Uint8Array) => Buffer.from(a as ArrayBuffer).equals(b);

describe('desktopFetch', () => {
  test('sends the request record and builds a standard response from the head and the body', async () => {
    let seen: ServedRequest | undefined;
    native.server = (request) => {
      seen = request;
      return {
        status: 201,
        headers: [['content-type', 'application/json'], ['x-request-id', 'r1']],
        url: 'https://api.test/v1/items/7',
        redirected: true,
        body: new TextEncoder().encode('{"id":"7"}'),
      };
    };
    const response = await desktopFetch('/v1/items', {
      method: 'post',
      headers: { 'X-Trace': 'a', Accept: 'application/json' },
      body: '{"name":"x"}',
    });
    expect(seen).toMatchObject({
      method: 'POST',
      url: 'app://localhost/v1/items',
      headers: [['accept', 'application/json'], ['content-type', 'text/plain;charset=UTF-8'], ['x-trace', 'a']],
      body: { kind: 'text', text: '{"name":"x"}' },
    });
    expect([response.status, response.statusText, response.url, response.redirected]).toEqual([
      201,
      'Created',
      'https://api.test/v1/items/7',
      true,
    ]);
    expect(response.headers.get('x-request-id')).toBe('r1');
    expect(await response.json()).toEqual({ id: '7' });
    // The body was read to its end flag and nothing was left to cancel.
    expect(native.commandNames()).toEqual(['http_request', 'http_read']);
  });

  test('body kinds: texts as texts, everything else streamed, empty ones as none', async () => {
    const form = new FormData();
    form.append('field', 'value');
    const cases: [BodyInit | undefined, string, string | null][] = [
      [undefined, 'none', null],
      ['', 'none', 'text/plain;charset=UTF-8'],
      [new Blob([]), 'none', null],
      [new URLSearchParams({ a: '1', b: 'x y' }), 'text', 'application/x-www-form-urlencoded;charset=UTF-8'],
      [new Blob(['abc'], { type: 'image/png' }), 'stream', 'image/png'],
      [new Uint8Array([1, 2, 3]), 'stream', null],
      [form, 'stream', 'multipart/form-data'],
    ];
    for (const [body, kind, type] of cases) {
      native = new FakeNative();
      window.__VELMOR_IPC__ = native;
      let seen!: ServedRequest;
      native.server = (request) => {
        seen = request;
        return { status: 204 };
      };
      await desktopFetch('https://api.test/x', { method: 'PUT', ...(body === undefined ? {} : { body }) });
      const headers = new Headers(seen.headers);
      expect([seen.body.kind, headers.get('content-type')?.split(';')[0] ?? null], String(body)).toEqual([
        kind,
        type?.split(';')[0] ?? null,
      ]);
      expect(native.commandNames().includes('http_open'), String(body)).toBe(kind === 'stream');
      if (body instanceof FormData) {
        // The boundary in the header is the one the streamed bytes use.
        const boundary = headers.get('content-type')!.split('boundary=')[1]!;
        expect(new TextDecoder().decode(concat(seen.chunks))).toContain(`--${boundary}`);
      }
    }
  });

  test('a Blob body is written while the request waits for its head, in chunks, then the end', async () => {
    const body = bytes(2 * WRITE_CHUNK + 1000);
    native.server = (request) => ({ body: concat(request.chunks) });
    const response = await desktopFetch('https://api.test/echo', { method: 'POST', body: new Blob([body]) });
    expect(same(await response.arrayBuffer(), body)).toBe(true);

    const [open, request, ...rest] = native.calls;
    expect(open).toMatchObject({ command: 'http_open', args: { id: request!.args.request.id } });
    expect(request!.args.request.body).toEqual({ kind: 'stream', length: body.length });
    const writes = rest.filter((c) => c.command === 'http_write');
    expect(writes.map((c) => c.args.length)).toEqual([WRITE_CHUNK, WRITE_CHUNK, 1000, 0]);
    expect(new Set(writes.map((c) => c.headers['x-id']))).toEqual(new Set([String(request!.args.request.id)]));
  });

  test('a head without a body gives a response without one and reads nothing', async () => {
    native.server = () => ({ status: 204 });
    const response = await desktopFetch('https://api.test/x', { method: 'DELETE' });
    expect([response.status, response.body]).toEqual([204, null]);
    expect(native.commandNames()).toEqual(['http_request']);
  });

  test('failures of the request: "Failed to fetch: " with the program\'s text', async () => {
    native.commands.http_request = () => {
      throw 'blocked: example.com is not an Velmor host';
    };
    await expect(desktopFetch('https://example.com/')).rejects.toThrow(
      new TypeError('Failed to fetch: blocked: example.com is not an Velmor host'),
    );
    // A head no standard response can carry still settles the call, and frees the exchange.
    native.commands.http_request = () => ({ status: 101, reason: '', headers: [], url: '', redirected: false, readable: true });
    await expect(desktopFetch('https://api.test/')).rejects.toThrow(/^Failed to fetch: /);
    expect(native.commandNames().at(-1)).toBe('http_abort');
  });
});

describe('aborting', () => {
  test('an already aborted signal fails before anything is sent', async () => {
    const reason = new Error('gone');
    await expect(desktopFetch('https://api.test/', { signal: AbortSignal.abort(reason) })).rejects.toBe(reason);
    await expect(
      desktopUpload({ url: 'https://api.test/', method: 'POST', file: new Blob(['x']), signal: AbortSignal.abort(reason) }),
    ).rejects.toBe(reason);
    expect(native.calls).toEqual([]);
  });

  test('before the head: fails at once with the abort error; the later "aborted" changes nothing', async () => {
    native.server = () => new Promise(() => {});
    const controller = new AbortController();
    const outcome = desktopFetch('https://api.test/slow', { signal: controller.signal }).catch((e: unknown) => e);
    await settle();
    controller.abort();
    const error = (await outcome) as DOMException;
    expect([error.name, error.message]).toEqual(['AbortError', 'This operation was aborted']);
    const id = native.argsOf('http_request')[0].request.id;
    expect(native.argsOf('http_abort')).toEqual([{ id }]);
    expect(native.commandNames()).toEqual(['http_request', 'http_abort']);
  });

  test('after the head: the body being read errors with the abort error and the exchange is cancelled', async () => {
    native.server = () => ({ answers: [Uint8Array.of(1, 2, 3, 0)] });
    const controller = new AbortController();
    const response = await desktopFetch('https://api.test/stream', { signal: controller.signal });
    const reader = response.body!.getReader();
    expect((await reader.read()).value).toEqual(Uint8Array.of(1, 2, 3));
    const next = reader.read();
    await settle();
    controller.abort('stop');
    await expect(next).rejects.toBe('stop');
    expect(native.commandNames().filter((c) => c === 'http_abort')).toHaveLength(1);
  });

  test('a reader that cancels the body cancels the exchange; a later abort sends nothing more', async () => {
    native.server = () => ({ answers: [Uint8Array.of(9, 0)] });
    const controller = new AbortController();
    const response = await desktopFetch('https://api.test/stream', { signal: controller.signal });
    const reader = response.body!.getReader();
    await reader.read();
    await reader.cancel();
    controller.abort();
    await settle();
    const id = native.argsOf('http_request')[0].request.id;
    expect(native.argsOf('http_abort')).toEqual([{ id }]);
  });

  test('a body read to its end disarms the abort', async () => {
    native.server = () => ({ body: bytes(10) });
    const controller = new AbortController();
    const response = await desktopFetch('https://api.test/', { signal: controller.signal });
    await response.arrayBuffer();
    controller.abort();
    await settle();
    expect(native.argsOf('http_abort')).toEqual([]);
  });
});

describe('reading the body', () => {
  const cases: [string, (Uint8Array | string)[], number[] | string, number][] = [
    ['the single byte 1 ends the body without data', [Uint8Array.of(1)], [], 1],
    ['data, then the end on its own', [Uint8Array.of(5, 6, 0), Uint8Array.of(1)], [5, 6], 2],
    ['a 0-byte answer is not the end: read again', [new Uint8Array(0), Uint8Array.of(7, 0), new Uint8Array(0), Uint8Array.of(8, 1)], [7, 8], 4],
    ['a failed read errors the body', [Uint8Array.of(1, 0), 'connection reset'], 'Failed to read the response: connection reset', 2],
  ];
  test.each(cases)('%s', async (_, answers, expected, reads) => {
    native.server = () => ({ answers });
    const response = await desktopFetch('https://api.test/');
    const body = response.arrayBuffer().then((b) => [...new Uint8Array(b)]);
    if (typeof expected === 'string') await expect(body).rejects.toThrow(new TypeError(expected));
    else expect(await body).toEqual(expected);
    expect(native.argsOf('http_read')).toHaveLength(reads);
  });
});

describe('desktopUpload', () => {
  test('524,288 bytes: one chunk, then the end; progress 0, 0, 1', async () => {
    const progress: number[] = [];
    native.server = (request) => ({ status: 201, body: new TextEncoder().encode(String(concat(request.chunks).length)) });
    const response = await desktopUpload({
      url: 'https://api.test/v1/files',
      method: 'POST',
      headers: { 'x-upload': '1' },
      file: new Blob([bytes(WRITE_CHUNK)], { type: 'image/png' }),
      onProgress: (f) => progress.push(f),
    });
    expect(await response.text()).toBe(String(WRITE_CHUNK));
    expect(progress).toEqual([0, 0, 1]);
    expect(native.argsOf('http_write').map((b: Uint8Array) => b.length)).toEqual([WRITE_CHUNK, 0]);
    expect(native.argsOf('http_request')[0].request.headers).toEqual([
      ['content-type', 'image/png'],
      ['x-upload', '1'],
    ]);
  });

  test('the last progress comes before the response, even when the head is answered first', async () => {
    const write = native.commands.http_write!;
    let release = () => {};
    native.commands.http_write = (args, headers) => {
      const answer = write(args, headers);
      return args.length > 0 ? answer : new Promise((resolve) => (release = () => resolve(answer)));
    };
    const events: unknown[] = [];
    const upload = desktopUpload({
      url: 'https://api.test/v1/files', method: 'POST', file: new Blob([bytes(10)]), onProgress: (f) => events.push(f),
    }).then(() => events.push('response'));
    await vi.waitFor(() => expect(native.exchanges.get(native.argsOf('http_open')[0].id)?.ended).toBe(true));
    await settle();
    release();
    await upload;
    expect(events).toEqual([0, 0, 1, 'response']);
  });

  test('a write answered false ends the writing: no more chunks, no end, no more progress', async () => {
    native.writeLimit = 1;
    const progress: number[] = [];
    const controller = new AbortController();
    const outcome = desktopUpload({
      url: 'https://api.test/v1/files',
      method: 'PUT',
      file: new Blob([bytes(3 * WRITE_CHUNK)]),
      signal: controller.signal,
      onProgress: (f) => progress.push(f),
    }).catch(() => 'aborted');
    await vi.waitFor(() => expect(native.argsOf('http_write')).toHaveLength(2));
    await settle();
    expect(native.argsOf('http_write').map((b: Uint8Array) => b.length)).toEqual([WRITE_CHUNK, WRITE_CHUNK]);
    expect(progress).toEqual([0, 0]);
    controller.abort();
    expect(await outcome).toBe('aborted');
  });

  test('a failed write cancels the exchange and fails the upload with its error', async () => {
    native.commands.http_write = () => {
      throw 'missing x-id';
    };
    await expect(
      desktopUpload({ url: 'https://api.test/f', method: 'POST', file: new Blob(['abc']) }),
    ).rejects.toBe('missing x-id');
    expect(native.commandNames()).toEqual(['http_open', 'http_request', 'http_write', 'http_abort']);
  });

  test('an empty file goes as no body; a file record is read by its URI first', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(new Blob(['hello'], { type: 'text/plain' }))));
    const seen: ServedRequest[] = [];
    native.server = (request) => {
      seen.push(request);
      return { status: 204 };
    };
    await desktopUpload({ url: 'https://api.test/a', method: 'POST', file: new Blob([]) });
    await desktopUpload({ url: 'https://api.test/b', method: 'POST', file: { uri: 'blob:app://localhost/1', type: 'text/markdown' } });
    expect(seen.map((r) => r.body)).toEqual([{ kind: 'none' }, { kind: 'stream', length: 5 }]);
    expect(new Headers(seen[1]!.headers).get('content-type')).toBe('text/markdown');
    expect(new TextDecoder().decode(concat(seen[1]!.chunks))).toBe('hello');
  });
});
