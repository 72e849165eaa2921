// The project list, the account's sessions and the session-expired page inside the real program,
// against the stand-in on the development origin: a newcomer invited beforehand signs up, sets up
// the app, accepts the invitation and opens the project only once its token is in hand; a session
// ended by the server brings the notice and, after signing in again, the same page; the program's
// own session is marked in the list, and passkeys are left to the browser. Screenshots go to
// build/artifacts/account-program-*.png.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { hostname } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { By } from 'selenium-webdriver';
import { ROOT, waitFor } from './lib/session.mjs';
import { closeProgram, programAtSignIn, reloadPage, signIn } from './lib/signed_program.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
// The stand-in holds an invitation for this address before it is registered.
const NEWCOMER = { email: 'newcomer@velmor.test', password: 'Program horse 42' };
const ANNA = { email: 'anna@velmor.test', password: 'anna-password-1', secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP', id: 'u6' };

const { totpCode, stepAt } = await import(pathToFileURL(join(ROOT, 'standin', 'dist', 'src', 'totp.js')).href);

/** The name the program gives this machine: the pretty host name, else the host name. */
function machineName() {
  let pretty = null;
  try {
    pretty = /^PRETTY_HOSTNAME=(.*)$/m.exec(readFileSync('/etc/machine-info', 'utf8'))?.[1]?.replace(/^"(.*)"$/, '$1') ?? null;
  } catch { /* no such file */ }
  return (pretty?.trim() || hostname().trim() || 'Desktop').slice(0, 64);
}

const go = (driven, path) => driven.run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);
const where = (driven) => driven.run(() => location.pathname + location.search);
const sees = (driven, wanted) => waitFor(() => driven.run((w) => document.body.innerText.includes(w), wanted), { what: `"${wanted}"`, timeout: 20000 });
const arrives = (driven, test, what) => waitFor(async () => test(await where(driven)), { what, timeout: 30000 })
  .catch(async (error) => {
    error.message += ` (at ${await where(driven)})`;
    throw error;
  });
const shellOf = (driven, id) => waitFor(() => driven.run((p) => location.pathname.startsWith(`/projects/${p}/`)
  && !!document.querySelector('.shell .shell-nav-item'), id), { what: `the shell of ${id}`, timeout: 30000 });

async function shot(driven, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await driven.run(() => document.fonts.ready.then(() => true));
  await driven.screenshot(join(ARTIFACTS, `account-program-${name}.png`));
}

/** Types a code of the app that no earlier sign-in used; answers its step. */
async function passSecondFactor(driven, secret, usedStep = -1) {
  await waitFor(() => driven.run(() => !!document.querySelector('input[autocomplete="one-time-code"]')), { what: 'the code field', timeout: 20000 });
  const step = Math.max(stepAt(Date.now()), usedStep + 1);
  await driven.driver.findElement(By.css('input[autocomplete="one-time-code"]')).sendKeys(totpCode(secret, step));
  return step;
}

const clickButton = (driven, label) => driven.run((name) => {
  const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === name || b.textContent.trim() === name);
  if (!button || button.disabled) return false;
  button.click();
  return true;
}, label);

/** The calls the stand-in saw from `from` on, as "METHOD path" with the token's project. */
async function callsSince(standin, from) {
  return (await standin.log()).slice(from).map((entry) => ({
    call: `${entry.method} ${entry.path}`,
    project: entry.path === '/v1/auth/token' ? JSON.parse(entry.body || '{}').project_id ?? null : null,
  }));
}

/** The project's token was asked for before the first call under the project's own paths. */
function assertTokenFirst(calls, id) {
  const first = calls.findIndex(({ call }) => call.split(' ')[1].startsWith(`/v1/projects/${id}/`));
  assert.ok(first >= 0, `a call under /v1/projects/${id}/`);
  assert.ok(calls.slice(0, first).some(({ call, project }) => call === 'POST /v1/auth/token' && project === id),
    calls.map(({ call }) => call).join('\n'));
}

describe('the account in the program', () => {
  test('a newcomer: sign-up, the app, the invitation accepted, the project opened from the list once its token is in hand', async () => {
    await withDevOrigin(async (standin) => {
      const running = await programAtSignIn('en');
      const { driven } = running;
      const { driver } = driven;
      try {
        await go(driven, '/register');
        await waitFor(() => driven.run(() => location.pathname === '/register' && !!document.querySelector('input[autocomplete="new-password"]')), { what: 'the sign-up' });
        await driver.findElement(By.css('input[type="email"]')).sendKeys(NEWCOMER.email);
        await driver.findElement(By.css('input[autocomplete="new-password"]')).sendKeys(NEWCOMER.password);
        await driver.findElement(By.css('form button[type="submit"]')).click();
        await sees(driven, 'Check your email');
        const letter = (await standin.control('mail')).filter((l) => l.to === NEWCOMER.email && l.kind === 'confirm').at(-1);
        assert.ok(letter?.link, 'a confirmation letter');
        await go(driven, letter.link);
        await sees(driven, 'Email confirmed');
        await go(driven, '/login');
        await signIn(driven, NEWCOMER);

        // The app, with the key shown for typing by hand.
        await arrives(driven, (path) => path.startsWith('/mfa/setup'), 'the set-up');
        await waitFor(() => driven.run(() => !!document.querySelector('.auth-option')), { what: 'the methods' });
        await driver.findElement(By.css('.auth-option')).click();
        await waitFor(() => driven.run(() => !!document.querySelector('svg.kit-qr') && !document.querySelector('.auth-secret[aria-busy="true"]')), { what: 'the key' });
        const secret = (await driver.findElement(By.css('.auth-secret')).getText()).replace(/\s+/g, '');
        await passSecondFactor(driven, secret);
        await waitFor(() => driven.run(() => document.querySelectorAll('.auth-code-list li').length === 10), { what: 'the recovery codes' })
          .catch(async (error) => {
            await shot(driven, 'newcomer-failed');
            throw error;
          });
        await driver.findElement(By.xpath('//label[contains(normalize-space(), "saved the codes")]')).click();
        const next = await driver.findElement(By.xpath('//button[normalize-space()="Continue"]'));
        await waitFor(() => next.isEnabled(), { what: 'Continue enabled' });
        await next.click();

        // No project yet: the list, the sign-up under review and the invitation waiting.
        await arrives(driven, (path) => path === '/projects', 'the projects');
        await sees(driven, 'Your sign-up is under review.');
        await sees(driven, 'No projects yet');
        await waitFor(() => driven.run(() => [...document.querySelectorAll('.account-invitation')]
          .some((row) => row.textContent.includes('Кофейня «Зерно»'))), { what: 'the invitation' });
        assert.equal(await driven.run(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Create project')), false);
        await shot(driven, 'newcomer-en');

        let from = (await standin.log()).length;
        await driven.run(() => [...document.querySelector('.account-invitation').querySelectorAll('button')]
          .find((b) => b.textContent.trim() === 'Accept').click());
        await sees(driven, "You've joined the project: Кофейня «Зерно»");
        await shellOf(driven, 'p4');
        assertTokenFirst(await callsSince(standin, from), 'p4');
        await shot(driven, 'joined-en');

        // A fresh load holds no project token: the list's row asks for one before the page opens.
        await go(driven, '/projects');
        from = (await standin.log()).length;
        await reloadPage(driven);
        const row = 'Open Кофейня «Зерно»';
        await waitFor(() => driven.run((name) => !!document.querySelector(`button[aria-label="${name}"]`), row), {
          what: 'the row',
          explain: async () => `at ${await where(driven)}, showing: ${(await driven.run(() => document.body.innerText)).slice(0, 400)}\n`
            + `calls since the reload: ${(await callsSince(standin, from)).map(({ call }) => call).join(', ')}`,
        });
        assert.ok(await driven.run(() => document.querySelector('.account-rows .account-row-note')?.textContent === 'last opened'));

        // Refused: the list stays, says so and is read again.
        await standin.control('script', { method: 'POST', path: '/v1/auth/token', answers: [{ status: 403, code: 'permission_denied' }] });
        from = (await standin.log()).length;
        assert.ok(await clickButton(driven, row));
        await sees(driven, 'The project is unavailable: it was archived, suspended or you were removed. The list is updated');
        await waitFor(async () => (await callsSince(standin, from)).some(({ call }) => call === 'GET /v1/projects'), { what: 'the list read again' });
        const refused = await callsSince(standin, from);
        assert.deepEqual(refused.find(({ call }) => call === 'POST /v1/auth/token'), { call: 'POST /v1/auth/token', project: 'p4' });
        assert.equal(refused.some(({ call }) => call.split(' ')[1].startsWith('/v1/projects/p4/')), false);
        assert.equal(await where(driven), '/projects');
        await shot(driven, 'unavailable-en');

        from = (await standin.log()).length;
        await waitFor(() => clickButton(driven, row), { what: 'the row again' });
        await shellOf(driven, 'p4');
        assertTokenFirst(await callsSince(standin, from), 'p4');
      } finally {
        await closeProgram(running);
      }
    }, { timeout: 300_000 });
  });

  test('no passkeys made here; "This device" with its name; a session ended by the server, then signing in again comes back to the page', async () => {
    await withDevOrigin(async (standin) => {
      await standin.control('membership', { project_id: 'p2', user_id: ANNA.id, member: true });
      const running = await programAtSignIn('en');
      const { driven } = running;
      try {
        await signIn(driven, ANNA);
        await arrives(driven, (path) => path.startsWith('/mfa'), 'the second factor');
        const used = await passSecondFactor(driven, ANNA.secret);
        await shellOf(driven, 'p2');

        // Passkeys are not made here: the page says where they are.
        await go(driven, '/account');
        await sees(driven, 'Passkeys are added and used in a browser.');
        assert.equal(await driven.run(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Add passkey')), false);

        // The program's own session: its machine, the app on "macOS" (the platform it reports).
        await go(driven, '/account/sessions');
        await waitFor(() => driven.run(() => !!document.querySelector('.kit-table tbody tr .account-row-name')), { what: 'the sessions', timeout: 20000 });
        const current = await driven.run(() => [...document.querySelectorAll('.kit-table tbody tr')]
          .filter((row) => row.innerText.includes('This device'))
          .map((row) => ({ name: row.querySelector('.account-row-name')?.firstChild?.textContent, text: row.innerText })));
        assert.equal(current.length, 1, 'one session is this device');
        assert.equal(current[0].name, machineName());
        assert.match(current[0].text, /Velmor app · macOS/);
        assert.match(current[0].text, /Sign out/);
        await shot(driven, 'sessions-en');

        // Back on the project's inbox; the server ends every session of the account.
        await go(driven, '/projects/p2');
        await shellOf(driven, 'p2');
        await waitFor(() => driven.run(() => !!document.querySelector('[role="tab"][aria-selected="false"]')), { what: 'the inbox tabs' });
        const inbox = await driven.run(() => location.pathname);
        await standin.control('sessions/end', { email: ANNA.email });
        // The member picks another tab: the page's next call finds the session gone.
        await driven.run(() => document.querySelector('[role="tab"][aria-selected="false"]').click());
        await arrives(driven, (path) => path.startsWith('/session-expired'), 'the notice');
        const page = new URLSearchParams((await where(driven)).split('?').slice(1).join('?')).get('next');
        assert.equal(page?.split('?')[0], inbox);
        await sees(driven, 'Your session has ended');
        await shot(driven, 'session-expired-en');

        await driven.driver.findElement(By.xpath('//button[normalize-space()="Sign in"]')).click();
        await arrives(driven, (path) => path.startsWith('/login'), 'the sign-in');
        await signIn(driven, ANNA);
        await arrives(driven, (path) => path.startsWith('/mfa'), 'the second factor again');
        await passSecondFactor(driven, ANNA.secret, used);
        await arrives(driven, (path) => path === page, 'the same page');
        await shellOf(driven, 'p2');
      } finally {
        await closeProgram(running);
      }
    }, { timeout: 300_000 });
  });
});
