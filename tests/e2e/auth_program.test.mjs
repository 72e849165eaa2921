// The sign-in screens inside the real program, against the stand-in on the development origin: a
// new account from sign-up to its app set-up (the code computed from the QR code on screen), the
// second factor with wrong codes in both languages and a recovery code, a sign-in limit counting
// down, and no secret in the program's output, the page's storage or any address it asked for.
// Screenshots go to build/artifacts/auth-program-*.png.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { By } from 'selenium-webdriver';
import { ROOT, waitFor } from './lib/session.mjs';
import { closeProgram, programAtSignIn, signIn } from './lib/signed_program.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
const NEWCOMER = { email: 'newcomer@example.com', password: 'Program horse 42' };
const APP = { email: 'anna@velmor.test', password: 'anna-password-1', secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP', recovery: 'K7M2PQ9R4T' };
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };

const { totpCode, stepAt } = await import(pathToFileURL(join(ROOT, 'standin', 'dist', 'src', 'totp.js')).href);

const go = (driven, path) => driven.run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);
const where = (driven) => driven.run(() => location.pathname);
const text = (driven) => driven.run(() => document.body.innerText);
const sees = (driven, wanted, what = wanted) => waitFor(async () => (await text(driven)).includes(wanted), { what, timeout: 20000 });

async function shot(driven, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await driven.run(() => document.fonts.ready.then(() => true));
  await driven.screenshot(join(ARTIFACTS, `auth-program-${name}.png`));
}

/** A code the account's app would not show now, nor a step either side. */
function wrongCode(secret, seed) {
  const step = stepAt(Date.now());
  const near = new Set([-2, -1, 0, 1, 2].map((d) => totpCode(secret, step + d)));
  for (let n = seed; ; n += 1) {
    const code = String(n % 1_000_000).padStart(6, '0');
    if (!near.has(code)) return code;
  }
}

/** The program's output, the page's storage and the addresses asked for hold none of the secrets. */
async function assertNoSecrets(driven, standin, secrets) {
  const stored = await driven.run(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, history.state, location.href]));
  const urls = (await standin.log()).map((entry) => entry.path + JSON.stringify(entry.query)).join('\n');
  for (const secret of secrets.filter(Boolean)) {
    for (const [place, content] of [['program output', driven.output()], ['page storage', stored], ['request addresses', urls]]) {
      assert.equal(content.includes(secret), false, `a secret (${secret.slice(0, 3)}…) in the ${place}`);
    }
  }
}

describe('sign-in in the program', () => {
  test('a new account: sign-up, the mail link, sign-in, the app from the QR code on screen, the codes, then the projects', async () => {
    await withDevOrigin(async (standin) => {
      const running = await programAtSignIn('en');
      const { driven } = running;
      const { driver } = driven;
      try {
        await shot(driven, 'login-en');
        await go(driven, '/register');
        await waitFor(async () => (await where(driven)) === '/register', { what: 'the sign-up' });
        await driver.findElement(By.css('input[type="email"]')).sendKeys(NEWCOMER.email);
        await driver.findElement(By.css('input[autocomplete="new-password"]')).sendKeys(NEWCOMER.password);
        await driver.findElement(By.css('form button[type="submit"]')).click();
        await sees(driven, 'Check your email');
        await shot(driven, 'check-mail-en');

        const letter = (await standin.control('mail')).filter((l) => l.to === NEWCOMER.email && l.kind === 'confirm').at(-1);
        assert.ok(letter?.token, 'a confirmation letter');
        await go(driven, letter.link);
        await sees(driven, 'Email confirmed');
        await shot(driven, 'verified-en');
        assert.equal((await standin.log()).filter((entry) => entry.path === '/v1/auth/email/verify').length, 1);

        await driver.findElement(By.xpath('//a[normalize-space()="Sign in"] | //button[normalize-space()="Sign in"]')).click();
        await waitFor(async () => (await where(driven)) === '/login', { what: 'the sign-in' });
        await waitFor(() => driven.run(() => !!document.querySelector('input[type="email"]')), { what: 'the form' });
        await signIn(driven, NEWCOMER);
        await waitFor(async () => (await where(driven)) === '/mfa/setup', { what: 'the set-up', timeout: 20000 });
        await waitFor(() => driven.run(() => !!document.querySelector('.auth-option')), { what: 'the methods' });
        await shot(driven, 'setup-method-en');
        await driver.findElement(By.css('.auth-option')).click();
        await waitFor(() => driven.run(() => !!document.querySelector('svg.kit-qr')
          && !document.querySelector('.auth-secret[aria-busy="true"]')), { what: 'the QR code' });

        // What a phone would read from the screen.
        const file = join(ARTIFACTS, 'auth-program-setup-app-en.png');
        await shot(driven, 'setup-app-en');
        const image = PNG.sync.read(readFileSync(file));
        const read = jsQR(new Uint8ClampedArray(image.data), image.width, image.height);
        assert.ok(read, 'the QR code on screen reads');
        const uri = new URL(read.data);
        assert.equal(uri.protocol, 'otpauth:');
        const secret = uri.searchParams.get('secret');
        const manual = (await driver.findElement(By.css('.auth-secret')).getText()).replace(/\s+/g, '');
        assert.equal(secret, manual, 'the QR code and the manual key are one key');

        const code = await driver.findElement(By.css('input[autocomplete="one-time-code"]'));
        await code.sendKeys(totpCode(secret, stepAt(Date.now())));
        await waitFor(() => driven.run(() => document.querySelectorAll('.auth-code-list li').length === 10), { what: 'the recovery codes' });
        await shot(driven, 'codes-en');
        const codes = (await driven.run(() => [...document.querySelectorAll('.auth-code-list code')].map((c) => c.textContent)));
        const next = await driver.findElement(By.xpath('//button[normalize-space()="Continue"]'));
        assert.equal(await next.isEnabled(), false);
        await driver.findElement(By.xpath('//label[contains(normalize-space(), "saved the codes")]')).click();
        await waitFor(() => next.isEnabled(), { what: 'Continue enabled' });
        await next.click();
        await waitFor(async () => (await where(driven)) === '/projects', { what: 'the projects', timeout: 20000 });

        await assertNoSecrets(driven, standin, [NEWCOMER.password, secret, letter.token, ...codes, ...codes.map((c) => c.replace('-', ''))]);
      } finally {
        await closeProgram(running);
      }
    });
  });

  test('the second factor: wrong codes in both languages empty the field; a recovery code in lower case with a blank and a dash lets in', async () => {
    await withDevOrigin(async (standin) => {
      // A project of her own to land in.
      await standin.control('membership', { project_id: 'p2', user_id: 'u6', member: true });
      const running = await programAtSignIn('en');
      const { driven } = running;
      const { driver } = driven;
      try {
        await signIn(driven, APP);
        await waitFor(async () => (await where(driven)) === '/mfa', { what: 'the second factor', timeout: 20000 });
        const field = () => driver.findElement(By.css('input[autocomplete="one-time-code"]'));
        await waitFor(() => driven.run(() => !!document.querySelector('input[autocomplete="one-time-code"]')), { what: 'the code field' });
        await shot(driven, 'mfa-en');
        await (await field()).sendKeys(wrongCode(APP.secret, 123456));
        await sees(driven, 'The code is wrong or has already been used');
        assert.equal(await (await field()).getAttribute('value'), '');
        await shot(driven, 'mfa-wrong-en');

        await driver.findElement(By.xpath('//button[normalize-space()="Русский"]')).click();
        await sees(driven, 'Код неверен или уже использован');
        await (await field()).sendKeys(wrongCode(APP.secret, 654321));
        await waitFor(() => driven.run(() => (document.querySelector('input[autocomplete="one-time-code"]')?.value ?? 'x') === ''), { what: 'the emptied field' });
        await sees(driven, 'Код неверен или уже использован');
        assert.equal((await standin.log()).filter((entry) => entry.path === '/v1/auth/mfa/totp/verify').length, 2);
        await shot(driven, 'mfa-wrong-ru');

        await driver.findElement(By.xpath('//*[@role="radio"][normalize-space()="Код восстановления"]')).click();
        const recovery = await driver.findElement(By.css('input[placeholder="XXXXX-XXXXX"]'));
        // Typed as the browser suite types it; the field keeps the dash and the blank, upper-cased.
        await recovery.sendKeys('k7m2p q9r-4t');
        await waitFor(() => driven.run(() => document.querySelector('input[placeholder="XXXXX-XXXXX"]').value === 'K7M2P Q9R-4T'),
          { what: 'the typed code with its dash' });
        await shot(driven, 'mfa-recovery-ru');
        await driver.findElement(By.xpath('//form//button[normalize-space()="Подтвердить"]')).click();
        await waitFor(async () => (await where(driven)).startsWith('/projects/p2'), { what: 'the first project', timeout: 30000 });
        const [sent] = (await standin.log()).filter((entry) => entry.path === '/v1/auth/mfa/recovery/verify');
        assert.deepEqual(JSON.parse(sent.body), { code: APP.recovery });

        await assertNoSecrets(driven, standin, [APP.password, APP.secret, APP.recovery, 'K7M2P-Q9R4T', 'k7m2p']);
      } finally {
        await closeProgram(running);
      }
    });
  });

  test('a sign-in limit counts down on the button; the screen in Russian', async () => {
    await withDevOrigin(async (standin) => {
      await standin.control('script', {
        method: 'POST', path: '/v1/auth/device/login', answers: [{ status: 429, code: 'rate_limited', title: 'Too many', retryAfter: 125 }],
      });
      const running = await programAtSignIn('ru');
      const { driven } = running;
      const { driver } = driven;
      try {
        await shot(driven, 'login-ru');
        await driver.findElement(By.xpath('//button[normalize-space()="English"]')).click();
        await sees(driven, 'Sign in');
        // Every text the button shows, from before the answer on.
        await driven.run(() => {
          window.__labels = [];
          const button = document.querySelector('form button[type="submit"]');
          new MutationObserver(() => window.__labels.push(button.textContent)).observe(button, { subtree: true, childList: true, characterData: true });
        });
        await signIn(driven, DEMO);
        await waitFor(async () => (await driven.run(() => window.__labels)).some((label) => label.includes('2:04')), { what: '2:04', timeout: 20000 });
        const labels = (await driven.run(() => window.__labels)).filter((label) => label.includes('Available in'));
        assert.equal(labels[0], 'Available in 2:05');
        assert.ok(labels.includes('Available in 2:04'));
        assert.equal(await driver.findElement(By.css('form button[type="submit"]')).isEnabled(), false);
        await sees(driven, 'Too many sign-in attempts. Try again in');
        await shot(driven, 'login-limited-en');
        await assertNoSecrets(driven, standin, [DEMO.password]);
      } finally {
        await closeProgram(running);
      }
    });
  });
});
