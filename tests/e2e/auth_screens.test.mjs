// The sign-in screens in real Chromium against a private plain-http stand-in: what a person sees
// and what reaches the server. Screenshots of every screen in both languages go to build/artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { startStandin } from './lib/standin.mjs';
import { buildAuthPage } from './lib/auth_page.mjs';
import { launchChromium } from './lib/chromium.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
const WIDE = { width: 1280, height: 860 };
const NARROW = { width: 380, height: 820 };
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };
const UNCONFIRMED = { email: 'nina@velmor.test', password: 'nina-password-1' };
const LOGIN_PATH = /^\/v1\/auth\/(device\/)?login$/;

let standin;
let browser;
let pageDir;
// Every page's console, for the secrecy check at the end.
const pageConsole = [];

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  pageDir = mkdtempSync(join(tmpdir(), 'velmor-auth-page-'));
  await buildAuthPage(pageDir);
  standin = await startStandin({ web: pageDir });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await standin?.close();
  rmSync(pageDir, { recursive: true, force: true });
});

/** A fresh browser profile in one language; the page's console is kept for the secrecy check. */
async function open(path, { locale = 'en', viewport = WIDE } = {}) {
  const context = await browser.newContext({ locale: locale === 'ru' ? 'ru-RU' : 'en-US', viewport });
  const page = await context.newPage();
  const consoleLines = [];
  const keep = (line) => {
    consoleLines.push(line);
    pageConsole.push(line);
  };
  page.on('console', (message) => keep(message.text()));
  page.on('pageerror', (error) => keep(`pageerror ${error.message}`));
  await page.goto(standin.httpOrigin + path);
  await page.locator('.auth-card, #start').first().waitFor();
  return { page, context, consoleLines };
}

/**
 * Records every text a button starting with `prefix` shows from now on: under load a countdown's
 * second can pass between two polls, so "was shown" is read from this record, not from the screen.
 */
async function recordLabels(page, prefix) {
  await page.evaluate((start) => {
    const seen = [];
    window.__labels = seen;
    new MutationObserver(() => {
      for (const button of document.querySelectorAll('button')) {
        const text = button.textContent.trim();
        if (text.startsWith(start) && seen.at(-1) !== text) seen.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, prefix);
  // Waits until `label` has been shown; answers every label shown by then.
  return async (label) => {
    await page.waitForFunction((wanted) => window.__labels.includes(wanted), label);
    return page.evaluate(() => window.__labels);
  };
}

async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, `auth-${name}.png`), fullPage: true });
}

const requests = async (path) => (await standin.log()).filter((entry) => (path instanceof RegExp ? path.test(entry.path) : entry.path === path));
const lastLetter = async (to, kind) => (await standin.control('mail')).filter((l) => l.to === to && l.kind === kind).at(-1);

describe('sign-in', () => {
  test('wrong credentials empty and focus the password; the error follows the language', async () => {
    await standin.control('reset', {});
    const { page, context } = await open('/login');
    await shot(page, 'login-en');
    await page.getByLabel('Email').fill(DEMO.email);
    await page.getByLabel('Password', { exact: true }).fill('not the password');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText('Wrong email or password').waitFor();
    const password = page.getByLabel('Password', { exact: true });
    assert.equal(await password.inputValue(), '');
    assert.equal(await password.evaluate((input) => input === document.activeElement), true);
    assert.equal(await password.getAttribute('type'), 'password');
    await shot(page, 'login-wrong-en');
    await page.getByRole('button', { name: 'Русский' }).click();
    await page.getByText('Неверная почта или пароль').waitFor();
    await shot(page, 'login-wrong-ru');
    assert.equal(new URL(page.url()).search, '');
    await context.close();
  });

  test('an unconfirmed address offers the mail again; the mail\'s own limit is a second wait', async () => {
    await standin.control('reset', {});
    const { page, context } = await open('/login', { locale: 'ru' });
    await shot(page, 'login-ru');
    await page.getByLabel('Почта').fill(UNCONFIRMED.email);
    await page.getByLabel('Пароль', { exact: true }).fill(UNCONFIRMED.password);
    await page.getByRole('button', { name: 'Войти' }).click();
    await page.getByText('Подтвердите почту.').waitFor();
    await shot(page, 'login-unconfirmed-ru');

    await standin.control('script', {
      method: 'POST', path: '/v1/auth/email/resend', answers: [{ status: 429, code: 'rate_limited', retryAfter: 125 }],
    });
    const shown = await recordLabels(page, 'Можно через');
    await page.getByRole('button', { name: 'Отправить письмо ещё раз' }).click();
    assert.equal((await shown('Можно через 2:04'))[0], 'Можно через 2:05');
    assert.equal(await page.getByRole('button', { name: 'Войти' }).isEnabled(), true);
    await shot(page, 'login-resend-limited-ru');

    await page.getByRole('button', { name: 'English' }).click();
    await page.getByText(/You can send 3 emails per 15 minutes\. Try again in 2:0\d/).waitFor();
    await shot(page, 'login-resend-limited-en');
    await context.close();
  });

  test('a sign-in limit counts down on the button', async () => {
    await standin.control('reset', {});
    const { page, context } = await open('/login', { viewport: NARROW });
    for (const path of ['/v1/auth/login', '/v1/auth/device/login']) {
      await standin.control('script', { method: 'POST', path, answers: [{ status: 429, code: 'rate_limited', retryAfter: 125 }] });
    }
    await page.getByLabel('Email').fill(DEMO.email);
    await page.getByLabel('Password', { exact: true }).fill(DEMO.password);
    const shown = await recordLabels(page, 'Available in');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByText('Too many sign-in attempts. Try again in 2:0').waitFor();
    await shot(page, 'login-limited-narrow-en');
    assert.equal((await shown('Available in 2:04'))[0], 'Available in 2:05');
    assert.equal(await page.getByRole('button', { name: /Available in/ }).isDisabled(), true);
    assert.equal((await requests(LOGIN_PATH)).length, 1);
    await context.close();
  });

  // As they stand in the address: "/%09/" decodes to a tab that the URL parser would drop.
  for (const next of ['//evil.example', '/%09/evil.example', '%2F%2Fevil.example', 'https://evil.example/']) {
    test(`next ${next} ends on the start page`, async () => {
      await standin.control('reset', {});
      const { page, context } = await open(`/login?next=${next}`);
      await page.getByLabel('Email').fill(DEMO.email);
      await page.getByLabel('Password', { exact: true }).fill(DEMO.password);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.locator('#start[data-status="ready"]').waitFor();
      const url = new URL(page.url());
      assert.equal(url.origin, standin.httpOrigin);
      assert.equal(url.pathname, '/');
      await context.close();
    });
  }
});

describe('sign-up and the links from the mail', () => {
  test('the server\'s refusals show in place', async () => {
    await standin.control('reset', {});
    const { page, context } = await open('/register');
    await shot(page, 'register-en');
    await page.getByRole('button', { name: 'Create account' }).click();
    await shot(page, 'register-empty-en');
    assert.equal((await requests('/v1/auth/register')).length, 0);

    const cases = [
      [{ status: 422, code: 'weak_password', detail: 'Password appears in a breach list' }, 'The password is too simple: choose another one'],
      [{ status: 422, code: 'validation_failed', body: { code: 'validation_failed', title: 'Invalid', status: 422, errors: [{ field: 'body.email', message: 'bad' }] }, contentType: 'application/problem+json' }, 'This email looks wrong'],
      [{ status: 500, code: 'internal_error' }, null],
      [{ status: 429, code: 'rate_limited' }, 'Too many sign-ups from this network. Try again in 60:00'],
    ];
    await standin.control('script', { method: 'POST', path: '/v1/auth/register', answers: cases.map(([answer]) => answer) });
    await page.getByLabel('Email').fill('lena@example.com');
    await page.getByLabel('Password', { exact: true }).fill('Correct horse 7');
    const shown = await recordLabels(page, 'Available in');
    for (const [, text] of cases) {
      await page.getByRole('button', { name: 'Create account' }).click();
      if (text) await page.getByText(text).waitFor();
      else await page.getByRole('alert').waitFor();
    }
    assert.equal((await shown('Available in 60:00'))[0], 'Available in 60:00');
    await shot(page, 'register-limited-en');
    assert.equal((await requests('/v1/auth/register')).length, 4);
    await context.close();
  });

  test('a new account: check the mail, confirm once, sign in with next kept to the factor set-up', async () => {
    await standin.control('reset', {});
    const { page, context } = await open('/register?next=%2Fcrm%3Ftab%3Dmine', { locale: 'ru' });
    await shot(page, 'register-ru');
    await page.getByLabel('Почта').fill(' lena@example.com ');
    await page.getByLabel('Пароль', { exact: true }).fill('Correct horse 7');
    await page.getByRole('button', { name: 'Создать учётную запись' }).click();
    await page.getByRole('heading', { name: 'Проверьте почту' }).waitFor();
    await shot(page, 'check-mail-ru');
    const [sent] = await requests('/v1/auth/register');
    assert.deepEqual({ ...JSON.parse(sent.body), timezone: 'zone' },
      { email: 'lena@example.com', password: 'Correct horse 7', locale: 'ru', timezone: 'zone' });

    const letter = await lastLetter('lena@example.com', 'confirm');
    await page.goto(standin.httpOrigin + letter.link);
    await page.getByRole('heading', { name: 'Почта подтверждена' }).waitFor();
    await shot(page, 'verified-ru');
    // The same link again, inside the page: no second call.
    await page.evaluate((link) => window.velmorNavigate(link), letter.link);
    await page.evaluate((link) => window.velmorNavigate(link), letter.link);
    await page.getByRole('heading', { name: 'Почта подтверждена' }).waitFor();
    assert.equal((await requests('/v1/auth/email/verify')).length, 1);

    await page.goto(`${standin.httpOrigin}/login?next=${encodeURIComponent('/crm?tab=mine')}`);
    await page.getByLabel('Почта').fill('lena@example.com');
    await page.getByLabel('Пароль', { exact: true }).fill('Correct horse 7');
    await page.getByRole('button', { name: 'Войти' }).click();
    // A new account sets up its second factor first; next rides along.
    await page.locator('.auth-option').waitFor();
    assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, `/mfa/setup?next=${encodeURIComponent('/crm?tab=mine')}`);
    await context.close();
  });

  test('a spent or missing confirmation link offers a new one', async () => {
    await standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const { page, context } = await open('/verify-email?token=spent', { locale });
      await page.locator('input[type="email"]').waitFor();
      await shot(page, `verify-invalid-${locale}`);
      await page.locator('input[type="email"]').fill(UNCONFIRMED.email);
      await page.locator('form button[type="submit"]').click();
      await page.getByRole('status').waitFor();
      await shot(page, `verify-resent-${locale}`);
      await context.close();
    }
    const { page, context } = await open('/verify-email');
    await page.getByRole('heading', { name: 'The link has expired' }).waitFor();
    await context.close();
    assert.equal((await requests('/v1/auth/email/verify')).length, 2);
    assert.ok(await lastLetter(UNCONFIRMED.email, 'confirm'));
  });

  test('a new password through the mail; the reset screen without a token sends nothing', async () => {
    await standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const { page, context } = await open('/reset-password', { locale });
      await page.locator('.auth-card h1').waitFor();
      await shot(page, `reset-invalid-${locale}`);
      await context.close();
    }
    assert.equal((await requests('/v1/auth/password/reset/confirm')).length, 0);

    for (const locale of ['ru', 'en']) {
      const { page, context } = await open('/login', { locale, viewport: NARROW });
      await page.locator('.auth-label-row a').click();
      await page.locator('input[type="email"]').waitFor();
      await shot(page, `forgot-narrow-${locale}`);
      await page.locator('input[type="email"]').fill(DEMO.email);
      await page.locator('form button[type="submit"]').click();
      await page.locator('.auth-mail-mark').waitFor();
      await shot(page, `forgot-sent-narrow-${locale}`);
      await context.close();
    }

    const letter = await lastLetter(DEMO.email, 'reset');
    const { page, context } = await open(letter.link);
    await shot(page, 'reset-en');
    await page.getByLabel('New password').fill('New horse 77');
    await page.getByLabel('Repeat password').fill('New horse 78');
    await page.getByRole('button', { name: 'Save password' }).click();
    await page.getByText("The passwords don't match").waitFor();
    await shot(page, 'reset-mismatch-en');
    await page.getByLabel('Repeat password').fill('New horse 77');
    await page.getByRole('button', { name: 'Save password' }).click();
    await page.getByRole('heading', { name: 'Password changed' }).waitFor();
    await shot(page, 'reset-done-en');
    await page.getByRole('link', { name: 'Sign in' }).click();
    await page.getByLabel('Email').fill(DEMO.email);
    await page.getByLabel('Password', { exact: true }).fill('New horse 77');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('#start[data-status="ready"]').waitFor();
    await context.close();
  });
});

describe('second factor', () => {
  const APP = { email: 'anna@velmor.test', password: 'anna-password-1' };
  const ENROL = { email: 'vera@velmor.test', password: 'vera-password-1' };

  async function signInTo(page, account, texts = { email: 'Email', password: 'Password', button: 'Sign in' }) {
    await page.getByLabel(texts.email).fill(account.email);
    await page.getByLabel(texts.password, { exact: true }).fill(account.password);
    await page.getByRole('button', { name: texts.button }).click();
  }

  test('a wrong app code empties the field in either language; a recovery code in lower case lets in', async () => {
    await standin.control('reset', {});
    await standin.control('script', {
      method: 'POST', path: '/v1/auth/mfa/totp/verify',
      answers: [1, 2].map(() => ({ status: 400, code: 'invalid_code', title: 'Wrong code' })),
    });
    const { page, context } = await open('/login?next=%2Fcrm');
    await signInTo(page, APP);
    const code = page.getByRole('textbox', { name: '6 digits from your authenticator app' });
    await code.waitFor();
    assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/mfa?next=%2Fcrm');
    await shot(page, 'mfa-en');
    await code.pressSequentially('123456');
    await page.getByText('The code is wrong or has already been used').waitFor();
    assert.equal(await code.inputValue(), '');
    await shot(page, 'mfa-wrong-en');
    await page.getByRole('button', { name: 'Русский' }).click();
    await page.getByText('Код неверен или уже использован').waitFor();
    const russian = page.getByRole('textbox', { name: '6 цифр из приложения-аутентификатора' });
    await russian.pressSequentially('654321');
    await page.getByText('Код неверен или уже использован').waitFor();
    assert.equal(await russian.inputValue(), '');
    assert.equal((await requests('/v1/auth/mfa/totp/verify')).length, 2);
    await shot(page, 'mfa-wrong-ru');

    await page.getByRole('radio', { name: 'Код восстановления' }).click();
    await page.getByLabel('Код восстановления').fill('k7m2p q9r-4t');
    await shot(page, 'mfa-recovery-ru');
    await page.getByRole('button', { name: 'Подтвердить' }).click();
    await page.locator('#start[data-status="ready"]').waitFor();
    assert.equal(new URL(page.url()).pathname, '/crm');
    const [sent] = await requests('/v1/auth/mfa/recovery/verify');
    assert.deepEqual(JSON.parse(sent.body), { code: 'K7M2PQ9R4T' });
    await context.close();
  });

  test('a new account sets up the app, sees its codes once and goes on', async () => {
    await standin.control('reset', {});
    const { totpCode, STEP_S } = await import(new URL('../../standin/dist/src/totp.js', import.meta.url).href);
    for (const locale of ['ru', 'en']) {
      const { page, context } = await open('/login', { locale, viewport: locale === 'ru' ? WIDE : NARROW });
      const texts = locale === 'ru' ? { email: 'Почта', password: 'Пароль', button: 'Войти' } : undefined;
      await signInTo(page, ENROL, texts);
      await page.locator('.auth-option').waitFor();
      await shot(page, `setup-method-${locale}`);
      await page.locator('.auth-option').click();
      await page.locator('svg.kit-qr').waitFor();
      await shot(page, `setup-app-${locale}`);
      const secret = (await page.locator('.auth-secret').textContent()).replace(/\s+/g, '');
      assert.match(secret, /^[A-Z2-7]{32}$/);
      if (locale === 'en') {
        await page.getByRole('textbox', { name: '6 digits from your authenticator app' }).pressSequentially(totpCode(secret, Math.floor(Date.now() / 1000 / STEP_S)));
        await page.locator('.auth-code-list').waitFor();
        await shot(page, 'codes-narrow-en');
        const shown = await page.locator('.auth-code-list code').allTextContents();
        assert.equal(shown.length, 10);
        for (const one of shown) assert.match(one, /^[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{5}$/);
        const next = page.getByRole('button', { name: 'Continue' });
        assert.equal(await next.isDisabled(), true);
        await page.getByLabel("I've saved the codes").check();
        await next.click();
        await page.locator('#start[data-status="ready"]').waitFor();
      }
      await context.close();
    }
  });
});

test('wide and narrow frames of every form', async () => {
  for (const [path, name] of [['/login', 'login'], ['/register', 'register'], ['/forgot-password', 'forgot']]) {
    for (const locale of ['en', 'ru']) {
      const { page, context } = await open(path, { locale, viewport: NARROW });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
      assert.equal(overflow, false, `${name} ${locale} is wider than a narrow window`);
      await shot(page, `${name}-narrow-${locale}`);
      await context.close();
    }
  }
});

test('no password, link token or code reaches an address, the console or the page\'s storage', async () => {
  // Runs last: every request of this file is in the log.
  const secrets = [DEMO.password, 'Correct horse 7', 'New horse 77', UNCONFIRMED.password, 'not the password',
    'anna-password-1', 'K7M2PQ9R4T', 'K7M2P-Q9R4T', 'k7m2p', 'JBSWY3DPEHPK3PXP'];
  for (const letter of await standin.control('mail')) if (letter.token) secrets.push(letter.token);
  const urls = (await standin.log()).map((entry) => entry.path + JSON.stringify(entry.query));
  const { page, context } = await open('/login');
  await page.getByLabel('Email').fill(DEMO.email);
  await page.getByLabel('Password', { exact: true }).fill('not the password');
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('alert').or(page.locator('.auth-field-error')).first().waitFor();
  const stored = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, history.state, location.href]));
  await context.close();
  for (const secret of secrets) {
    for (const [where, text] of [['request URLs', urls.join('\n')], ['storage', stored], ['console', pageConsole.join('\n')]]) {
      assert.equal(text.includes(secret), false, `a secret in the ${where}`);
    }
  }
});
