// The window, the menus and the tray as the real page meets them: real keys pressed on the
// window, the `desktop` event heard through the page's IPC library, the tray's menu read over
// dbusmenu.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, sleep, waitFor } from './lib/session.mjs';
import { TrayHost } from './lib/tray_host.mjs';
import { startDriven } from './lib/webdriver.mjs';

describe('the window and the tray from the page', () => {
  let session;
  let host;
  let driven;

  const settings = () => JSON.parse(readFileSync(join(session.dataDir, 'settings.json'), 'utf8'));
  const key = (...keys) => session.x('xdotool', ['key', '--clearmodifiers', ...keys]);
  // The payloads of the `desktop` events the page has heard, as their values in key order: a
  // payload is exactly {"kind", "value"}, in that order.
  const heard = () => driven.run(() => window.__desktopEvents.map((payload) => Object.values(payload)));
  const forget = () => driven.run(() => void (window.__desktopEvents.length = 0));

  before(async () => {
    session = await Session.start();
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify({ language: 'en' }));
    host = await TrayHost.start(session);
    driven = await startDriven({ session });
    await driven.loadModule('src/core/ipc.ts', '__ipc');
    await driven.run(async () => {
      window.__desktopEvents = [];
      await window.__ipc.listen('desktop', (e) => window.__desktopEvents.push(e.payload));
    });
    const [id] = await session.visibleWindows();
    await session.x('xdotool', ['windowactivate', '--sync', id]);
  });
  after(async () => {
    await driven?.stop();
    await session?.stop();
  });

  test('a real Ctrl+= zooms the page one step and the page hears one "zoom" event', async () => {
    const width = () => driven.run(() => innerWidth);
    const before = await width();
    await forget();
    await key('ctrl+equal');
    await waitFor(async () => (await heard()).length > 0, { what: 'the zoom event' });
    // The window's CSS width shrinks by the zoom factor (to whole pixels).
    await waitFor(async () => Math.abs(before / (await width()) - 1.1) < 0.005, { what: 'the page to zoom' });
    await sleep(300);
    assert.deepEqual(await heard(), [['zoom', 1.1]]);
    assert.equal(settings().zoom, 1.1);
  });

  test('Ctrl+A, Ctrl+C and Ctrl+V reach a text field of the page', async () => {
    await driven.run(() => {
      const input = document.createElement('input');
      input.id = 'probe';
      input.__keys = [];
      input.addEventListener('keydown', (e) => e.ctrlKey && e.key !== 'Control' && input.__keys.push(e.key));
      document.body.append(input);
      input.focus();
    });
    await session.x('xdotool', ['type', '--delay', '20', 'copy me 42']);
    await key('ctrl+a');
    await key('ctrl+c');
    await key('End');
    await key('ctrl+v');
    const probe = () =>
      driven.run(() => {
        const input = document.getElementById('probe');
        return { value: input.value, keys: input.__keys };
      });
    await waitFor(async () => (await probe()).value.length > 10, { what: 'the paste' });
    assert.deepEqual(await probe(), { value: 'copy me 42copy me 42', keys: ['a', 'c', 'v'] });
  });

  test('set_do_not_disturb from the page sets the tray mark once and sends one event', async () => {
    assert.deepEqual(await host.entries(), ['Open', '-', '[ ] Do Not Disturb', '-', 'Quit Velmor']);
    await forget();
    await driven.run(() => window.__ipc.invoke('set_do_not_disturb', { on: true }));
    await waitFor(async () => (await heard()).length > 0, { what: 'the doNotDisturb event' });
    await sleep(500);
    assert.deepEqual(await heard(), [['doNotDisturb', true]]);
    assert.deepEqual(await host.entries(), ['Open', '-', '[x] Do Not Disturb', '-', 'Quit Velmor']);
    assert.equal(settings().do_not_disturb, true);
  });

  test('set_language from the page rebuilds the tray menu in the new language', async () => {
    await driven.run(() => window.__ipc.invoke('set_language', { language: 'ru' }));
    assert.equal(settings().language, 'ru');
    // The check mark still follows the stored switch.
    const russian = ['Открыть', '-', '[x] Не беспокоить', '-', 'Выйти из Velmor'];
    await waitFor(async () => JSON.stringify(await host.entries()) === JSON.stringify(russian), {
      what: 'the Russian tray menu',
    });
  });
});
