// Links, downloads, the microphone and saving in the real program: external links reach the
// system's handler, new windows never open, downloads land in Downloads under free names, only
// audio capture is allowed, and a saved file appears whole through the real save dialog.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { Session, waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';
import { installLinkRecorder } from './lib/link_recorder.mjs';
import { loadBundle } from './lib/page_bundle.mjs';
import { ROOT } from './lib/session.mjs';

// The bytes of a saved file: a pattern that a shifted or torn copy cannot match.
const pattern = (size) => {
  const data = Buffer.alloc(size);
  for (let i = 0; i < size; i++) data[i] = (i * 7 + (i >> 9)) & 0xff;
  return data;
};

describe('links, downloads, capture and saving', () => {
  let session;
  let driven;
  let home;
  let recorder;
  before(async () => {
    session = await Session.start();
    home = join(session.dir, 'home');
    mkdirSync(join(home, 'Downloads'), { recursive: true });
    mkdirSync(join(home, 'saved'), { recursive: true });
    writeFileSync(join(session.dir, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    // A default handler that writes down what it was given.
    recorder = installLinkRecorder(session);
    driven = await startDriven({ session, env: { HOME: home } });
    await loadBundle(driven.driver, join(ROOT, 'web', 'src', 'core', 'desktop', 'save.ts'), '__save');
    await driven.loadModule('src/core/ipc.ts', '__ipc');
    await driven.run(async () => {
      window.__events = [];
      await window.__ipc.listen('desktop', (e) => window.__events.push(e.payload));
    });
  });
  after(async () => {
    await driven?.stop();
    await session?.stop();
  });

  const recorded = () => recorder.recorded();
  // Puts a link on top of the page and clicks it as a user does.
  const click = async (id, href, attributes = '') => {
    await driven.run(
      (id, href, attributes) => {
        document.body.insertAdjacentHTML(
          'beforeend',
          `<a id="${id}" href="${href}" ${attributes} style="position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff">${id}</a>`,
        );
      },
      id,
      href,
      attributes,
    );
    await driven.driver.findElement(By.id(id)).click();
    await driven.run((id) => document.getElementById(id).remove(), id);
  };

  test('external links go to the system, internal new windows to the page', async () => {
    const before = await driven.run(() => location.href);
    await click('same', 'https://example.com/same?a=1');
    await waitFor(() => recorded().includes('https://example.com/same?a=1'), { what: 'the same-window link' });
    await click('blank', 'https://example.com/blank', 'target="_blank"');
    await waitFor(() => recorded().includes('https://example.com/blank'), { what: 'the new-window link' });
    assert.equal(await driven.run(() => location.href), before);
    assert.equal((await driven.driver.getAllWindowHandles()).length, 1);

    await click('internal', '/projects/7/inbox?a=1#x', 'target="_blank"');
    await waitFor(() => driven.run(() => window.__events.some((e) => e.kind === 'opened')), { what: 'the page to be told' });
    // The page took the path from the queue and went there (on to sign-in, without a session).
    await waitFor(async () => decodeURIComponent(await driven.run(() => location.href)).includes('/projects/7/inbox?a=1'), {
      what: 'the page to follow the path',
    });
    assert.equal((await driven.driver.getAllWindowHandles()).length, 1);
    assert.ok((await session.visibleWindows()).length >= 1, 'the main window shows');
    assert.deepEqual(recorded(), ['https://example.com/same?a=1', 'https://example.com/blank']);
  });

  test('two downloads of report.pdf land in Downloads under two names', async () => {
    for (let i = 0; i < 2; i++) {
      await driven.run((i) => {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([`report ${i}`], { type: 'application/pdf' }));
        a.download = 'report.pdf';
        document.body.append(a);
        a.click();
        a.remove();
      }, i);
      const name = i === 0 ? 'report.pdf' : 'report (1).pdf';
      const path = join(home, 'Downloads', name);
      await waitFor(() => existsSync(path) && readFileSync(path, 'utf8') === `report ${i}`, { what: name });
    }
    await waitFor(() => readdirSync(join(home, 'Downloads')).length === 2, { what: 'no other files' });
    assert.deepEqual(readdirSync(join(home, 'Downloads')).sort(), ['report (1).pdf', 'report.pdf']);
  });

  // Under WebDriver, WebKit's automation session answers capture requests itself and never asks
  // the program, so the refusals of video are covered by the rule's own tests; what shows here is
  // that capture reaches the page at all (media streams are off in WebKit unless switched on).
  test('the page can capture audio', async () => {
    const outcome = await driven.run(async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const kinds = stream.getTracks().map((t) => t.kind);
      stream.getTracks().forEach((t) => t.stop());
      return kinds;
    });
    assert.deepEqual(outcome, ['audio']);
  });

  // The save dialog, once it shows and has the focus: untitled, it takes the program's name.
  const windows = () => session.search(['--onlyvisible', '--name', '^velmor$']);
  const dialog = async (known) => {
    const id = await waitFor(async () => (await windows()).find((id) => !known.includes(id)), { what: 'the save dialog' });
    await session.x('xdotool', ['windowactivate', '--sync', id]).catch(() => {});
    await waitFor(async () => (await session.x('xdotool', ['getwindowfocus'])).trim() === id, { what: 'the dialog to take the focus' });
  };
  const startSave = (size) =>
    driven.run((size) => {
      const data = new Uint8Array(size);
      for (let i = 0; i < size; i++) data[i] = (i * 7 + (i >> 9)) & 0xff;
      window.__saved = undefined;
      window.__save
        .saveWithDialog({ name: 'export.bin', data: new Blob([data]) })
        .then((v) => (window.__saved = { value: v }), (e) => (window.__saved = { error: String(e) }));
    }, size);
  const saved = () => waitFor(() => driven.run(() => window.__saved ?? null), { timeout: 60000, what: 'the save' });

  test('a save through the dialog writes exactly the bytes; Escape writes nothing', async () => {
    const folder = join(home, 'saved');
    const target = join(folder, 'export.bin');
    const known = await windows();

    await startSave(2_500_000);
    await dialog(known);
    await session.x('xdotool', ['key', 'ctrl+a']);
    await session.x('xdotool', ['type', '--delay', '5', target]);
    await session.x('xdotool', ['key', 'Return']);
    assert.deepEqual(await saved(), { value: true });
    assert.ok(readFileSync(target).equals(pattern(2_500_000)), 'the target holds exactly the bytes sent');
    assert.deepEqual(readdirSync(folder), ['export.bin']);

    await startSave(10);
    await dialog(known);
    await session.x('xdotool', ['key', 'Escape']);
    assert.deepEqual(await saved(), { value: false });
    assert.deepEqual(readdirSync(folder), ['export.bin']);
    assert.ok(readFileSync(target).equals(pattern(2_500_000)));
  });
});
