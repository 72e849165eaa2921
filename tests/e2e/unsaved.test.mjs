// The unsaved-changes guard in the real program: quit from the tray, the keys and the session's
// end, and reload, ask while the page holds unsaved work, and act only on "Don’t Save".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PROGRAM, Session, sleep, waitFor, withSession } from './lib/session.mjs';
import { SessionManager } from './lib/session_manager.mjs';
import { TrayHost } from './lib/tray_host.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

const key = (s, ...keys) => s.x('xdotool', ['key', '--clearmodifiers', ...keys]);

function writeSettings(s, value) {
  mkdirSync(s.dataDir, { recursive: true });
  writeFileSync(join(s.dataDir, 'settings.json'), JSON.stringify(value));
}

// The visible windows titled `title`; names are compared here, as xdotool's pattern may miss
// non-ASCII titles.
async function titled(s, title) {
  const found = [];
  for (const id of await s.search(['--onlyvisible', '--name', '.'])) {
    const name = await s.x('xdotool', ['getwindowname', id]).catch(() => '');
    if (name.trim() === title) found.push(id);
  }
  return found;
}

async function activate(s, title) {
  const [id] = await waitFor(() => titled(s, title).then((w) => w.length === 1 && w), {
    what: `the window "${title}"`,
  });
  await s.x('xdotool', ['windowactivate', '--sync', id]);
}

// The guard's dialog: Stay is the first button and has the focus; Tab moves to "Don’t Save".
const stay = (s) => key(s, 'Escape');
const discard = (s) => key(s, 'Tab', 'Return');

// The program started by WebKitWebDriver, through a wrapper that keeps its exit status.
async function driveWithStatus(s, args, env = {}) {
  const status = join(s.dir, 'status');
  const wrapper = join(s.dir, 'velmor-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\n"${PROGRAM}" "$@"\necho $? > "${status}"\n`);
  chmodSync(wrapper, 0o755);
  const driven = await startDriven({ session: s, binary: wrapper, args, env, timeout: 60000 });
  const exitStatus = () => {
    try {
      return readFileSync(status, 'utf8').trim() || null;
    } catch {
      return null;
    }
  };
  await waitFor(() => driven.run(() => !!window.__VELMOR_ROUTER__), { what: 'the router hooks' });
  return { driven, exitStatus };
}

// Every move blocked: the page holds unsaved work and tells the program so.
const holdWork = (driven) => driven.run(() => window.__VELMOR_ROUTER__.block());

test('tray Quit with nothing unsaved ends at once, the window never shown', () =>
  withSession(async (s) => {
    const host = await TrayHost.start(s);
    const app = s.launch(['--hidden']);
    await host.item();
    let mapped = false;
    const watching = (async () => {
      while (app.exitCode === null && app.signalCode === null) {
        if ((await s.visibleWindows()).length) mapped = true;
        await sleep(50);
      }
    })();
    await host.click('Quit Velmor');
    assert.equal((await app.exited).code, 0);
    await watching;
    assert.equal(mapped, false);
  }));

test('unsaved work: the session manager, tray Quit and Ctrl+Q ask once; Stay keeps it; Don’t Save ends with 0', () =>
  withDevOrigin(async () => {
    const s = await Session.start();
    let driven;
    try {
      const manager = await SessionManager.start(s);
      const host = await TrayHost.start(s);
      const started = await driveWithStatus(s, ['--hidden']);
      driven = started.driven;
      const TITLE = 'You have unsaved changes';
      const dialogs = () => s.visibleWindows(`^${TITLE}$`);
      const asked = () => waitFor(() => dialogs().then((w) => w.length === 1), { what: 'the dialog' });
      const inhibits = async () => (await manager.calls()).filter((c) => c.call === 'Inhibit' || c.call === 'Uninhibit');

      // The log-out is held exactly while the page holds unsaved work.
      await host.item();
      assert.deepEqual(await inhibits(), []);
      await holdWork(driven);
      await waitFor(async () => (await inhibits()).length === 1, { what: 'the inhibitor' });
      const app = (await manager.calls()).find((c) => c.call === 'RegisterClient').app;
      assert.deepEqual(await inhibits(), [{ call: 'Inhibit', app, reason: TITLE, flags: 1 }]);

      // The session manager asks whether the session may end: the guard asks the user.
      await manager.queryEnd();
      await asked();
      await activate(s, TITLE);
      await stay(s);
      await waitFor(() => dialogs().then((w) => w.length === 0), { what: 'Stay to close the dialog' });

      // Tray Quit shows the window and asks; Ctrl+Q meanwhile opens no second dialog.
      await host.click('Quit Velmor');
      await asked();
      assert.equal((await s.visibleWindows()).length, 1, 'the main window is shown');
      await activate(s, 'Velmor');
      await key(s, 'ctrl+q');
      await sleep(700);
      assert.equal((await dialogs()).length, 1);
      await activate(s, TITLE);
      await stay(s);
      await waitFor(() => dialogs().then((w) => w.length === 0), { what: 'Stay to close the dialog' });
      await sleep(500);
      assert.equal(started.exitStatus(), null, 'the program keeps running');
      assert.equal(await driven.run(() => window.__VELMOR_ROUTER__ !== undefined), true);

      await host.click('Quit Velmor');
      await asked();
      await activate(s, TITLE);
      await discard(s);
      await waitFor(() => started.exitStatus() !== null, { timeout: 20000, what: 'the program to end' });
      assert.equal(started.exitStatus(), '0');
      assert.deepEqual((await inhibits()).map((c) => c.call), ['Inhibit', 'Uninhibit']);
      assert.ok((await manager.calls()).some((c) => c.call === 'EndSessionResponse'), 'GTK answered the query');
    } finally {
      await driven?.stop();
      await s.stop();
    }
  }));

test('Ctrl+R with unsaved work asks first and reloads only on Don’t Save, and the new page holds nothing', () =>
  withDevOrigin(async () => {
    const s = await Session.start();
    let driven;
    try {
      // The page hands the program the system's language while it has none stored: both Russian.
      writeSettings(s, { language: 'ru', tray_explained: true });
      const started = await driveWithStatus(s, [], { LANGUAGE: 'ru' });
      driven = started.driven;
      const TITLE = 'Есть несохранённые изменения';
      const dialogs = () => titled(s, TITLE);
      const marked = () => driven.run(() => window.__marked === true).catch(() => false);
      const reload = async () => {
        await activate(s, 'Velmor');
        await key(s, 'ctrl+r');
      };
      await driven.run(() => {
        window.__marked = true;
      });
      await holdWork(driven);

      await reload();
      await waitFor(() => dialogs().then((w) => w.length === 1), { what: 'the dialog' });
      await activate(s, TITLE);
      await stay(s);
      await waitFor(() => dialogs().then((w) => w.length === 0), { what: 'Stay to close the dialog' });
      await sleep(500);
      assert.equal(await marked(), true, 'Stay keeps the page');

      await reload();
      await waitFor(() => dialogs().then((w) => w.length === 1), { what: 'the dialog' });
      await activate(s, TITLE);
      await discard(s);
      await waitFor(async () => !(await marked()), { what: 'the page to reload' });
      await waitFor(() => driven.run(() => document.readyState === 'complete' && !!window.__VELMOR_ROUTER__), {
        what: 'the new page',
      });

      // The new page holds nothing: Ctrl+R reloads at once, without asking.
      await driven.run(() => {
        window.__marked = true;
      });
      await reload();
      await waitFor(async () => !(await marked()), { what: 'the page to reload' });
      assert.deepEqual(await dialogs(), []);
      assert.equal(started.exitStatus(), null);
    } finally {
      await driven?.stop();
      await s.stop();
    }
  }));
