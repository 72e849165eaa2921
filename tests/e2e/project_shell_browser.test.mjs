// The project shell in Chromium against a private stand-in (page and API on one plain http origin):
// a member photo loads straight from the API origin, and the shell of a member whose only right is
// "project.quality.view" (screenshot in build/artifacts/shell-quality-en.png).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './lib/chromium.mjs';
import { ROOT } from './lib/session.mjs';
import { probeScript } from './lib/session_probe.mjs';
import { startStandin } from './lib/standin.mjs';
import { WEB_DIST } from './lib/webdriver.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
let standin;
let browser;

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  standin = await startStandin({ web: WEB_DIST });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await standin?.close();
});

async function codeFor(userId) {
  const dist = join(ROOT, 'standin', 'dist', 'src');
  const { totp } = await import(pathToFileURL(join(dist, 'totp.js')).href);
  const { TOTP_SECRETS } = await import(pathToFileURL(join(dist, 'state.js')).href);
  return totp(TOTP_SECRETS[userId], Date.now());
}

// Signs in through the page's own modules, then opens the start page afresh.
async function signedIn(credentials, { locale = 'en', userId } = {}) {
  await standin.control('reset', {});
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${standin.httpOrigin}/`);
  await page.evaluate((value) => localStorage.setItem('velmor.locale', value), locale);
  await page.addScriptTag({ content: await probeScript() });
  await page.waitForFunction(() => window.__session?.state?.status === 'anonymous');
  const code = userId ? await codeFor(userId) : null;
  const lifted = await page.evaluate(async ({ credentials: body, code: typed }) => {
    const { api } = window.__session;
    await api.identity.login({ body });
    return typed ? (await api.identity.verify_totp({ body: { code: typed } }, { idempotencyKey: crypto.randomUUID() })).session_token : null;
  }, { credentials, code });
  // The stand-in answers the lifted session in the body only: the browser's cookie follows it here.
  if (lifted) await context.addCookies([{ name: 'velmor_session', value: lifted, url: standin.httpOrigin }]);
  await page.goto(`${standin.httpOrigin}/`);
  await page.waitForFunction(() => /^\/projects\/p1\//.test(location.pathname) && !!document.querySelector('.shell .shell-nav-item'))
    .catch(async (error) => {
      error.message += ` at ${page.url()}: ${(await page.evaluate(() => document.body.innerText)).slice(0, 300)}`;
      throw error;
    });
  return page;
}

test('the owner: the member photo comes from the API origin', async () => {
  const page = await signedIn({ email: 'demo@velmor.test', password: 'demo-password' });
  const handle = await page.waitForFunction(() => {
    const img = document.querySelector('.shell-side .shell-account img');
    return img?.complete && img.naturalWidth > 0 ? img.src : null;
  });
  const src = await handle.jsonValue();
  assert.ok(src.startsWith(`${standin.httpOrigin}/v1/media/member-photos/p1/u1?`), src);
  await page.context().close();
});

test('a member with only "project.quality.view" sees analytics, landing on its quality tab', async () => {
  const page = await signedIn({ email: 'olga@velmor.test', password: 'olga-password' }, { userId: 'u3' });
  assert.equal(new URL(page.url()).pathname, '/projects/p1/analytics/quality');
  const sections = await page.$$eval('.shell-side .shell-nav-item', (items) => items.map((item) => item.textContent));
  assert.deepEqual(sections, ['Analytics']);
  await page.waitForFunction(() => document.body.innerText.includes('Olga Sidorova'));
  await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, 'shell-quality-en.png') });
  await page.context().close();
});

test('collapsed, then narrow: the sections move into an overflow sheet that keeps focus and closes on a pick', async () => {
  const page = await signedIn({ email: 'demo@velmor.test', password: 'demo-password' }, { locale: 'ru' });
  await page.locator('.shell-collapse').click();
  await page.waitForSelector('.shell[data-collapsed]');
  await page.waitForFunction(() => document.body.innerText.includes('Дана Демидова') || !!document.querySelector('.shell-account img'));
  await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, 'shell-collapsed-ru.png') });
  await page.locator('.shell-collapse').click();

  await page.setViewportSize({ width: 480, height: 800 });
  const more = page.locator('.shell-bar').getByRole('button', { name: 'Ещё' });
  await more.waitFor();
  assert.equal(await page.locator('.shell-side').isVisible(), false);
  await more.focus();
  await page.keyboard.press('Enter');
  const sheet = page.getByRole('dialog', { name: 'Разделы' });
  await sheet.waitFor();
  await page.waitForFunction(() => !!document.activeElement?.closest('[role=dialog]'));
  // The sheet's entry animation has ended.
  await sheet.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
  await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, 'shell-narrow-ru.png') });
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached' });
  assert.equal(await more.evaluate((el) => el === document.activeElement), true, 'focus back on "Ещё"');

  await more.click();
  await sheet.getByRole('link', { name: 'Контакты' }).click();
  await sheet.waitFor({ state: 'detached' });
  await page.waitForFunction(() => location.pathname.startsWith('/projects/p1/contacts'));
  await page.context().close();
});

/**
 * Where a section's link lies against the navigation's visible part: whole and clear of a faded
 * (clipped) edge, or not.
 */
function clearOfFades(name) {
  const frame = document.querySelector('.shell-side .shell-nav-frame');
  const nav = frame.querySelector('.shell-nav');
  const link = [...nav.querySelectorAll('.shell-nav-item')].find((item) => (item.getAttribute('aria-label') ?? item.textContent) === name);
  const view = nav.getBoundingClientRect();
  const box = link.getBoundingClientRect();
  const fade = (side) => (frame.hasAttribute(`data-clip-${side}`) ? 36 : 0);
  return box.top >= view.top + fade('start') - 0.5 && box.bottom <= view.bottom - fade('end') + 0.5;
}

test('at 1280×720, wide and collapsed, the sections that do not fit are shown to be there and are reached by keys and by pointer', async () => {
  const page = await signedIn({ email: 'demo@velmor.test', password: 'demo-password' });
  await page.setViewportSize({ width: 1280, height: 720 });
  const sections = await page.$$eval('.shell-side .shell-nav-item', (items) => items.map((item) => item.textContent));
  assert.equal(sections.length, 16, sections.join(', '));
  const last = sections.at(-1);
  assert.equal(last, 'Project');
  const frame = page.locator('.shell-side .shell-nav-frame');

  for (const collapsed of [false, true]) {
    if (collapsed) {
      await page.locator('.shell-collapse').click();
      await page.waitForSelector('.shell[data-collapsed]');
    }
    const mode = collapsed ? 'collapsed' : 'wide';
    await page.locator('.shell-side .shell-nav').evaluate((nav) => { nav.scrollTop = 0; });
    // The cut end is marked: faded, with an arrow; the top is not.
    await page.waitForFunction(() => document.querySelector('.shell-side .shell-nav-frame')?.hasAttribute('data-clip-end'));
    assert.equal(await frame.getAttribute('data-clip-start'), null, mode);
    assert.notEqual(await page.locator('.shell-side .shell-nav').evaluate((nav) => getComputedStyle(nav).maskImage), 'none', mode);
    assert.ok(await page.locator('.shell-side .shell-nav-more-end').isVisible(), mode);
    assert.equal(await page.evaluate(clearOfFades, last), false, mode);
    await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, `shell-${mode}-720-en.png`) });

    // Keys: Tab goes through every section in order, each one whole and clear of the fades when focused.
    await page.locator('.shell-side .shell-nav-item').first().focus();
    const reached = [];
    for (let i = 0; i < sections.length; i += 1) {
      if (i > 0) await page.keyboard.press('Tab');
      const name = await page.evaluate(() => {
        const item = document.activeElement;
        return item?.classList.contains('shell-nav-item') ? item.getAttribute('aria-label') ?? item.textContent : null;
      });
      reached.push(name);
      // Focus scrolls smoothly in some engines: wait for the place to settle.
      await page.waitForFunction(clearOfFades, name);
    }
    assert.deepEqual(reached, sections, mode);
    assert.equal(await frame.getAttribute('data-clip-end'), null, `${mode}: the end is reached`);
    assert.notEqual(await frame.getAttribute('data-clip-start'), null, `${mode}: the start is now cut`);

    // Pointer: from the top, the arrow pages down to the last section, which takes a click.
    await page.locator('.shell-side .shell-nav').evaluate((nav) => { nav.scrollTop = 0; });
    await page.waitForFunction(() => !document.querySelector('.shell-side .shell-nav-frame').hasAttribute('data-clip-start'));
    for (let i = 0; i < 6 && !(await page.evaluate(clearOfFades, last)); i += 1) {
      await page.locator('.shell-side .shell-nav-more-end').click();
      await page.waitForTimeout(400);
    }
    assert.ok(await page.evaluate(clearOfFades, last), `${mode}: the arrow brings the last section into view`);
    await page.locator('.shell-side').getByRole('link', { name: last, exact: true }).click();
    await page.waitForFunction(() => location.pathname.startsWith('/projects/p1/settings/project'));
    await page.locator('.shell-side').getByRole('link', { name: sections[0], exact: true }).click();
    await page.waitForFunction(() => location.pathname.startsWith('/projects/p1/conversations'));
  }

  // A page opened on a section out of sight shows it whole, current.
  await page.goto(`${standin.httpOrigin}/projects/p1/settings/project`);
  await page.waitForSelector('.shell-side .shell-nav-item[aria-current="page"]');
  assert.ok(await page.evaluate(clearOfFades, last));
  await page.context().close();
});
