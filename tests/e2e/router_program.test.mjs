// The page's router inside the real program: history moves, reload, a blocked back, and a deep
// link given at launch. Driven through the page's development-only
// router hooks, so the page's own engine is the one under test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, sleep, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

test('history moves, reload and a blocked back in the program', () =>
  withDevOrigin(async () => {
    const session = await Session.start();
    let driven;
    try {
      driven = await startDriven({ session });
      const { run, driver } = driven;
      const where = () => run(() => location.pathname + location.search);
      const shown = () => run(() => window.__VELMOR_ROUTER__?.route() ?? null);
      const showing = (route) => waitFor(async () => (await shown()) === route, { what: `${route} to show` });
      const go = (path) => run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);

      await waitFor(() => run(() => !!window.__VELMOR_ROUTER__), { what: 'the router hooks' });
      // The program opens its entry document; the page calls that "/", and the start page sends a
      // signed-out user on to the sign-in in place.
      await showing('./(auth)/login.tsx');
      assert.equal(await where(), '/login');
      await go('/register');
      await showing('./(auth)/register.tsx');
      await go('/forgot-password');
      await showing('./(auth)/forgot-password.tsx');

      // Back and forward.
      await driver.navigate().back();
      await showing('./(auth)/register.tsx');
      await driver.navigate().forward();
      await showing('./(auth)/forgot-password.tsx');

      // A reload keeps the route, and back still works after it.
      await driver.navigate().refresh();
      await waitFor(() => run(() => document.readyState === 'complete' && !!window.__VELMOR_ROUTER__), { what: 'the reload' });
      await showing('./(auth)/forgot-password.tsx');
      await driver.navigate().back();
      await showing('./(auth)/register.tsx');

      // A blocked back keeps the URL and the screen.
      await run(() => window.__VELMOR_ROUTER__.block());
      await driver.navigate().back();
      await waitFor(() => run(() => window.__VELMOR_ROUTER__.held() !== null), { what: 'the back move to be held' });
      await sleep(500);
      assert.equal(await where(), '/register');
      assert.equal(await shown(), './(auth)/register.tsx');
      // Proceeding carries the held move out.
      assert.equal(await run(() => window.__VELMOR_ROUTER__.held()), '/login');
      await run(() => window.__VELMOR_ROUTER__.proceed());
      await showing('./(auth)/login.tsx');
      assert.equal(await where(), '/login');
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }));

test('a deep link given at launch opens its page', () =>
  withDevOrigin(async () => {
    const driven = await startDriven({ args: ['velmor://projects/p1/contacts'] });
    try {
      // Signed out, the page sends the link on to sign-in with it as next.
      await waitFor(async () => (await driven.run(() => location.pathname + location.search)) === '/login?next=%2Fprojects%2Fp1%2Fcontacts', {
        what: 'the link to open',
      });
    } finally {
      await driven.stop();
    }
  }));
