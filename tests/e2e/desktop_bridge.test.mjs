// The page's desktop bridge and transport inside the real program: the page's own modules
// (web/src/core/desktop/) reach a server on the development API origin through the program's
// HTTP exchange proxy and WebSocket bridge, and hear the program's `desktop` event.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';
import { loadBundle } from './lib/page_bundle.mjs';
import { ORIGIN, patternSha256, startOrigin } from './lib/origin_server.mjs';

const MiB = 1 << 20;

describe('the desktop bridge inside the program', () => {
  let origin;
  let driven;
  before(async () => {
    origin = await startOrigin();
    driven = await startDriven({ timeout: 60000 });
    await loadBundle(driven.driver, join(import.meta.dirname, 'lib', 'desktop_probe.ts'), '__desktop');
  });
  after(async () => {
    await driven?.stop();
    await origin?.close();
  });

  test('`ready` resolves with the desktop state', async () => {
    const state = await driven.run(() => window.__desktop.ready);
    // WebDriver hands objects over without their key order.
    assert.deepEqual(Object.keys(state).sort(), ['autostart', 'deviceName', 'doNotDisturb', 'fullscreen', 'updates', 'version', 'visible', 'zoom']);
    assert.equal(state.version, '0.1.0');
    assert.equal(state.zoom, 1);
    assert.equal(state.updates, false);
    assert.ok(state.deviceName.length > 0 && state.deviceName.length <= 64);
  });

  test('zoom keys reach the program and its "zoom" events reach a watcher', async () => {
    await driven.run(() => {
      window.__zooms = [];
      window.__desktop.watch((state) => state.zoom, (zoom) => window.__zooms.push(zoom));
    });
    const [id] = await waitFor(() => driven.session.visibleWindows().then((w) => w.length === 1 && w), { what: 'the window' });
    await driven.session.x('xdotool', ['windowactivate', '--sync', id]);
    // Ctrl+= is the menu's accelerator; Ctrl++ (with Shift) is the page's own zoom key.
    for (const keys of ['ctrl+equal', 'ctrl+plus']) {
      await driven.session.x('xdotool', ['key', '--clearmodifiers', keys]);
    }
    await waitFor(() => driven.run(() => window.__zooms.length >= 2), { what: 'two zoom events' });
    assert.deepEqual(await driven.run(() => window.__zooms), [1.1, 1.25]);
  });

  test('fetches JSON: method, headers and body out, status, headers and body back', async () => {
    const answer = await driven.run(async (origin) => {
      const response = await window.__desktop.desktopFetch(`${origin}/v1/echo?x=1`, {
        method: 'post',
        headers: { 'content-type': 'application/json', 'x-trace': 'e2e', cookie: 'dropped=1' },
        body: JSON.stringify({ name: 'Ирина' }),
      });
      return {
        status: response.status,
        statusText: response.statusText,
        type: response.headers.get('content-type'),
        url: response.url,
        body: await response.json(),
      };
    }, ORIGIN);
    assert.deepEqual([answer.status, answer.statusText, answer.type, answer.url], [200, 'OK', 'application/json', `${ORIGIN}/v1/echo?x=1`]);
    assert.equal(answer.body.method, 'POST');
    assert.equal(answer.body.target, '/v1/echo?x=1');
    assert.equal(answer.body.body, '{"name":"Ирина"}');
    assert.equal(answer.body.headers['x-trace'], 'e2e');
    assert.equal(answer.body.headers.cookie, undefined);
  });

  test('a 64 MiB body arrives whole', async () => {
    const size = 64 * MiB;
    const got = await driven.run(async (origin, size) => {
      const response = await window.__desktop.desktopFetch(`${origin}/v1/bytes?size=${size}`);
      const bytes = await response.arrayBuffer();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      return { length: bytes.byteLength, sha256: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
    }, ORIGIN, size);
    assert.deepEqual(got, { length: size, sha256: patternSha256(size) });
  });

  test('a 16 MiB Blob is uploaded with its progress', async () => {
    const size = 16 * MiB;
    const got = await driven.run(async (origin, size) => {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i++) bytes[i] = i % 251;
      const progress = [];
      const response = await window.__desktop.desktopUpload({
        url: `${origin}/v1/upload`,
        method: 'POST',
        headers: {},
        file: new Blob([bytes], { type: 'application/octet-stream' }),
        onProgress: (fraction) => progress.push(fraction),
      });
      return { status: response.status, body: await response.json(), progress };
    }, ORIGIN, size);
    const chunks = size / 524288;
    assert.equal(got.status, 200);
    assert.deepEqual(got.body, { length: size, sha256: patternSha256(size), type: 'application/octet-stream' });
    assert.deepEqual(got.progress, [0, ...Array.from({ length: chunks }, (_, i) => i / chunks), 1]);
  });

  test('a socket exchanges text and binary messages and closes', async () => {
    const events = await driven.run(
      (origin) =>
        new Promise((resolve) => {
          const events = [];
          const socket = window.__desktop.createDesktopSocket(`${origin.replace('https', 'wss')}/v1/realtime`, ['velmor.v1']);
          socket.onopen = () => {
            events.push(['open', socket.protocol]);
            socket.send('hello');
            socket.send('binary:00ff10');
          };
          socket.onmessage = ({ data }) => {
            events.push(['message', data instanceof ArrayBuffer ? [...new Uint8Array(data)] : data]);
            if (events.length === 3) socket.close(1000, 'done');
          };
          socket.onerror = (e) => events.push(['error', e]);
          socket.onclose = ({ code, reason }) => {
            events.push(['close', code, reason]);
            resolve(events);
          };
        }),
      ORIGIN,
    );
    assert.deepEqual(events, [
      ['open', 'velmor.v1'],
      ['message', 'hello'],
      ['message', [0, 255, 16]],
      ['close', 1000, 'done'],
    ]);
  });

  // The page is slow (about a millisecond a message) under a flood of 96 MiB: the program must read
  // no faster than the page handles, so the server is held back by TCP instead of the web process
  // growing; every message arrives once and in order, and the page's own timers keep running.
  test('a flood is paced by a slow page and arrives whole and in order', async (t) => {
    const flood = { count: 6000, size: 16384 };
    await driven.run(
      (origin, flood) => {
        const state = (window.__flood = { received: 0, wrong: [], ticks: [], closed: null });
        const timer = setInterval(() => state.ticks.push(state.received), 25);
        const socket = window.__desktop.createDesktopSocket(`${origin.replace('https', 'wss')}/v1/realtime`, ['velmor.v1']);
        socket.onopen = () => socket.send(`flood:${JSON.stringify(flood)}`);
        socket.onmessage = ({ data }) => {
          const n = state.received;
          const frame = JSON.parse(data);
          if (frame.n !== n || new TextEncoder().encode(frame.pad).length !== flood.size) state.wrong.push(n);
          state.received = n + 1;
          const until = performance.now() + 1;
          while (performance.now() < until);
          if (state.received === flood.count) {
            clearInterval(timer);
            socket.close(1000, 'done');
          }
        };
        socket.onclose = ({ code }) => (state.closed = code);
      },
      ORIGIN,
      flood,
    );
    // The server may run ahead of the page by what the program holds for the page and what TCP
    // buffers; never by half of the flood.
    let half = null;
    let ahead = 0;
    await waitFor(
      async () => {
        const { received } = await driven.run(() => ({ received: window.__flood.received }));
        const sent = origin.seen.flood?.sent ?? 0;
        ahead = Math.max(ahead, sent - received);
        if (half === null && received >= flood.count / 2) half = sent;
        return received === flood.count;
      },
      { timeout: 240000, interval: 100, what: 'the whole flood' },
    );
    const page = await driven.run(() => window.__flood);
    t.diagnostic(`the server ran at most ${ahead} frames ahead; its writes waited ${origin.seen.flood.waits} times`);
    assert.deepEqual(page.wrong, []);
    assert.ok(half < flood.count, `the server had sent ${half} of ${flood.count} frames when the page had handled half`);
    assert.ok(origin.seen.flood.waits > 0, 'the server waited for the client');
    const during = page.ticks.filter((received) => received > 0 && received < flood.count);
    assert.ok(new Set(during).size >= 10, `the page's timer ran ${during.length} times during the flood`);
    await waitFor(() => driven.run(() => window.__flood.closed), { what: 'the close' });
  });
});
