// The session in a plain browser (Chromium) against the stand-in over http: the cookie branch, and
// the step-up dialog as a user sees it, in both languages (screenshots in build/artifacts/).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { probeScript } from './lib/session_probe.mjs';
import { startStandin } from './lib/standin.mjs';
import { WEB_DIST } from './lib/webdriver.mjs';
import { launchChromium } from './lib/chromium.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };

describe('the session in a browser', () => {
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

  // A fresh page of the built page with the probe mounted, in `locale`.
  async function open(locale, viewport = { width: 1280, height: 800 }) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    await page.goto(`${standin.httpOrigin}/`);
    await page.evaluate((value) => localStorage.setItem('velmor.locale', value), locale);
    await page.addScriptTag({ content: await probeScript() });
    await page.waitForFunction(() => window.__session?.state?.status === 'anonymous');
    return page;
  }

  test('signs in with the session cookie, comes to ready and makes a project call', async () => {
    await standin.control('reset', {});
    const page = await open('en');
    const outcome = await page.evaluate(async (demo) => {
      const { api, applyLogin } = window.__session;
      const answer = await api.identity.login({ body: demo });
      await applyLogin(answer);
      const tags = await api.messaging.list_tags({ project_id: 'p1' });
      return { answer, tags: tags.map((t) => t.name) };
    }, DEMO);
    await page.waitForFunction(() => window.__session.state?.status === 'ready');
    assert.equal(outcome.answer.level, 'mfa');
    assert.deepEqual(outcome.tags, ['VIP', 'Wholesale']);
    const log = await standin.log();
    const calls = log.map((entry) => `${entry.method} ${entry.path}`);
    assert.deepEqual(calls.slice(calls.indexOf('POST /v1/auth/login')), [
      'POST /v1/auth/login', 'GET /v1/auth/session', 'POST /v1/auth/token',
      'GET /v1/projects/p1/tags',
    ]);
    // The cookie, never a bearer token, carries the session.
    const token = log.find((entry) => entry.path === '/v1/auth/token');
    assert.match(String(token.headers.cookie), /velmor_session=/);
    assert.equal(token.headers.authorization, undefined);
    await page.context().close();
  });

  for (const locale of ['en', 'ru']) {
    test(`the step-up dialog in ${locale}: code, cooldown, no factors`, async () => {
      await standin.control('reset', {});
      const page = await open(locale);
      await page.evaluate(async (demo) => {
        const { api, applyLogin } = window.__session;
        await applyLogin(await api.identity.login({ body: demo }));
      }, DEMO);
      // The password change needs a fresh step-up; the dialog opens for it.
      const change = () => page.evaluate(() => {
        window.__changed = null;
        window.__session.api.identity
          .change_password({ body: { current_password: 'demo-password', new_password: 'a-new-password' } })
          .then(() => 'changed', (e) => e.body?.handled ?? e.code)
          .then((outcome) => {
            window.__changed = outcome;
          });
      });
      const changed = async () => (await page.waitForFunction(() => window.__changed)).jsonValue();
      // The app alone (the demo account has a passkey too): the dialog opens on the code.
      await standin.control('script', {
        method: 'GET', path: '/v1/auth/mfa/factors', answers: [{ body: { totp: true, passkeys: [] } }],
      });
      await change();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      const shot = async (name) => {
        await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, `step-up-${locale}-${name}.png`) });
      };
      const field = page.locator('.kit-code-field');
      await page.waitForFunction(() => document.activeElement?.className === 'kit-code-field');
      await shot('code');

      await standin.control('script', {
        method: 'POST', path: '/v1/auth/step-up/totp', answers: [{ status: 429, code: 'rate_limited', body: {
          type: 'urn:velmor:error:rate_limited', code: 'rate_limited', title: 'Too many attempts', status: 429,
          retry_after: 245,
        } }],
      });
      await field.pressSequentially('123456');
      const wait = locale === 'en' ? 'Available in 4:0' : 'Можно через 4:0';
      await page.getByRole('button', { name: new RegExp(`^${wait}[45]$`) }).waitFor();
      await shot('cooldown');
      await page.keyboard.press('Escape');
      assert.equal(await changed(), 'step_up_cancelled');

      await standin.control('script', {
        method: 'GET', path: '/v1/auth/mfa/factors', answers: [{ body: { totp: false, passkeys: [] } }],
      });
      await change();
      await page.getByRole('alert').waitFor();
      // Only the ways out: the close button and Cancel.
      assert.equal(await dialog.getByRole('button').count(), 2);
      await shot('no-factors');
      await dialog.getByRole('button').last().click();
      assert.equal(await changed(), 'step_up_cancelled');
      await page.context().close();
    });
  }

  test('the dialog fits a narrow window', async () => {
    await standin.control('reset', {});
    const page = await open('ru', { width: 420, height: 700 });
    await page.evaluate(async (demo) => {
      const { api, applyLogin } = window.__session;
      await applyLogin(await api.identity.login({ body: demo }));
      window.__session.api.identity.change_password({ body: {} }).catch(() => {});
    }, DEMO);
    await page.getByRole('dialog').waitFor();
    const box = await page.getByRole('dialog').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 420, JSON.stringify(box));
    await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, 'step-up-ru-narrow.png') });
    await page.context().close();
  });
});
