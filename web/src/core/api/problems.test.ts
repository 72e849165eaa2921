import { describe, expect, test, vi } from 'vitest';
import { baseFetch } from './pipeline';
import {
  codeForStatus, isAbortError, parseRetryAfter, problemOf, problemResponse, readProblem, sleep,
} from './problems';
import { createSignalBus } from './signals';

const answer = (body: BodyInit | null, init: ResponseInit) => async () => new Response(body, init);

describe('baseFetch', () => {
  test('turns a network failure into a 503 problem, and lets an abort through', async () => {
    const failed = await baseFetch('https://api.test/x', { transport: async () => { throw new TypeError('fetch failed'); } });
    expect(failed.status).toBe(503);
    expect(await failed.json()).toEqual({
      type: 'urn:velmor:error:network_error', title: 'Network error', status: 503, code: 'network_error',
    });

    const abort = new DOMException('The operation was aborted.', 'AbortError');
    await expect(baseFetch('https://api.test/x', { transport: async () => { throw abort; } })).rejects.toBe(abort);
    const controller = new AbortController();
    controller.abort();
    const other = new Error('torn down');
    await expect(baseFetch('https://api.test/x', { signal: controller.signal, transport: async () => { throw other; } }))
      .rejects.toBe(other);
  });

  test('passes HTML only to a caller that asks for it when the server sandboxes it', async () => {
    const html = (policy?: string) => answer('<p>hi</p>', {
      status: 200, headers: { 'content-type': 'text/html; charset=utf-8', ...(policy ? { 'content-security-policy': policy } : {}) },
    });
    const cases: [accept: string, policy: string | undefined, passes: boolean][] = [
      ['text/html', "default-src 'none'; Sandbox allow-popups", true],
      ['text/html', 'sandbox', true],
      ['text/html', "default-src 'none'", false],
      ['text/html', 'sandboxed-frames', false],
      ['text/html', undefined, false],
      ['application/json', 'sandbox', false],
    ];
    for (const [accept, policy, passes] of cases) {
      const response = await baseFetch('https://api.test/x', { headers: { accept }, transport: html(policy) });
      expect(response.status, `${accept} ${policy}`).toBe(passes ? 200 : 502);
      if (!passes) {
        expect(await response.json()).toEqual({
          type: 'urn:velmor:error:dependency_unavailable', title: 'Unexpected HTML response', status: 502,
          code: 'dependency_unavailable',
        });
      }
    }
  });

  test('gives every failed answer a problem document with the answer\'s status', async () => {
    const gateway = await baseFetch('https://api.test/x', {
      transport: answer('<html>Bad gateway</html>', { status: 502, statusText: 'Bad Gateway', headers: { 'x-request-id': 'r1' } }),
    });
    expect(gateway.headers.get('content-type')).toBe('application/problem+json');
    expect(gateway.headers.get('x-request-id')).toBe('r1');
    expect(await gateway.json()).toEqual({
      type: 'urn:velmor:error:dependency_unavailable', title: 'Bad Gateway', status: 502, code: 'dependency_unavailable',
    });

    const server = await baseFetch('https://api.test/x', {
      transport: answer(JSON.stringify({ code: 'conflict', title: 'Taken', status: 200, errors: [] }), { status: 409 }),
    });
    expect(server.status).toBe(409);
    expect(await server.json()).toEqual({ code: 'conflict', title: 'Taken', status: 409, errors: [] });
  });
});

describe('problems', () => {
  test.each([
    [400, 'bad_request'], [401, 'unauthenticated'], [402, 'quota_exceeded'], [403, 'permission_denied'],
    [404, 'not_found'], [409, 'conflict'], [413, 'payload_too_large'], [421, 'wrong_cell'],
    [422, 'validation_failed'], [423, 'project_moving'], [429, 'rate_limited'], [500, 'internal_error'],
    [502, 'dependency_unavailable'], [503, 'dependency_unavailable'], [504, 'dependency_unavailable'],
    [507, 'internal_error'], [418, 'bad_request'], [302, 'bad_request'],
  ])('codeForStatus(%i) is %s', (status, code) => {
    expect(codeForStatus(status)).toBe(code);
  });

  test('problemOf reads a problem only from a JSON object with a text code', () => {
    const response = new Response(null, { status: 404, statusText: 'Not Found' });
    const cases: [string, unknown, boolean][] = [
      ['{"code":"gone","detail":"d"}', { code: 'gone', detail: 'd', title: 'Not Found', status: 404 }, false],
      ['{"code":"gone","title":"T","status":410}', { code: 'gone', title: 'T', status: 410 }, false],
      ['[{"code":"gone"}]', { type: 'urn:velmor:error:not_found', title: 'Not Found', status: 404, code: 'not_found' }, true],
      ['{"code":7}', { type: 'urn:velmor:error:not_found', title: 'Not Found', status: 404, code: 'not_found' }, true],
      ['', { type: 'urn:velmor:error:not_found', title: 'Not Found', status: 404, code: 'not_found' }, true],
    ];
    for (const [text, problem, synthetic] of cases) expect(problemOf(text, response), text).toEqual({ problem, synthetic });
    expect(problemOf('x', new Response(null, { status: 500 })).problem.title).toBe('internal_error');
  });

  test('readProblem leaves the answer readable', async () => {
    const response = new Response('{"code":"c","title":"t"}', { status: 400 });
    expect((await readProblem(response)).code).toBe('c');
    expect(await response.text()).toBe('{"code":"c","title":"t"}');
  });

  test('problemResponse keeps the answer\'s headers and makes any problem a valid answer', async () => {
    const received = new Response('{}', {
      status: 429, statusText: 'Too Many', headers: { 'content-length': '2', 'content-encoding': 'gzip', 'retry-after': '5' },
    });
    const marked = problemResponse({ code: 'rate_limited', title: 't', status: 429, retry_after: 5 }, received);
    expect([marked.status, marked.statusText]).toEqual([429, 'Too Many']);
    expect([...marked.headers].sort()).toEqual([['content-type', 'application/problem+json'], ['retry-after', '5']]);

    // Statuses an answer cannot carry a body with, or none at all, and titles no status line can hold.
    for (const status of [0, 99, 204, 304, 600]) {
      const answer = problemResponse({ code: 'x', title: 'x', status });
      expect([answer.status, (await answer.json()).status], String(status)).toEqual([503, 503]);
    }
    const russian = problemResponse({ code: 'x', title: 'Нет доступа', status: 403 });
    expect([russian.status, russian.statusText]).toEqual([403, '']);
    expect((await russian.json()).title).toBe('Нет доступа');
  });

  test.each([
    [undefined, undefined], [null, undefined], ['', undefined], ['  ', undefined], ['soon', undefined],
    ['0', 0], ['61', 61], ['2.1', 3], ['-5', 0], [7, 7],
    ['Wed, 31 Dec 2025 23:59:00 GMT', 0],
    ['Thu, 01 Jan 2026 00:00:10 GMT', 10],
    ['Thu, 01 Jan 2026 00:02:00 GMT', 120],
  ])('parseRetryAfter(%j) is %j', (value, seconds) => {
    // Half a second past midnight: a date 9.5 s ahead is a wait of 10 s.
    const now = Date.parse('Thu, 01 Jan 2026 00:00:00 GMT') + 500;
    expect(parseRetryAfter(value, now)).toBe(seconds);
  });

  test('sleep ends at once with the abort error when its signal aborts', async () => {
    const aborted = new AbortController();
    aborted.abort();
    await expect(sleep(10_000, aborted.signal)).rejects.toSatisfy(isAbortError);
    const later = new AbortController();
    const waiting = sleep(10_000, later.signal);
    later.abort(new DOMException('stop', 'AbortError'));
    await expect(waiting).rejects.toMatchObject({ message: 'stop' });
  });
});

describe('signals', () => {
  test('calls listeners in order over a copy, and survives a listener that throws', () => {
    const bus = createSignalBus();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls: string[] = [];
    bus.on('project-check', (value) => {
      calls.push(`first ${value.projectId}`);
      bus.on('project-check', () => calls.push('added meanwhile'));
      stopSecond();
    });
    const stopSecond = bus.on('project-check', () => {
      calls.push('second');
      throw new Error('broken');
    });
    bus.on('project-check', () => calls.push('third'));
    bus.emit('project-check', { projectId: 'p1' });
    expect(calls).toEqual(['first p1', 'second', 'third']);
    expect(log).toHaveBeenCalledWith('[core] обработчик', 'project-check', 'упал', expect.any(Error));

    calls.length = 0;
    bus.emit('project-check', { projectId: 'p2' });
    expect(calls).toEqual(['first p2', 'third', 'added meanwhile']);
  });
});
