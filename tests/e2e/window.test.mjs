import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, waitFor, withSession } from './lib/session.mjs';
import { TrayHost } from './lib/tray_host.mjs';

function settings(s) {
  try {
    return JSON.parse(readFileSync(join(s.dataDir, 'settings.json'), 'utf8'));
  } catch {
    return {};
  }
}

function writeSettings(s, value) {
  mkdirSync(s.dataDir, { recursive: true });
  writeFileSync(join(s.dataDir, 'settings.json'), JSON.stringify(value));
}

async function shownWindow(s) {
  const [id] = await waitFor(() => s.visibleWindows().then((w) => w.length === 1 && w), { what: 'the window' });
  await s.x('xdotool', ['windowactivate', '--sync', id]);
  return id;
}

const key = (s, ...keys) => s.x('xdotool', ['key', '--clearmodifiers', ...keys]);

// The first key through XTEST moves the core keyboard onto XTEST's device, and every client hears
// that the keyboard map changed; the window manager then drops its key grabs and takes them again,
// and an Alt+F4 sent meanwhile was lost. A session makes that move before the window manager runs.
// xev without XKB reports the change as a core MappingNotify.
test('the keys a test sends leave the keyboard map as it is', () =>
  withSession(async (s) => {
    const xev = s.spawn('xev', ['-root', '-event', 'property'], { env: { XKB_DISABLE: '1' } });
    await waitFor(async () => {
      await s.x('xprop', ['-root', '-f', '_VELMOR_PROBE', '8s', '-set', '_VELMOR_PROBE', 'x']);
      return xev.output.includes('PropertyNotify');
    }, { what: 'xev to listen' });
    await key(s, 'alt');
    // Anything sent after the key is heard after the key's own notices.
    await s.x('xprop', ['-root', '-f', '_VELMOR_AFTER', '8s', '-set', '_VELMOR_AFTER', 'x']);
    await waitFor(() => xev.output.includes('_VELMOR_AFTER'), { what: 'the probe after the key' });
    assert.doesNotMatch(xev.output, /MappingNotify/);
  }));

test('the first close explains and hides once the dialog is dismissed; later closes hide at once', () =>
  withSession(async (s) => {
    writeSettings(s, { language: 'en' });
    const app = s.launch();
    await shownWindow(s);
    await key(s, 'alt+F4');
    const [dialog] = await waitFor(() => s.visibleWindows('^Velmor stays connected$').then((w) => w.length && w), {
      what: 'the explanation dialog',
      explain: async () => `close taken: ${settings(s).tray_explained === true}\n${await s.describe()}`,
    });
    assert.equal(settings(s).tray_explained, true, 'recorded when the dialog opens');
    await sleep(500);
    assert.equal((await s.visibleWindows()).length, 1, 'the window stays while the dialog is open');

    await s.x('xdotool', ['windowactivate', '--sync', dialog]);
    await key(s, 'Return');
    await waitFor(() => s.visibleWindows().then((w) => w.length === 0), { what: 'the window to hide' });
    assert.deepEqual(await s.visibleWindows('^Velmor stays connected$'), []);

    // Shown again by a second launch; this close hides at once, without a dialog.
    assert.equal((await s.launch().exited).code, 0);
    await shownWindow(s);
    await key(s, 'alt+F4');
    await waitFor(() => s.visibleWindows().then((w) => w.length === 0), { what: 'the window to hide', explain: () => s.describe() });
    assert.deepEqual(await s.visibleWindows('stays connected'), []);
    assert.equal(app.exitCode, null, 'the program keeps running');
  }));

test('the tray menu over dbusmenu in both languages: "quiet" flips the switch once, Open shows, Quit ends', () =>
  withSession(async (s) => {
    const host = await TrayHost.start(s);
    writeSettings(s, { language: 'ru' });
    // The page tells the program its language, found from the system's while the page has no
    // choice stored: let the two agree.
    let app = s.launch(['--hidden'], { env: { LANGUAGE: 'ru' } });
    const item = await host.item();
    assert.equal(item.Title, 'Velmor');
    assert.equal(item.Status, 'Active');
    assert.ok(existsSync(join(item.IconThemePath, `${item.IconName}.png`)), 'the icon file exists');
    assert.deepEqual(await host.entries(), ['Открыть', '-', '[ ] Не беспокоить', '-', 'Выйти из Velmor']);

    await host.click('Не беспокоить');
    await waitFor(() => settings(s).do_not_disturb === true, { what: 'the switch to be stored' });
    await sleep(500);
    assert.equal(settings(s).do_not_disturb, true, 'flipped once, not back');
    assert.deepEqual(await host.entries(), ['Открыть', '-', '[x] Не беспокоить', '-', 'Выйти из Velmor']);

    assert.deepEqual(await s.visibleWindows(), []);
    await host.click('Открыть');
    await waitFor(() => s.visibleWindows().then((w) => w.length === 1), { what: 'Open to show the window' });
    await host.click('Выйти из Velmor');
    assert.equal((await app.exited).code, 0);

    // English, with the stored switch on the mark.
    writeSettings(s, { ...settings(s), language: 'en' });
    app = s.launch(['--hidden']);
    const english = ['Open', '-', '[x] Do Not Disturb', '-', 'Quit Velmor'];
    await waitFor(async () => JSON.stringify(await host.entries().catch(() => [])) === JSON.stringify(english), {
      what: 'the English tray menu',
    });
    await host.click('Do Not Disturb');
    await waitFor(() => settings(s).do_not_disturb === false, { what: 'the switch to be stored' });
    await host.click('Quit Velmor');
    assert.equal((await app.exited).code, 0);
  }));

test('menu accelerators step the zoom and quit; Close Window in the Window menu hides', () =>
  withSession(async (s) => {
    writeSettings(s, { tray_explained: true });
    let app = s.launch();
    await shownWindow(s);
    for (const [keys, zoom] of [
      ['ctrl+equal', 1.1],
      ['ctrl+equal', 1.25],
      ['ctrl+minus', 1.1],
      ['ctrl+0', 1.0],
      ['ctrl+minus', 0.9],
    ]) {
      await key(s, keys);
      await waitFor(() => settings(s).zoom === zoom, { what: `${keys} to store ${zoom}` });
    }
    // F10 opens the bar's first menu; Left wraps to the last one, Window; Up picks its last item.
    for (const k of ['F10', 'Left', 'Up', 'Return']) {
      await key(s, k);
      await sleep(200);
    }
    await waitFor(() => s.visibleWindows().then((w) => w.length === 0), { what: 'Close Window to hide' });
    assert.equal(app.exitCode, null);

    assert.equal((await s.launch().exited).code, 0);
    await shownWindow(s);
    await key(s, 'ctrl+q');
    assert.equal((await app.exited).code, 0);
  }));
