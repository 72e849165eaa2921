// System notifications from the real page: posted to a notification service on the session bus,
// a click on one shows the window and opens its page, the tray's Do Not Disturb silences them;
// without a service the page's notifications go to notify-send.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, sleep, waitFor } from './lib/session.mjs';
import { NotificationServer } from './lib/notification_server.mjs';
import { TrayHost } from './lib/tray_host.mjs';
import { startDriven } from './lib/webdriver.mjs';

function writeSettings(session, value) {
  mkdirSync(session.dataDir, { recursive: true });
  writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify(value));
}

// Starts the program in the session with the page's IPC library loaded as window.__ipc.
async function drive(session, env = {}) {
  const driven = await startDriven({ session, env });
  await driven.loadModule('src/core/ipc.ts', '__ipc');
  await driven.run(async () => {
    window.__desktopEvents = [];
    await window.__ipc.listen('desktop', (e) => window.__desktopEvents.push(e.payload.kind));
  });
  return driven;
}

const invoke = (driven, command, args = {}) => driven.run((c, a) => window.__ipc.invoke(c, a), command, args);

describe('notifications through the session bus service', () => {
  let session;
  let server;
  let host;
  let driven;

  before(async () => {
    session = await Session.start();
    writeSettings(session, { language: 'en', tray_explained: true });
    server = await NotificationServer.start(session, { caps: ['body', 'body-markup', 'actions'] });
    host = await TrayHost.start(session);
    driven = await drive(session);
    await waitFor(() => driven.run(() => !!window.__VELMOR_ROUTER__), { what: 'the router hooks' });
  });
  after(async () => {
    await driven?.stop();
    await session?.stop();
  });

  const hide = async () => {
    const [id] = await waitFor(() => session.visibleWindows().then((w) => w.length === 1 && w), { what: 'the window' });
    await session.x('xdotool', ['windowactivate', '--sync', id]);
    await session.x('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
    await waitFor(() => session.visibleWindows().then((w) => w.length === 0), { what: 'the window to hide' });
    await driven.run(() => void (window.__desktopEvents.length = 0));
  };

  test('a note is posted as the service records it, and a click opens its page in the shown window', async () => {
    const note = { id: 'm1', title: 'Новое сообщение', body: '<b>Hi</b> & co', path: '/projects/5/inbox' };
    assert.equal(await invoke(driven, 'notify_show', { note }), true);
    const notify = server.calls().find((c) => c.method === 'Notify');
    assert.deepEqual(notify.args, [
      'Velmor',
      0,
      '',
      'Новое сообщение',
      '&lt;b&gt;Hi&lt;/b&gt; &amp; co',
      ['default', 'Open'],
      { 'desktop-entry': 'app.velmor.desktop', 'sound-name': 'message-new-instant' },
      -1,
    ]);

    await hide();
    // The page's own handling of opened pages navigates; holding every move shows where to.
    await driven.run(() => window.__VELMOR_ROUTER__.block());
    await server.emit('ActivationToken', 1, 'e2e-token');
    await server.emit('ActionInvoked', 1, 'default');
    await waitFor(() => session.visibleWindows().then((w) => w.length === 1), { what: 'the window to show' });
    await waitFor(() => driven.run(() => window.__VELMOR_ROUTER__.held()), { what: 'the page to open the path' });
    assert.equal(await driven.run(() => window.__VELMOR_ROUTER__.held()), '/projects/5/inbox');
    assert.deepEqual(await driven.run(() => window.__desktopEvents.filter((k) => k === 'opened')), ['opened']);
    await driven.run(() => {
      window.__VELMOR_ROUTER__.reset();
      window.__VELMOR_ROUTER__.unblock();
    });
  });

  test("a click on another program's notification changes nothing", async () => {
    await hide();
    await server.emit('ActionInvoked', 4242, 'default');
    await server.emit('ActionInvoked', 1, 'other-action');
    await sleep(1000);
    assert.deepEqual(await session.visibleWindows(), []);
    assert.deepEqual(await invoke(driven, 'take_opened'), []);
    assert.deepEqual(await driven.run(() => window.__desktopEvents), []);
  });

  test('dismiss closes the notification by its number', async () => {
    assert.equal(await invoke(driven, 'notify_show', { note: { id: 'm2', title: 'T' } }), true);
    assert.equal(await invoke(driven, 'notify_dismiss', { id: 'm2' }), null);
    // The second Notify answered 2; the close is not answered, so it is waited for.
    await waitFor(() => server.calls().some((c) => c.method === 'CloseNotification'), { what: 'the close' });
    assert.deepEqual(server.calls().filter((c) => c.method === 'CloseNotification'), [{ method: 'CloseNotification', args: [2] }]);
  });

  test('Do Not Disturb in the tray: show answers false and nothing is posted', async () => {
    await host.item();
    await host.click('Do Not Disturb');
    await waitFor(async () => (await host.entries()).includes('[x] Do Not Disturb'), { what: 'the tray mark' });
    const before = server.calls().length;
    assert.equal(await invoke(driven, 'notify_show', { note: { id: 'm3', title: 'T', body: 'B' } }), false);
    await sleep(300);
    assert.equal(server.calls().length, before);
  });
});

describe('notifications without a service on the bus', () => {
  let session;
  let driven;
  let log;

  before(async () => {
    session = await Session.start();
    writeSettings(session, { language: 'en', tray_explained: true });
    const bin = join(session.dir, 'bin');
    mkdirSync(bin);
    log = join(session.dir, 'notify-send.log');
    writeFileSync(join(bin, 'notify-send'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
    chmodSync(join(bin, 'notify-send'), 0o755);
    driven = await drive(session, { PATH: `${bin}:${process.env.PATH}` });
  });
  after(async () => {
    await driven?.stop();
    await session?.stop();
  });

  // The program: the child of WebKitWebDriver named velmor.
  const program = () => {
    const stat = (pid) => {
      try {
        const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const [state, ppid] = text.slice(text.lastIndexOf(')') + 2).split(' ');
        return { pid: Number(pid), comm: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), state, ppid: Number(ppid) };
      } catch {
        return null;
      }
    };
    const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(stat).filter(Boolean);
    const drivers = new Set(session.children.map((c) => c.pid));
    return { self: all.find((p) => p.comm === 'velmor' && drivers.has(p.ppid)), all };
  };

  test('permission is granted, and a hundred notifications start notify-send and leave no zombie', async () => {
    assert.equal(await invoke(driven, 'notify_permission'), 'granted');
    assert.equal(await invoke(driven, 'notify_request'), 'granted');
    for (let i = 0; i < 100; i++) {
      assert.equal(await invoke(driven, 'notify_show', { note: { id: `n${i}`, title: `Title ${i}`, body: 'B' } }), true);
    }
    await waitFor(() => {
      try {
        return readFileSync(log, 'utf8').split('\n').filter(Boolean).length === 100;
      } catch {
        return false;
      }
    }, { what: 'a hundred notify-send starts' });
    assert.equal(
      readFileSync(log, 'utf8').split('\n')[0],
      '--app-name=Velmor --hint=string:sound-name:message-new-instant -- Title 0 B',
    );
    const { self, all } = program();
    assert.ok(self, 'the program is found');
    assert.deepEqual(all.filter((p) => p.ppid === self.pid && p.state === 'Z'), []);
  });
});
