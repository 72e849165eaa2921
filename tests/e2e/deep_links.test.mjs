// Links of the program's scheme from outside reach the page: through the desktop entry the
// program registers and a second launch, and as launch arguments. What the page received shows in
// where it went: signed out, it sends a page path on to sign-in with the path as next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

const ENTRY = 'app.velmor.desktop.desktop';

async function drive(args) {
  const session = await Session.start();
  const driven = await startDriven({ session, args }).catch(async (e) => {
    await session.stop();
    throw e;
  });
  const where = () => driven.run(() => location.pathname + location.search);
  let last = null;
  const arrives = (path) =>
    waitFor(async () => (last = await where()) === path, { what: `the page to show ${path}` }).catch((e) => {
      e.message += ` (it shows ${last})`;
      throw e;
    });
  const stop = async () => {
    await driven.stop();
    await session.stop();
  };
  return { session, driven, arrives, stop };
}

test('while the program runs hidden, a notification link and a second launch with a link reach its page', () =>
  withDevOrigin(async () => {
    const { session, driven, arrives, stop } = await drive(['--hidden']);
    try {
      await waitFor(() => driven.run(() => !!window.__VELMOR_ROUTER__), { what: 'the router hooks' });
      // The program made itself the scheme's handler, off its start path.
      await waitFor(async () => (await session.x('gio', ['mime', 'x-scheme-handler/velmor'])).includes(`: ${ENTRY}`), {
        what: 'the scheme handler',
      });
      assert.deepEqual(await session.visibleWindows(), []);

      // Through the desktop's opener, the entry and a second launch: the notification's page path
      // comes to the page as an opened page.
      await session.x('gio', ['open', 'velmor://notification?path=%2Fprojects%2F5%2Finbox']);
      await waitFor(() => session.visibleWindows().then((w) => w.length === 1), { what: 'the window to show' });
      await arrives('/login?next=%2Fprojects%2F5%2Finbox');

      // A second launch with a link: the page opens its route.
      const second = session.launch(['velmor://projects/p1/contacts']);
      assert.equal((await second.exited).code, 0);
      await arrives('/login?next=%2Fprojects%2Fp1%2Fcontacts');
    } finally {
      await stop();
    }
  }));

test('a link at a hidden launch shows the window and reaches the page', () =>
  withDevOrigin(async () => {
    const { session, arrives, stop } = await drive(['--hidden', 'velmor://invite/abc']);
    try {
      await waitFor(() => session.visibleWindows().then((w) => w.length === 1), { what: 'the window to show' });
      await arrives('/invite/abc');
    } finally {
      await stop();
    }
  }));
