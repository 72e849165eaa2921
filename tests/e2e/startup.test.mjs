import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, waitFor, withSession } from './lib/session.mjs';

// The menu bar's height: its first menu, opened by a click, drops down right below it.
async function menuBarHeight(s, id) {
  await s.x('xdotool', ['mousemove', '--window', id, '20', '8', 'click', '1']);
  const popup = await waitFor(
    async () => {
      const ids = (await s.x('xdotool', ['search', '--onlyvisible', '--classname', 'velmor'])).split('\n');
      return ids.find((w) => w && w !== id);
    },
    { what: 'the first menu to open' },
  );
  const top = async (w) => Number((await s.x('xwininfo', ['-id', w])).match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
  const height = (await top(popup)) - (await top(id));
  await s.x('xdotool', ['key', 'Escape']);
  return height;
}

test('started without arguments: one window whose page is 1280x820 and cannot shrink below 960x640', () =>
  withSession(async (s) => {
    const app = s.launch();
    const [id] = await waitFor(() => s.visibleWindows().then((w) => w.length && w), { what: 'the window' });
    assert.equal((await s.visibleWindows()).length, 1);
    const bar = await menuBarHeight(s, id);
    assert.ok(bar > 10 && bar < 60, `a menu bar of ${bar} px`);
    const { width, height } = await s.windowGeometry(id);
    assert.deepEqual({ width, height: height - bar }, { width: 1280, height: 820 });
    const hints = await s.x('xprop', ['-id', id, 'WM_NORMAL_HINTS', 'WM_NAME']);
    assert.match(hints, new RegExp(`program specified minimum size: 960 by ${640 + bar}\\b`));
    assert.match(hints, /WM_NAME\(\w+\) = "Velmor"/);
    app.kill();
  }));

test('--hidden shows no window; a second launch shows it and ends with status 0', () =>
  withSession(async (s) => {
    const first = s.launch(['--hidden']);
    await waitFor(() => s.search(['--name', '^Velmor$']).then((w) => w.length > 0), {
      what: 'the hidden window to exist',
    });
    await sleep(500);
    assert.deepEqual(await s.visibleWindows(), []);
    for (const args of [[], ['--hidden', 'velmor://x/y']]) {
      const second = s.launch(args);
      const { code } = await second.exited;
      assert.equal(code, 0, second.output);
      await waitFor(() => s.visibleWindows().then((w) => w.length === 1), { what: 'the window to show' });
      assert.equal(first.exitCode, null, 'the first instance keeps running');
    }
    first.kill();
  }));

test('a settings file of any content never stops the program from starting', async () => {
  const contents = [
    Buffer.from([0, 255, 254, 1, 2, 3]),
    '['.repeat(100000) + ']'.repeat(100000),
    Buffer.alloc(50 << 20, 'a'),
  ];
  for (const bytes of contents) {
    await withSession(async (s) => {
      mkdirSync(s.dataDir, { recursive: true });
      writeFileSync(join(s.dataDir, 'settings.json'), bytes);
      const app = s.launch();
      await waitFor(() => s.visibleWindows().then((w) => w.length === 1), { what: 'the window' });
      assert.equal(app.exitCode, null);
      app.kill();
    });
  }
});
