// The sign-up review in real Chromium against a private plain-http stand-in: an administrator's
// lists, paging, decisions and their refusals, and what anyone else sees. Screenshots of the page in
// both languages, wide and narrow, go to build/artifacts/signups-*.png.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { builtPageSuite } from './lib/chromium.mjs';
import { ROOT } from './lib/session.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
const WIDE = { width: 1280, height: 860 };
const NARROW = { width: 380, height: 820 };
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };
const IVAN = { email: 'ivan@velmor.test', password: 'ivan-password' };

const suite = builtPageSuite();

/** Signs in through the form with `next`, so the page lands where the test begins. */
async function signIn(credentials, next, { locale = 'en', viewport = WIDE } = {}) {
  const context = await suite.browser.newContext({ locale: locale === 'ru' ? 'ru-RU' : 'en-US', viewport });
  const page = await context.newPage();
  await page.goto(`${suite.standin.httpOrigin}/login?next=${encodeURIComponent(next)}`);
  await page.evaluate((value) => localStorage.setItem('velmor.locale', value), locale);
  await page.reload();
  await page.locator('input[type=email]').fill(credentials.email);
  await page.locator('input[autocomplete=current-password]').fill(credentials.password);
  await page.locator('form button[type=submit]').click();
  await page.waitForFunction((path) => location.pathname === path || location.pathname.startsWith(`${path}/`), next);
  return { page, context };
}

/** The stand-in's log entries for one path. */
const logged = async (path) => (await suite.standin.log()).filter((entry) => entry.path === path);

/** Polls until the condition holds; the test's own time limit ends a wait that never does. */
async function until(condition) {
  while (!(await condition())) await new Promise((done) => setTimeout(done, 50));
}

const emails = (page) => page.locator('.signups-email').allTextContents();

// Narrow pages are kept as one window's worth, so that their text stays readable.
async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, `signups-${name}.png`), fullPage: !name.endsWith('narrow') });
}

describe('an administrator', () => {
  test('pages through the pending list with "More"; the other tabs have their own lists', async () => {
    await suite.standin.control('reset', {});
    const { page, context } = await signIn(DEMO, '/signups');
    await page.getByText('kirill@velmor.test').waitFor();
    assert.equal(await page.locator('.signups-email').count(), 25);
    await shot(page, 'pending-en');
    await page.getByRole('button', { name: 'More', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('.signups-email').length > 25);
    const all = await emails(page);
    assert.equal(new Set(all).size, all.length);
    assert.equal(await page.getByRole('button', { name: 'More', exact: true }).count(), 0);
    const pages = await logged('/v1/auth/admin/signups');
    assert.deepEqual(pages.map((entry) => [entry.query.state?.[0], 'after' in entry.query]), [['pending', false], ['pending', true]]);

    await page.getByRole('link', { name: 'Declined' }).click();
    await page.getByText('free-money@spam.example').waitFor();
    assert.equal(new URL(page.url()).pathname, '/signups/rejected');
    assert.ok(await page.getByRole('columnheader', { name: 'Decided' }).isVisible());
    await shot(page, 'rejected-en');
    await context.close();
  });

  test('approve on "Declined": the row leaves at once and shows on "Approved"', async () => {
    await suite.standin.control('reset', {});
    const { page, context } = await signIn(DEMO, '/signups/rejected');
    await page.getByRole('button', { name: 'Approve the sign-up of free-money@spam.example' }).click();
    await page.getByText('Sign-up approved: free-money@spam.example').waitFor();
    await page.locator('.signups-email', { hasText: 'free-money@spam.example' }).waitFor({ state: 'detached' });
    const lists = (await logged('/v1/auth/admin/signups')).length;
    await page.getByRole('link', { name: 'Approved' }).click();
    await page.locator('.signups-email', { hasText: 'free-money@spam.example' }).waitFor();
    // The declined list left by cache surgery was not fetched again; the approved one was fetched afresh.
    assert.equal((await logged('/v1/auth/admin/signups')).length, lists + 1);
    await context.close();
  });

  test('decline asks first; refusals: an account gone reloads the list, an administrator is always approved', async () => {
    await suite.standin.control('reset', {});
    const { page, context } = await signIn(DEMO, '/signups');
    await page.getByRole('button', { name: 'Decline the sign-up of kirill@velmor.test' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Decline the sign-up of kirill@velmor.test?' });
    await dialog.getByText("Sign-in and invitations to other projects keep working").waitFor();
    await shot(page, 'decline-en');
    await dialog.getByRole('button', { name: 'Decline' }).click();
    await page.getByText('Sign-up declined: kirill@velmor.test').waitFor();

    // The newest left is the first sample sign-up.
    const [target, id] = ['marina.sokolova@mail.example', 'us1'];
    const listsBefore = (await logged('/v1/auth/admin/signups')).length;
    await suite.standin.control('script', { method: 'POST', path: `/v1/auth/admin/signups/${id}/approve`, answers: [{ status: 404, code: 'not_found' }] });
    await page.getByRole('button', { name: `Approve the sign-up of ${target}` }).click();
    await page.getByText('This account no longer exists. The list is updated').waitFor();
    await until(async () => (await logged('/v1/auth/admin/signups')).length > listsBefore);

    await suite.standin.control('script', { method: 'POST', path: `/v1/auth/admin/signups/${id}/approve`, answers: [{ status: 409, code: 'conflict' }] });
    await page.getByRole('button', { name: `Approve the sign-up of ${target}` }).click();
    await page.getByText('Platform administrators are always approved').waitFor();
    assert.ok(await page.locator('.signups-email', { hasText: target }).isVisible());
    await context.close();
  });

  test('in Russian, wide and narrow, with the account menu', async () => {
    await suite.standin.control('reset', {});
    const { page, context } = await signIn(DEMO, '/signups', { locale: 'ru' });
    await page.getByText('kirill@velmor.test').waitFor();
    await page.getByRole('link', { name: 'На проверке' }).waitFor();
    await shot(page, 'pending-ru');
    await page.getByRole('button', { name: 'Меню учётной записи' }).click();
    await page.getByRole('menuitem', { name: 'Заявки на регистрацию' }).waitFor();
    // The whole menu is seen, its top edge too: nothing of the bar above it covers it.
    const covered = await page.evaluate(async () => {
      const menu = document.querySelector('.kit-menu-drop');
      await Promise.all(menu.getAnimations().map((animation) => animation.finished));
      const box = menu.getBoundingClientRect();
      return [box.left + 24, box.left + box.width / 2, box.right - 24]
        .map((x) => document.elementFromPoint(x, box.top + 2))
        .filter((hit) => !menu.contains(hit))
        .map((hit) => hit?.className ?? null);
    });
    assert.deepEqual(covered, []);
    await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, 'signups-menu-ru.png') });
    await page.keyboard.press('Escape');
    await page.setViewportSize(NARROW);
    await shot(page, 'pending-ru-narrow');
    await context.close();
    const narrow = await signIn(DEMO, '/signups/approved', { viewport: NARROW });
    await narrow.page.getByText('laura.hayes@example.com').waitFor();
    await shot(narrow.page, 'approved-en-narrow');
    await narrow.context.close();
  });
});

test('anyone else: only the refusal, and no way to the review in the menu', async () => {
  await suite.standin.control('reset', {});
  const { page, context } = await signIn(IVAN, '/signups');
  await page.getByText('Platform administrators only').waitFor();
  assert.equal(await page.getByRole('link', { name: 'Under review' }).count(), 0);
  assert.equal((await logged('/v1/auth/admin/signups')).length, 0);
  await shot(page, 'denied-en');
  await page.getByRole('button', { name: 'Account menu' }).click();
  await page.getByRole('menuitem', { name: 'Projects' }).waitFor();
  assert.equal(await page.getByRole('menuitem', { name: 'Sign-up requests' }).count(), 0);
  await context.close();
});

test('a failing status endpoint: the shell\'s account menu has no sign-up review', async () => {
  await suite.standin.control('reset', {});
  await suite.standin.control('script', { method: 'GET', path: '/v1/auth/signup', answers: [{ status: 500, code: 'internal' }, { status: 500, code: 'internal' }] });
  const { page, context } = await signIn(DEMO, '/projects/p1');
  // The first answer and the one retry both fail.
  await until(async () => (await logged('/v1/auth/signup')).length >= 2);
  await page.locator('.shell-side .shell-account').click();
  await page.getByRole('menuitem', { name: 'Sign out' }).waitFor();
  assert.equal(await page.getByRole('menuitem', { name: 'Sign-up requests' }).count(), 0);
  await page.keyboard.press('Escape');
  await context.close();
  // With the endpoint answering, the same menu offers it.
  const again = await signIn(DEMO, '/projects/p1');
  await again.page.locator('.shell-side .shell-account').click();
  await again.page.getByRole('menuitem', { name: 'Sign-up requests' }).click();
  await again.page.waitForFunction(() => location.pathname === '/signups', null, { timeout: 30000 }).catch(async (error) => {
    // What the page showed, should the choice not be taken.
    await again.page.screenshot({ path: join(ARTIFACTS, 'signups-menu-failed.png') });
    const shown = JSON.stringify(await again.page.evaluate(() => ({
      path: location.pathname,
      items: [...document.querySelectorAll('[role="menuitem"]')].map((el) => [el.textContent, JSON.stringify(el.getBoundingClientRect())]),
    })));
    throw new Error(`${error.message}\n${shown}`, { cause: error });
  });
  await again.context.close();
});
