// Debian's Chromium driven by the page's playwright-core, with the switches this closed machine needs
// (no background connections, no component updates).
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { ROOT } from './session.mjs';
import { startStandin } from './standin.mjs';
import { WEB_DIST } from './webdriver.mjs';

const { chromium } = createRequire(join(ROOT, 'web', 'package.json'))('playwright-core');

export function launchChromium({ args = [] } = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...args],
  });
}

export const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };

/**
 * A new page of `browser` with the demo member signed in through the sign-in screen of `origin`, in
 * `locale`; `init` runs before every document. The test's network namespace has only loopback, which
 * Chromium takes for offline: the page is told it is online.
 */
export async function demoPage(browser, origin, { locale = 'en', width = 1400, height = 900, timezoneId, init } = {}) {
  const context = await browser.newContext({
    viewport: { width, height }, locale: locale === 'ru' ? 'ru-RU' : 'en-US', ...(timezoneId ? { timezoneId } : {}),
  });
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('pageerror', error.stack ?? error.message));
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true }));
  if (init) await page.addInitScript(init);
  await page.goto(`${origin}/login`);
  await page.evaluate((value) => localStorage.setItem('velmor.locale', value), locale);
  await page.reload();
  await page.locator('input[type="email"]').fill(DEMO.email);
  await page.locator('input[type="password"]').fill(DEMO.password);
  await page.locator('form button[type="submit"]').click();
  // Signed in once the page leaves the sign-in screen: "/" may already have moved on to the start page.
  await page.waitForURL((url) => url.pathname !== '/login');
  return page;
}

/** A screenshot of `page` as `<folder>/<name>.png`, taken once its fonts are ready. */
export async function shotInto(folder, page, name) {
  await page.evaluate(() => document.fonts.ready);
  // An overlay still sliding in would be caught half drawn.
  await page.screenshot({ path: join(folder, `${name}.png`), animations: 'disabled' });
}

/**
 * Runs `body` on `page`; a failure leaves `<folder>/failed-<name>.png` beside the
 * other screenshots. The page's context is closed either way.
 */
export async function runScene(folder, name, page, body) {
  try {
    await body(page);
  } catch (error) {
    await page.screenshot({ path: join(folder, `failed-${name}.png`) }).catch(() => {});
    throw error;
  } finally {
    await page.context().close();
  }
}

/**
 * For one test file: a private stand-in serving the built page and a Chromium, both started before
 * the file's tests and closed after them; `shots` (by default `build/artifacts/`) exists for the
 * screenshots.
 */
export function builtPageSuite(shots = join(ROOT, 'build', 'artifacts')) {
  const suite = { standin: null, browser: null };
  before(async () => {
    mkdirSync(shots, { recursive: true });
    suite.standin = await startStandin({ web: WEB_DIST });
    suite.browser = await launchChromium();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.standin?.close();
  });
  return suite;
}
