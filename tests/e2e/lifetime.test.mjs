// The program's lifetime seen from outside: a page load ends the old page's sockets and
// exchanges, quitting with work in flight ends cleanly, hostile call bodies are answered, and a
// page whose process died is loaded again.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PROGRAM, Session, sanitizerReports, sleep, waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';
import { ORIGIN, startOrigin } from './lib/origin_server.mjs';

// Inside the page: opens a socket and leaves a read waiting on a body that never ends, a streamed
// upload waiting for its end, then answers how many socket events came.
async function startWork(origin) {
  const ipc = window.__VELMOR_IPC__;
  const call = (command, args) => ipc.invoke(command, JSON.stringify(args), { 'content-type': 'application/json' });
  window.__events = [];
  const events = ipc.register((m) => window.__events.push(m));
  await call('socket_open', { id: 1, url: `${origin.replace('https:', 'wss:')}/v1/realtime`, protocols: [], events: { __channel: events } });
  for (let i = 0; i < 400 && window.__events.length === 0; i++) await new Promise((r) => setTimeout(r, 25));
  await call('http_request', { request: { id: 2, method: 'GET', url: `${origin}/v1/slow`, headers: [], body: { kind: 'none' } } });
  await call('http_read', { id: 2 });
  window.__read = call('http_read', { id: 2 });
  window.__upload = call('http_request', {
    request: { id: 3, method: 'POST', url: `${origin}/v1/upload`, headers: [], body: { kind: 'stream', length: null } },
  });
  await ipc.invoke('http_write', new Uint8Array(1 << 16), { 'content-type': 'application/octet-stream', 'x-id': '3' });
  return window.__events.length;
}

const newPage = (driven) =>
  waitFor(() => driven.run(() => document.readyState === 'complete' && !!window.__VELMOR_IPC__ && !window.__events).catch(() => false), {
    timeout: 30000,
    what: 'the reloaded page',
  });

const activate = async (driven) => {
  const [id] = await waitFor(() => driven.session.visibleWindows().then((w) => w.length === 1 && w), { what: 'the window' });
  await driven.session.x('xdotool', ['windowactivate', '--sync', id]);
};

describe('a page load ends what the old page started', () => {
  let origin;
  let driven;
  before(async () => {
    origin = await startOrigin();
    driven = await startDriven({ timeout: 60000 });
  });
  after(async () => {
    await driven?.stop();
    await origin?.close();
  });

  test('by script and by Ctrl+R: the server hears 1001, the read is gone, nothing stays open', async () => {
    let connections;
    for (let round = 0; round < 20; round++) {
      assert.equal(await driven.run(startWork, ORIGIN), 1, 'the socket opened');
      if (round === 0) connections = origin.connections();
      else assert.equal(origin.connections(), connections, `open connections after ${round} reloads`);
      // The old pages' bodies were given up: libcurl resets an abandoned HTTP/2 stream when it
      // next writes on that connection, which this page's requests do.
      await waitFor(() => origin.seen.slow >= round, { timeout: 5000, what: `${round} bodies given up` });
      const closes = origin.seen.closes.length;
      // The five seconds count from the reload, not from finding and raising the window, which
      // takes the test seconds of its own on a loaded machine.
      if (round % 2 === 1) await activate(driven);
      const began = Date.now();
      if (round % 2 === 0) {
        await driven.run(() => void setTimeout(() => location.reload(), 0));
      } else {
        await driven.session.x('xdotool', ['key', '--clearmodifiers', 'ctrl+r']);
      }
      await waitFor(() => origin.seen.closes.length > closes, { timeout: 5000, what: `the socket's Close (round ${round})` });
      assert.ok(Date.now() - began < 5000);
      assert.equal(origin.seen.closes.at(-1), 1001);
      await newPage(driven);
      // The old exchange is gone from the registry: the new page's read of its id is refused.
      const read = await driven.run(() =>
        window.__VELMOR_IPC__.invoke('http_read', JSON.stringify({ id: 2 }), { 'content-type': 'application/json' }).then(() => 'answered', String),
      );
      assert.equal(read, 'aborted');
    }
  });
});

describe('quitting with work in flight', () => {
  let origin;
  let session;
  let dir;
  before(async () => {
    origin = await startOrigin();
    session = await Session.start();
    dir = mkdtempSync(join(tmpdir(), 'velmor-quit-'));
  });
  after(async () => {
    await session?.stop();
    await origin?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('Ctrl+Q ends the program with status 0, ten times in a row', async () => {
    for (let round = 0; round < 10; round++) {
      // WebKitWebDriver starts the program; a wrapper keeps its exit status.
      const status = join(dir, `status-${round}`);
      const wrapper = join(dir, `velmor-${round}`);
      writeFileSync(wrapper, `#!/bin/sh\n"${PROGRAM}" "$@"\necho $? > "${status}"\n`);
      chmodSync(wrapper, 0o755);
      const known = new Set(sanitizerReports().map((r) => r.path));
      const driven = await startDriven({ session, binary: wrapper, timeout: 60000 });
      try {
        assert.equal(await driven.run(startWork, ORIGIN), 1);
        const closes = origin.seen.closes.length;
        await activate(driven);
        await driven.session.x('xdotool', ['key', '--clearmodifiers', 'ctrl+q']);
        await waitFor(() => {
          try {
            return readFileSync(status, 'utf8').trim() !== '';
          } catch {
            return false;
          }
        }, { timeout: 20000, what: 'the program to end' });
        // A sanitized program (scripts/sanitize.sh) writes what it found to its log and ends with
        // another status.
        const reports = sanitizerReports().filter((r) => !known.has(r.path));
        assert.deepEqual(reports.map((r) => r.path), [], `round ${round}:\n${reports.map((r) => r.text).join('\n')}`);
        assert.equal(readFileSync(status, 'utf8').trim(), '0', `round ${round}:\n${driven.output()}`);
        // The Close left before the program ended, but this process may not have read it yet.
        await waitFor(() => origin.seen.closes.length > closes, { timeout: 5000, what: `the socket's Close (round ${round})` });
        assert.equal(origin.seen.closes.length, closes + 1);
        assert.equal(origin.seen.closes.at(-1), 1001, 'the socket said that the page went away');
      } finally {
        await driven.stop();
      }
    }
  });
});

// Every granted command and the channel-data command, given bodies no page should send.
const GRANTED = [
  'clipboard_read', 'clipboard_write', 'desktop_state', 'http_abort', 'http_open', 'http_read', 'http_request',
  'http_write', 'notify_dismiss', 'notify_permission', 'notify_request', 'notify_settings', 'notify_show',
  'open_external', 'save_begin', 'save_finish', 'save_write', 'secure_get', 'secure_remove', 'secure_set',
  'set_autostart', 'set_badge', 'set_do_not_disturb', 'set_language', 'set_unsaved', 'socket_close', 'socket_open',
  'socket_send', 'take_links', 'take_opened', 'update_check', 'update_install', 'zoom',
  'plugin:event|listen', 'plugin:event|unlisten', 'plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize',
];

describe('hostile call bodies', () => {
  let driven;
  before(async () => {
    driven = await startDriven({ timeout: 60000 });
  });
  after(() => driven?.stop());

  test('deep nesting, wrong types and raw bytes are answered, and the program still answers', async () => {
    assert.equal(GRANTED.length, 37);
    const results = await driven.run(async (commands) => {
      const deep = `{"id":${'['.repeat(500000)}${']'.repeat(500000)},"note":${'['.repeat(500000)}${']'.repeat(500000)}}`;
      const wrong = JSON.stringify({
        id: 'x', url: 5, text: 7, key: [], value: {}, on: 'yes', count: '3', language: 1, step: 1.5, request: [],
        note: [[[]]], event: 2, handler: -1, eventId: 'e', code: 'c', reason: 1, protocols: 'p', events: 1,
        name: false, keep: 0, progress: null,
      });
      const bodies = {
        deep: [deep, 'application/json'],
        wrong: [wrong, 'application/json'],
        raw: [new Uint8Array([123, 125, 0, 255]), 'application/octet-stream'],
      };
      const out = [];
      for (const command of [...commands, 'plugin:channel|data']) {
        for (const [kind, [body, type]] of Object.entries(bodies)) {
          if (command === 'plugin:window|start_dragging' && kind !== 'deep') continue;
          const answer = await Promise.race([
            window.__VELMOR_IPC__.invoke(command, body, { 'content-type': type, 'x-id': 'x' }).then(
              () => 'answered',
              (e) => `refused: ${String(e).slice(0, 200)}`,
            ),
            new Promise((r) => setTimeout(() => r('no answer'), 10000)),
          ]);
          out.push({ command, kind, answer });
        }
      }
      return out;
    }, GRANTED);
    for (const { command, kind, answer } of results) {
      assert.notEqual(answer, 'no answer', `${command} with a ${kind} body`);
      if (kind === 'deep') assert.match(answer, /nested more than 128 levels deep/, command);
      assert.doesNotMatch(answer, /\[\[\[/, `${command} does not repeat the page's value`);
    }
    const state = await driven.run(() =>
      window.__VELMOR_IPC__.invoke('desktop_state', '{}', { 'content-type': 'application/json' }),
    );
    assert.equal(state.version, '0.1.0');
  });
});

// A process that dies under a command must show as such in the test's failure: WebKitWebDriver
// answers a command that the program's end cut short with an "unknown error" and no text.
describe('a process of the program dies under a command', () => {
  // Kills the driven program's processes `name` while a script waits in the page; the command's
  // error, once the program's output shows `logged`.
  const cutShort = async (name, signal, logged = /$/) => {
    const driven = await startDriven({ timeout: 60000 });
    try {
      const waiting = driven.run(() => new Promise((r) => setTimeout(r, 5000))).then(() => null, (e) => e);
      await new Promise((r) => setTimeout(r, 500));
      // WebKit may keep a spare web process beside the page's.
      for (const victim of driven.processes().filter((p) => p.name === name)) process.kill(victim.pid, signal);
      const error = await waiting;
      assert.ok(error, 'the command failed');
      await waitFor(() => logged.test(driven.output()), { what: `${logged} in the program's output` });
      return error;
    } finally {
      await driven.stop();
    }
  };

  test('the program: the error names the command and the processes left, the program not among them', async () => {
    const error = await cutShort('velmor', 'SIGKILL');
    assert.match(error.message, /^WebDriver executeAsyncScript \(const done.*\n--- processes left: .*\n--- program output ---/s);
    // A killed program still being torn down, or not yet reaped by the driver, is listed as exited.
    assert.doesNotMatch(error.message.split('--- program output ---')[0], /velmor \d+(?!\d| \(exited\))/);
  });

  test('its web process: the program logs the crash', async () => {
    const error = await cutShort('WebKitWebProces', 'SIGKILL', /the page's web process ended: it crashed/);
    assert.match(error.message, /^WebDriver executeAsyncScript /);
  });

  test('its web process: the page is loaded again, but not twice within a minute', async () => {
    // WebKitWebDriver ends its session with the page's process: the page's start is read from
    // the console, which the program writes out.
    const driven = await startDriven({ timeout: 60000 });
    try {
      const starts = () => driven.output().match(/\[core\] страница запущена/g)?.length ?? 0;
      const crash = () => {
        for (const victim of driven.processes().filter((p) => p.name === 'WebKitWebProces' && !p.exited)) process.kill(victim.pid, 'SIGKILL');
      };
      await waitFor(() => starts() === 1, { what: 'the page\'s start in the output' });
      crash();
      await waitFor(() => /it crashed; loading the page again/.test(driven.output()), { what: 'the reload to be logged' });
      await waitFor(() => starts() === 2, { timeout: 30000, what: 'the page to start again' });
      crash();
      await waitFor(() => /it crashed; it ended again within a minute, so the page stays blank/.test(driven.output()), { what: 'the second crash' });
      await sleep(2000);
      assert.equal(starts(), 2);
    } finally {
      await driven.stop();
    }
  });
});
