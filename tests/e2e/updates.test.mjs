// Updates in the real program. The development build offers none. The test variant (the same
// program with a loopback update endpoint on the development origin and the test key) checks,
// downloads with progress, asks about unsaved work, swaps its folder and restarts in place.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import crypto from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { firstLine, ROOT, Session, waitFor } from './lib/session.mjs';
import { holdDevOrigin, DEV_ORIGIN } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';
import { loadBundle } from './lib/page_bundle.mjs';

const run = promisify(execFile);
const BUILT = join(ROOT, 'build', 'src');
const VARIANT = join(BUILT, 'velmor_update_test');
const PROBE = join(import.meta.dirname, 'lib', 'updates_probe.ts');

// Runs `updates.<method>` of the page's facade; a rejection comes back as { error }.
const updates = (driven, method) =>
  driven.run(async (method) => {
    try {
      return { value: await window.__updates.desktop.system.updates[method]() };
    } catch (e) {
      return { error: String(e) };
    }
  }, method);

describe('the development build', () => {
  let driven;
  before(async () => {
    driven = await startDriven({ timeout: 60000 });
    await loadBundle(driven.driver, PROBE, '__updates');
  });
  after(() => driven?.stop());

  test('offers no update and refuses to install', async () => {
    assert.deepEqual(await updates(driven, 'enabled'), { value: false });
    assert.deepEqual(await updates(driven, 'check'), { value: null });
    const installed = await driven.run(async () => {
      try {
        return { value: await window.__updates.desktop.system.updates.install(() => {}) };
      } catch (e) {
        return { error: String(e) };
      }
    });
    assert.deepEqual(installed, { error: 'updates are not configured' });
  });
});

// The process whose program is `path`.
function processOf(path) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) === path) return Number(name);
    } catch {}
  }
  return null;
}

// The web processes that `pid` started.
async function webProcesses(pid) {
  const { stdout } = await run('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)]).catch(() => ({ stdout: '' }));
  return stdout.split('\n').filter((l) => l.includes('WebKitWebProces')).map((l) => Number(l.trim().split(/\s+/)[0]));
}

describe('the test variant', { skip: !existsSync(VARIANT) && 'the test variant is not built' }, () => {
  let dir;
  let folder;
  let server;
  let release;
  let session;
  let driven;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velmor-update-'));
    // The program's folder: the variant as `velmor`, with its web-process extension.
    folder = join(dir, 'app');
    cpSync(VARIANT, join(folder, 'velmor'));
    cpSync(join(BUILT, 'web-extensions'), join(folder, 'web-extensions'), { recursive: true });
    // The update: the same folder's content, packed and signed with the test key.
    const archive = join(dir, 'update.tar.gz');
    await run('tar', ['-C', folder, '-czf', archive, 'velmor', 'web-extensions']);
    const bytes = readFileSync(archive);
    const signature = crypto.sign(null, bytes, readFileSync(join(ROOT, '.dev', 'update-test.key'))).toString('base64');
    writeFileSync(join(dir, 'routes.json'), JSON.stringify({
      '/updates/manifest': {
        json: { version: '0.2.0', notes: 'Test notes', url: `${DEV_ORIGIN}/updates/a.tar.gz`, signature },
      },
      // In pieces, so that the progress has several steps.
      '/updates/a.tar.gz': { file: archive, chunk: 1 << 20, delay: 5 },
    }));
    release = await holdDevOrigin();
    server = spawn(process.execPath, [
      join(ROOT, 'tests', 'peers', 'update_server.mjs'),
      '--cert', join(ROOT, '.dev', 'localhost.pem'), '--key', join(ROOT, '.dev', 'localhost.key'),
      '--routes', join(dir, 'routes.json'), '--port', '47443',
    ], { stdio: ['ignore', 'pipe', 'pipe'] });
    await firstLine(server, 'the update server');
    session = await Session.start();
    driven = await startDriven({ session, binary: join(folder, 'velmor'), timeout: 60000 });
    await loadBundle(driven.driver, PROBE, '__updates');
  });
  after(async () => {
    await driven?.stop();
    await session?.stop();
    server?.kill();
    await release?.();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('offers the test version', async () => {
    assert.deepEqual(await updates(driven, 'enabled'), { value: true });
    assert.deepEqual(await updates(driven, 'check'), { value: { version: '0.2.0', notes: 'Test notes' } });
  });

  test('installs with rising progress and restarts the same process on the new program', async () => {
    const program = join(folder, 'velmor');
    const pid = processOf(program);
    assert.ok(pid, 'the program runs from its folder');
    const before = statSync(program).ino;
    const oldWeb = await webProcesses(pid);

    // With unsaved work the whole download happens, then the guard asks: Stay keeps everything.
    await driven.run(() => {
      window.__fractions = [];
      window.__hold = window.__updates.desktop.window.holdUnsaved();
      window.__installed = window.__updates.desktop.system.updates.install((f) => window.__fractions.push(f));
    });
    const dialog = await waitFor(() => session.search(['--onlyvisible', '--name', 'unsaved changes']).then((w) => w[0]),
      { timeout: 60000, what: 'the unsaved-changes question' });
    // The question is the program's own window; the progress reaches the page by messages that may
    // still be on their way when it shows.
    let fractions = [];
    await waitFor(async () => (fractions = await driven.run(() => window.__fractions)).at(-1) === 1,
      { what: "the whole download's progress", explain: async () => `the page had: ${fractions}` });
    assert.ok(fractions.length > 1, `several progress steps: ${fractions}`);
    assert.deepEqual([...fractions].sort((a, b) => a - b), fractions, 'rising');
    await session.x('xdotool', ['windowactivate', '--sync', dialog]);
    await session.x('xdotool', ['key', '--clearmodifiers', 'Escape']);
    assert.equal(await driven.run(() => window.__installed), false);
    assert.equal(statSync(program).ino, before, 'nothing installed');

    // Nothing unsaved: no question; the folder is swapped and the program starts again in place.
    await driven.run(() => {
      window.__hold();
      void window.__updates.desktop.system.updates.install(() => {});
    });
    const after = await waitFor(() => {
      const now = statSync(program, { throwIfNoEntry: false })?.ino;
      return now && now !== before && now;
    }, { timeout: 60000, what: 'the new program in the folder' });
    await waitFor(() => {
      try {
        return statSync(`/proc/${pid}/exe`).ino === after;
      } catch {
        return false;
      }
    }, { timeout: 30000, what: 'the same process on the new program' });
    // It came up as the primary instance: its window is shown and its page has a web process.
    await waitFor(async () => {
      for (const id of await session.visibleWindows()) {
        const owner = await session.x('xdotool', ['getwindowpid', id]).catch(() => '');
        if (Number(owner) === pid) return true;
      }
      return false;
    }, { timeout: 30000, what: 'the restarted window' });
    await waitFor(async () => (await webProcesses(pid)).some((p) => !oldWeb.includes(p)),
      { timeout: 30000, what: "the restarted page's web process" });
    assert.equal(readlinkSync(`/proc/${pid}/exe`), program);
    assert.deepEqual(readdirSync(dir).sort(), ['app', 'routes.json', 'update.tar.gz']);
  });
});
