// The page's history engine in real Chromium, with the built page served by a private stand-in.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { startStandin } from './lib/standin.mjs';
import { WEB_DIST } from './lib/webdriver.mjs';
import { launchChromium } from './lib/chromium.mjs';


let standin;
let browser;
let page;

const shown = () => page.evaluate(() => window.__VELMOR_ROUTER__?.route() ?? null);
const path = () => page.evaluate(() => location.pathname + location.search);
const router = (fn, arg) => page.evaluate(fn, arg);
const go = (to, opts) => router(([t, o]) => window.__VELMOR_ROUTER__.navigateTo(t, o), [to, opts]);

async function showing(route) {
  await page.waitForFunction((r) => window.__VELMOR_ROUTER__?.route() === r, route);
}

async function open(url) {
  await page.goto(`${standin.httpOrigin}${url}`);
  await page.waitForFunction(() => window.__VELMOR_ROUTER__?.route());
}

before(async () => {
  standin = await startStandin({ web: WEB_DIST });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await standin?.close();
});

beforeEach(async () => {
  await page?.close();
  page = await browser.newPage();
});

describe('the history engine in Chromium', () => {
  test('a navigation to the current path replaces the entry', async () => {
    await open('/login');
    await go('/register');
    await showing('./(auth)/register.tsx');
    const length = await page.evaluate(() => history.length);
    await go('/register');
    await go('/register');
    assert.equal(await page.evaluate(() => history.length), length);
    await page.goBack({ waitUntil: 'commit' });
    await showing('./(auth)/login.tsx');
    assert.equal(await path(), '/login');
  });

  test('of two quick navigations the second wins, though the first one\'s code arrives last', async () => {
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    await page.route(/\/assets\/verify-email-[0-9a-f]+\.js$/, async (route) => {
      await gate;
      await route.continue();
    });
    await open('/login');
    await go('/verify-email');
    await go('/forgot-password');
    await showing('./(auth)/forgot-password.tsx');
    release();
    await page.waitForTimeout(300);
    assert.equal(await shown(), './(auth)/forgot-password.tsx');
    assert.equal(await path(), '/forgot-password');
  });

  test('a blocked back keeps URL and screen; reset stays; proceed moves without asking again', async () => {
    await open('/login');
    await go('/register');
    await showing('./(auth)/register.tsx');
    await router(() => window.__VELMOR_ROUTER__.block());
    await page.goBack({ waitUntil: 'commit' }).catch(() => {});
    await page.waitForFunction(() => window.__VELMOR_ROUTER__.held() === '/login');
    await page.waitForTimeout(300);
    assert.equal(await path(), '/register');
    assert.equal(await shown(), './(auth)/register.tsx');

    await router(() => window.__VELMOR_ROUTER__.reset());
    await page.waitForTimeout(200);
    assert.equal(await path(), '/register');

    await page.goBack({ waitUntil: 'commit' }).catch(() => {});
    await page.waitForFunction(() => window.__VELMOR_ROUTER__.held() === '/login');
    await router(() => window.__VELMOR_ROUTER__.proceed());
    await showing('./(auth)/login.tsx');
    assert.equal(await path(), '/login');
    // Forward again: the entry after it is still there.
    await page.goForward({ waitUntil: 'commit' });
    await showing('./(auth)/register.tsx');
  });

  for (const mode of ['now', 'soon']) {
    test(`proceed ${mode === 'now' ? 'while asked' : "before the engine's undo pop arrives"}: the back move still lands`, async () => {
      await open('/login');
      await go('/register');
      await go('/verify-email');
      await showing('./(auth)/verify-email.tsx');
      await router((m) => window.__VELMOR_ROUTER__.block(m), mode);
      await page.goBack({ waitUntil: 'commit' }).catch(() => {});
      await showing('./(auth)/register.tsx');
      await page.waitForTimeout(500);
      assert.equal(await path(), '/register');
      assert.equal(await shown(), './(auth)/register.tsx');
      // The history is whole on both sides.
      await router(() => window.__VELMOR_ROUTER__.unblock());
      await page.goBack({ waitUntil: 'commit' });
      await showing('./(auth)/login.tsx');
      await page.goForward({ waitUntil: 'commit' });
      await page.goForward({ waitUntil: 'commit' });
      await showing('./(auth)/verify-email.tsx');
    });
  }

  test('a blocked in-page navigation is held; proceed carries it out', async () => {
    await open('/login');
    await router(() => window.__VELMOR_ROUTER__.block());
    await go('/register');
    assert.equal(await router(() => window.__VELMOR_ROUTER__.held()), '/register');
    assert.equal(await path(), '/login');
    await router(() => window.__VELMOR_ROUTER__.proceed());
    await showing('./(auth)/register.tsx');
  });

  test('while a blocker would block, a reload asks with a beforeunload dialog', async () => {
    await open('/register');
    await router(() => window.__VELMOR_ROUTER__.block());
    // Chromium asks only after the user has touched the page.
    await page.mouse.click(5, 5);
    const dialog = new Promise((resolve) => page.once('dialog', resolve));
    const reload = page.reload({ timeout: 3000 }).catch(() => {});
    const asked = await dialog;
    assert.equal(asked.type(), 'beforeunload');
    await asked.dismiss();
    await reload;
    assert.equal(await path(), '/register');
    assert.equal(await page.evaluate(() => typeof window.__VELMOR_ROUTER__), 'object');
  });

  test('navigations asked for before the bridge mounts: only the last runs', async () => {
    // The hooks arrive when the page's modules load, before the first render.
    await page.addInitScript(() => {
      Object.defineProperty(window, '__VELMOR_ROUTER__', {
        configurable: true,
        set(hooks) {
          Object.defineProperty(window, '__VELMOR_ROUTER__', { value: hooks, configurable: true });
          hooks.navigateTo('/register');
          hooks.navigateTo('/verify-email');
        },
      });
    });
    await open('/login');
    await showing('./(auth)/verify-email.tsx');
    assert.equal(await page.evaluate(() => history.state.idx), 1);
    await page.goBack({ waitUntil: 'commit' });
    await showing('./(auth)/login.tsx');
  });

  test('the router\'s own replaceState({id}) keeps the URL and the index', async () => {
    await open('/login');
    await go('/register');
    await showing('./(auth)/register.tsx');
    const state = await page.evaluate(() => {
      history.replaceState({ id: 'r1' }, '', '/elsewhere');
      return { url: location.pathname, state: history.state };
    });
    assert.equal(state.url, '/register');
    assert.equal(state.state.id, 'r1');
    assert.equal(state.state.idx, 1);
    // Other calls go through unchanged.
    assert.equal(await page.evaluate(() => (history.replaceState({ idx: 1 }, '', '/register?x=1'), location.search)), '?x=1');
  });
});
