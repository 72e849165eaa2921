// The page's router inside the real program: history moves, reload, deep links from a second
// launch, notification paths, and a blocked back. Driven through the page's development-only
// router hooks, so the page's own engine is the one under test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, sleep, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

test('history, reload, links and a blocked back in the program', () =>
  withDevOrigin(async () => {
    const session = await Session.start();
    let driven;
    try {
      driven = await startDriven({ session });
      const { run, driver } = driven;
      const where = () => run(() => location.pathname + location.search);
      const shown = () => run(() => [...document.querySelectorAll('[data-route]')].map((e) => e.dataset.route).at(-1) ?? null);
      const showing = (route) => waitFor(async () => (await shown()) === route, { what: `${route} to show` });
      const go = (path) => run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);
      const launch = async (link) => {
        const second = session.launch([link]);
        assert.equal((await second.exited).code, 0, second.output);
      };

      await waitFor(() => run(() => !!window.__VELMOR_ROUTER__), { what: 'the router hooks' });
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

      // A second launch hands its link over; the signed-out page sends it on to sign-in with it as next.
      await launch('velmor://projects/p1/contacts');
      await waitFor(async () => (await where()) === '/login?next=%2Fprojects%2Fp1%2Fcontacts', { what: 'the link to arrive' });

      // A notification's path opens; one that would leave the page changes nothing.
      await launch('velmor://notification?path=%2Fverify-email');
      await showing('./(auth)/verify-email.tsx');
      await launch('velmor://notification?path=%2F%09%2Fevil.example');
      await sleep(1500);
      assert.equal(await where(), '/verify-email');
      assert.equal(await shown(), './(auth)/verify-email.tsx');

      // A blocked back keeps the URL and the screen.
      await run(() => window.__VELMOR_ROUTER__.block());
      await driver.navigate().back();
      await waitFor(() => run(() => window.__VELMOR_ROUTER__.held() !== null), { what: 'the back move to be held' });
      await sleep(500);
      assert.equal(await where(), '/verify-email');
      assert.equal(await shown(), './(auth)/verify-email.tsx');
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }));
