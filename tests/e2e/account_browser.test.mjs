// The account pages, the project list and the session-expired page in Chromium against a private
// stand-in (page and API on one plain http origin). Screenshots in build/artifacts/account-*.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './lib/chromium.mjs';
import { ROOT } from './lib/session.mjs';
import { startStandin } from './lib/standin.mjs';
import { WEB_DIST } from './lib/webdriver.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };
const IVAN = { email: 'ivan@velmor.test', password: 'ivan-password' };
const ANNA = { email: 'anna@velmor.test', password: 'anna-password-1' };
const PAVEL = { email: 'pavel@velmor.test', password: 'pavel-password-1' };
const KIRILL = { email: 'kirill@velmor.test', password: 'kirill-password-1' };
const LIZA = { email: 'liza@velmor.test', password: 'liza-password-1' };
const NINA = { email: 'nina@velmor.test', password: 'nina-password-1' };
const DEMO_SECRET = 'PXLINMXBDNGDMMX6TFHG2FQOQCRXCJJJ';
const ANNA_SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';

let standin;
let browser;
let totp;

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  ({ totp } = await import(pathToFileURL(join(ROOT, 'standin', 'dist', 'src', 'totp.js')).href));
  standin = await startStandin({ web: WEB_DIST });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await standin?.close();
});

async function call(method, path, body, token) {
  const answer = await fetch(standin.httpOrigin + path, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  return { status: answer.status, headers: answer.headers, body: text ? JSON.parse(text) : undefined };
}

// A full session of the account: the password, then the second factor when the account asks for it.
async function sessionOf(account, { secret, recovery } = {}) {
  const login = await call('POST', '/v1/auth/login', account);
  assert.equal(login.status, 200, JSON.stringify(login.body));
  let token = /velmor_session=([^;]+)/.exec(login.headers.get('set-cookie'))[1];
  if (secret) token = (await call('POST', '/v1/auth/mfa/totp/verify', { code: totp(secret, Date.now()) }, token)).body.session_token;
  if (recovery) token = (await call('POST', '/v1/auth/mfa/recovery/verify', { code: recovery }, token)).body.session_token;
  return token;
}

/** A signed-in page at `path`, in `locale`. */
async function open(path, account = DEMO, { locale = 'en', viewport = { width: 1280, height: 860 }, ...factor } = {}) {
  const context = await browser.newContext({ viewport });
  const token = await sessionOf(account, factor);
  await context.addCookies([{ name: 'velmor_session', value: token, url: standin.httpOrigin }]);
  await context.addInitScript((value) => localStorage.setItem('velmor.locale', value), locale);
  const page = await context.newPage();
  await page.goto(standin.httpOrigin + path);
  return page;
}

/** The stand-in's log once `seen` finds what it waits for in it. */
async function logUntil(seen) {
  for (;;) {
    const log = await standin.log();
    if (seen(log)) return log;
    await new Promise((done) => setTimeout(done, 100));
  }
}

const shot = (page, name) => page.screenshot({ animations: 'disabled', path: join(ARTIFACTS, `account-${name}.png`), fullPage: true });
const toast = (page, text) => page.locator('.kit-toast').filter({ hasText: text }).first().waitFor();

/** The texts of a table column's cells that take more than one line. */
const wrappedCells = (page, header) => page.evaluate((name) => {
  const table = document.querySelector('.kit-table');
  const column = [...table.querySelectorAll('thead th')].findIndex((th) => th.textContent.trim() === name);
  if (column < 0) throw new Error(`no column ${name}`);
  return [...table.querySelectorAll('tbody tr.kit-row')].map((row) => row.children[column]).filter((cell) => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1;
  }).map((cell) => cell.textContent);
}, header);

// Answers the step-up dialog with the account's code; `ahead` takes the next one, when the current
// one went on the sign-in (a code is good once).
async function stepUp(page, secret, { ahead = false } = {}) {
  const field = page.locator('.kit-code-field');
  await field.waitFor();
  await field.pressSequentially(totp(secret, Date.now() + (ahead ? 30_000 : 0)));
}

describe('the project list', () => {
  for (const [locale, width] of [['en', 1280], ['ru', 1280], ['ru', 420]]) {
    const narrow = width < 600 ? '-narrow' : '';
    test(`an approved account in ${locale}${narrow}: projects, invitations, archived projects`, async () => {
      await standin.control('reset', {});
      const context = await browser.newContext({ viewport: { width, height: 900 } });
      const token = await sessionOf(DEMO);
      await context.addCookies([{ name: 'velmor_session', value: token, url: standin.httpOrigin }]);
      const day = 86_400_000;
      await context.addInitScript(({ value, archived }) => {
        localStorage.setItem('velmor.locale', value);
        localStorage.setItem('velmor.lastProject', 'p2');
        if (!localStorage.getItem('velmor.archivedProjects')) localStorage.setItem('velmor.archivedProjects', archived);
      }, {
        value: locale,
        archived: JSON.stringify([
          { id: 'p-old', name: 'Old Bakery', delete_at: new Date(Date.now() + 5 * day).toISOString() },
          { id: 'p-gone', name: 'Закрытый магазин', delete_at: new Date(Date.now() - 2 * day).toISOString() },
          { id: 'p-long-gone', name: 'Forgotten', delete_at: new Date(Date.now() - 8 * day).toISOString() },
        ]),
      });
      const page = await context.newPage();
      await page.goto(`${standin.httpOrigin}/projects`);
      const rows = page.locator('.account-rows').first().locator('.account-row-name');
      await rows.first().waitFor();
      assert.deepEqual(await rows.allTextContents(), ['Velmor Demo', 'Second Shop', 'Студия «Север»']);
      const last = locale === 'en' ? 'last opened' : 'открывали последним';
      assert.match(await page.locator('.account-row').nth(1).textContent(), new RegExp(last));
      await page.getByText('Кофейня «Зерно»').waitFor();
      await page.getByText('Northwind Travel').waitFor();
      // Two days past its date: shown as deleted, without the copy button; eight days past: gone.
      const archived = page.locator('.account-row.is-archived');
      assert.equal(await archived.count(), 2);
      assert.equal(await archived.nth(0).getByRole('button').count(), 2);
      assert.equal(await archived.nth(1).getByRole('button').count(), 1);
      assert.equal(await page.getByText('Forgotten').count(), 0);
      await page.getByRole('button', { name: locale === 'en' ? 'Create project' : 'Создать проект' }).first().waitFor();
      await shot(page, `projects-${locale}${narrow}`);
      if (locale === 'ru') {
        await page.getByRole('button', { name: 'Создать проект' }).first().click();
        await page.getByRole('dialog', { name: 'Новый проект' }).getByRole('textbox', { name: 'Название' }).waitFor();
        await shot(page, `create-ru${narrow}`);
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
      }

      await archived.nth(1).getByRole('button').click();
      await page.waitForFunction(() => document.querySelectorAll('.account-row.is-archived').length === 1);
      await context.close();
    });
  }

  test('a pending sign-up: the banner, "Check again" and no creation; a declined one', async () => {
    await standin.control('reset', {});
    const page = await open('/projects', KIRILL, { locale: 'ru' });
    await page.getByText('Заявка на регистрацию на рассмотрении.').waitFor();
    await page.getByText('Проектов пока нет', { exact: true }).waitFor();
    await page.getByText('Примите приглашение в проект — оно приходит на почту учётной записи.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Создать проект' }).count(), 0);
    await shot(page, 'projects-pending-ru');
    await page.getByRole('button', { name: 'Проверить снова' }).click();
    await toast(page, 'Заявка всё ещё на рассмотрении');
    // "?create=1" still opens the dialog: it only explains.
    await page.goto(`${standin.httpOrigin}/projects?create=1`);
    await page.getByRole('dialog', { name: 'Заявка на регистрацию на рассмотрении' }).waitFor();
    await page.context().close();

    const declined = await open('/projects', LIZA);
    await declined.getByText('Your sign-up was declined.').waitFor();
    await declined.getByText('No projects yet').waitFor();
    await shot(declined, 'projects-rejected-en');
    await declined.context().close();
  });

  test('an unconfirmed address: the invitations ask for the confirmation letter, then count the limit down', async () => {
    await standin.control('reset', {});
    // A signed-in account whose address is unconfirmed cannot be made through the stand-in's sign-in,
    // which refuses such an account: the server's answer is scripted. The field takes any address;
    // the letter goes to an unconfirmed one.
    await standin.control('script', { method: 'GET', path: '/v1/invitations', answers: [{ status: 403, code: 'email_not_verified' }] });
    const page = await open('/projects');
    const banner = page.locator('.kit-banner').filter({ hasText: 'Confirm your email.' });
    await banner.getByText("Invitations are shown and accepted only for a confirmed address. We'll resend the confirmation link:").waitFor();
    const send = banner.getByRole('button', { name: 'Send email' });
    const email = banner.getByRole('textbox', { name: 'Email' });
    await send.click();
    await banner.getByText('Enter your email', { exact: true }).waitFor();
    await email.fill('nina@velmor');
    await send.click();
    await banner.getByText('This email looks wrong', { exact: true }).waitFor();
    await email.fill(` ${NINA.email} `);
    for (let sent = 1; sent <= 3; sent += 1) {
      await send.click();
      await banner.getByText('If the address is registered and not confirmed, an email is on its way').waitFor();
      await logUntil((log) => log.filter((entry) => entry.path === '/v1/auth/email/resend').length === sent);
    }
    const letters = (await standin.control('mail')).filter((letter) => letter.to === NINA.email && letter.kind === 'confirm');
    assert.equal(letters.length, 3);
    const resends = (await standin.log()).filter((entry) => entry.path === '/v1/auth/email/resend');
    assert.deepEqual(resends.map((entry) => JSON.parse(entry.body)), Array(3).fill({ email: NINA.email }));
    // The fourth within the window: the server's wait counts down on the button.
    await send.click();
    await banner.getByText(/^You can send 3 emails per 15 minutes\. Try again in 1[45]:\d\d$/).waitFor();
    await banner.getByRole('button', { name: /^Available in 1[45]:\d\d$/ }).waitFor();
    assert.ok(await banner.getByRole('button', { name: /^Available in/ }).isDisabled());
    await shot(page, 'projects-unverified-en');
    await page.context().close();
  });

  test('"?create=1" opens the dialog and leaves the address; the name is checked; the project opens', async () => {
    await standin.control('reset', {});
    const page = await open('/projects?create=1');
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await dialog.waitFor();
    await page.waitForFunction(() => location.pathname === '/projects' && location.search === '');
    const name = dialog.getByRole('textbox', { name: 'Name' });
    await name.fill('x'.repeat(81));
    await dialog.getByText('81/80').waitFor();
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.getByText('80 characters at most').waitFor();
    await shot(page, 'create-en');
    await name.fill('   Coffee Corner   ');
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await toast(page, 'Project created: Coffee Corner');
    await page.waitForFunction(() => /^\/projects\/proj\d+/.test(location.pathname));
    const created = (await standin.log()).find((entry) => entry.method === 'POST' && entry.path === '/v1/projects');
    assert.equal(JSON.parse(created.body).name, 'Coffee Corner');
    await page.context().close();
  });

  test('"signup_not_approved" turns the dialog into the explanation', async () => {
    await standin.control('reset', {});
    const page = await open('/projects?create=1');
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Refused');
    await standin.control('script', { method: 'POST', path: '/v1/projects', answers: [{ status: 403, code: 'signup_not_approved' }] });
    await dialog.getByRole('button', { name: 'Create project' }).click();
    const explained = page.getByRole('dialog', { name: 'Your sign-up is under review' });
    await explained.waitFor();
    await explained.getByRole('button', { name: 'Close' }).last().click();
    await explained.waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('accepting an invitation revoked meanwhile: the message, and the row goes', async () => {
    await standin.control('reset', {});
    const page = await open('/projects');
    const row = page.locator('.account-invitation').filter({ hasText: 'Кофейня «Зерно»' });
    await row.waitFor();
    await standin.control('invitations', { id: 'inv1', status: 'revoked' });
    await row.getByRole('button', { name: 'Accept' }).click();
    await toast(page, 'The invitation was revoked or has expired');
    await row.waitFor({ state: 'detached' });
    // The other one is accepted: the project's page opens.
    await page.locator('.account-invitation').filter({ hasText: 'Northwind Travel' }).getByRole('button', { name: 'Accept' }).click();
    await toast(page, "You've joined the project: Northwind Travel");
    await page.waitForFunction(() => location.pathname.startsWith('/projects/p5'));
    await page.context().close();
  });

  test('leaving: the only owner is refused, a member leaves', async () => {
    await standin.control('reset', {});
    const page = await open('/projects');
    const leave = async (name) => {
      await page.getByRole('button', { name: `Actions with ${name}` }).click();
      await page.getByRole('menuitem', { name: 'Leave project' }).click();
      await page.getByRole('alertdialog', { name: `Leave “${name}”?` }).getByRole('button', { name: 'Leave project' }).click();
    };
    await leave('Second Shop');
    await toast(page, "You're the only owner. Appoint another one first: Project › General");
    await leave('Студия «Север»');
    await toast(page, 'You left “Студия «Север»”');
    await page.getByText('Студия «Север»', { exact: true }).waitFor({ state: 'detached' });
    await page.context().close();
  });
});

test('a project opens once its token is in hand; an unavailable one stays on the list, which reloads', async () => {
  await standin.control('reset', {});
  const page = await open('/projects');
  await page.getByRole('button', { name: 'Open Студия «Север»' }).waitFor();
  await standin.control('script', {
    method: 'POST', path: '/v1/auth/token', answers: [{ status: 403, code: 'permission_denied', delayMs: 300 }],
  });
  const before = (await standin.log()).length;
  await page.getByRole('button', { name: 'Open Студия «Север»' }).click();
  await toast(page, 'The project is unavailable: it was archived, suspended or you were removed. The list is updated');
  assert.equal(new URL(page.url()).pathname, '/projects');
  const refused = (await standin.log()).slice(before).map((entry) => `${entry.method} ${entry.path}`);
  assert.equal(refused[0], 'POST /v1/auth/token');
  // The list is asked for again.
  await logUntil((log) => log.slice(before + 1).some((entry) => entry.method === 'GET' && entry.path === '/v1/projects'));

  await page.getByRole('button', { name: 'Open Студия «Север»' }).click();
  await page.waitForFunction(() => location.pathname.startsWith('/projects/p3'));
  const log = await logUntil((entries) => entries.some((entry) => entry.path.startsWith('/v1/projects/p3/')));
  const forP3 = (entry) => entry.method === 'POST' && entry.path === '/v1/auth/token' && JSON.parse(entry.body || '{}').project_id === 'p3';
  const firstCall = log.findIndex((entry) => entry.path.startsWith('/v1/projects/p3/'));
  assert.ok(log.slice(before + 1, firstCall).some(forP3), log.map((entry) => entry.path).join(' '));
  await page.context().close();
});

test('a session ended elsewhere: the next call brings the notice, and signing in comes back', async () => {
  await standin.control('reset', {});
  const page = await open('/account/sessions');
  await page.getByText('This device').waitFor();
  await standin.control('sessions/end', { email: DEMO.email });
  await page.getByRole('link', { name: 'Log', exact: true }).click();
  await page.getByRole('heading', { name: 'Your session has ended' }).waitFor();
  assert.equal(new URL(page.url()).searchParams.get('next'), '/account/log');
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByLabel('Email').fill(DEMO.email);
  await page.getByLabel('Password', { exact: true }).fill(DEMO.password);
  await page.getByRole('button', { name: 'Sign in' }).last().click();
  await page.waitForFunction(() => location.pathname === '/account/log');
  await page.locator('.kit-table tbody tr.kit-row').first().waitFor();
  await page.context().close();
});

const TABS = {
  ru: ['Безопасность', 'Пароль', 'Сессии', 'Журнал', 'Служебный бот'],
  en: ['Security', 'Password', 'Sessions', 'Log', 'Staff bot'],
};

for (const locale of ['ru', 'en']) test(`the five tabs in ${locale}`, async () => {
  await standin.control('reset', {});
  const page = await open('/account', DEMO, { locale });
  const paths = ['security', 'password', 'sessions', 'log', 'bot'];
  for (const [tab, path] of TABS[locale].map((name, i) => [name, paths[i]])) {
    await page.getByRole('link', { name: tab, exact: true }).click();
    await page.waitForFunction((name) => document.querySelector('.kit-tab[aria-current=page]')?.textContent === name, tab);
    await page.locator('.kit-skeleton').first().waitFor({ state: 'detached' }).catch(() => {});
    await page.waitForFunction(() => !document.querySelector('.kit-skeleton'));
    await shot(page, `tab-${path}-${locale}`);
  }
  await page.context().close();
});

describe('the session-expired page', () => {
  for (const locale of ['en', 'ru']) {
    test(`in ${locale}: "Sign in" carries an acceptable "next" only`, async () => {
      const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
      await context.addInitScript((value) => localStorage.setItem('velmor.locale', value), locale);
      const page = await context.newPage();
      await page.goto(`${standin.httpOrigin}/session-expired?next=${encodeURIComponent('/account/log?x=1')}`);
      const title = locale === 'en' ? 'Your session has ended' : 'Сессия закончилась';
      await page.getByRole('heading', { name: title }).waitFor();
      await shot(page, `session-expired-${locale}`);
      await page.getByRole('button', { name: locale === 'en' ? 'Sign in' : 'Войти' }).click();
      await page.waitForFunction(() => location.pathname === '/login');
      assert.equal(new URL(page.url()).searchParams.get('next'), '/account/log?x=1');
      await page.goto(`${standin.httpOrigin}/session-expired?next=${encodeURIComponent('https://evil.example/')}`);
      await page.getByRole('button', { name: locale === 'en' ? 'Sign in' : 'Войти' }).click();
      await page.waitForFunction(() => location.pathname === '/login');
      assert.equal(new URL(page.url()).search, '');
      await context.close();
    });
  }
});

describe('security', () => {
  test('removing the app asks for the second factor, then the list shows it gone', async () => {
    await standin.control('reset', {});
    const page = await open('/account');
    await page.getByText('Connected', { exact: true }).waitFor();
    await shot(page, 'security-en');
    await page.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.getByRole('alertdialog', { name: 'Remove the authenticator app?' }).getByRole('button', { name: 'Remove app' }).click();
    await stepUp(page, DEMO_SECRET);
    await toast(page, 'App removed');
    await page.getByText('Not connected', { exact: true }).waitFor();
    await page.context().close();
  });

  test('the last factor cannot be removed', async () => {
    await standin.control('reset', {});
    const page = await open('/account', ANNA, { secret: ANNA_SECRET });
    await page.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Remove app' }).click();
    await stepUp(page, ANNA_SECRET, { ahead: true });
    await toast(page, "You can't remove your last factor: add another one first");
    await page.getByText('Connected', { exact: true }).waitFor();
    await page.context().close();
  });

  test('a passkey-only account connects the app and sees its new codes before the toast', async () => {
    await standin.control('reset', {});
    // The only recovery code goes on this sign-in: the account holds none afterwards.
    const page = await open('/account', PAVEL, { recovery: 'M5N6P7Q8R9', locale: 'ru' });
    await page.getByText('Коды закончились — создайте новые').waitFor();
    await page.getByRole('button', { name: 'Подключить' }).click();
    const enroll = page.getByRole('dialog', { name: 'Подключение приложения' });
    const key = (await enroll.locator('.auth-secret').textContent()).replace(/\s+/g, '');
    await enroll.locator('.kit-code-field, input[autocomplete="one-time-code"]').first().pressSequentially(totp(key, Date.now()));
    const codes = page.getByRole('dialog', { name: 'Новые коды восстановления' });
    await codes.waitFor();
    assert.equal(await codes.locator('.auth-code-list li').count(), 10);
    assert.equal(await page.locator('.kit-toast').filter({ hasText: 'Приложение подключено' }).count(), 0);
    await shot(page, 'codes-ru');
    await codes.getByRole('checkbox').check();
    await codes.getByRole('button', { name: 'Готово' }).click();
    await toast(page, 'Приложение подключено');
    await page.getByText('Подключено', { exact: true }).waitFor();
    await page.context().close();
  });

  test('a passkey made by the browser\'s authenticator is added; the same one again is refused', async () => {
    await standin.control('reset', {});
    // Passkeys belong to a host name: the page is opened on "localhost", not on an address.
    const origin = standin.httpOrigin.replace('127.0.0.1', 'localhost');
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    await context.addCookies([{ name: 'velmor_session', value: await sessionOf(DEMO), url: origin }]);
    await context.addInitScript(() => localStorage.setItem('velmor.locale', 'en'));
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('WebAuthn.enable');
    const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', { options: {
      protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true,
      automaticPresenceSimulation: true,
    } });
    await page.goto(`${origin}/account`);
    await page.getByText('MacBook Touch ID').waitFor();
    await page.getByRole('button', { name: 'Add passkey' }).click();
    const dialog = page.getByRole('dialog', { name: 'New passkey' });
    await dialog.getByRole('button', { name: 'Add passkey' }).click();
    await dialog.getByText('Enter a name', { exact: true }).waitFor();
    await dialog.getByRole('textbox', { name: 'Passkey name' }).fill('  Work laptop  ');
    await dialog.getByRole('button', { name: 'Add passkey' }).click();
    await stepUp(page, DEMO_SECRET);
    await toast(page, 'Passkey added');
    await dialog.waitFor({ state: 'detached' });
    const row = page.locator('.account-row').filter({ hasText: 'Work laptop' });
    await row.getByText(/^Added .* · never used$/).waitFor();
    await shot(page, 'passkey-added-en');

    // The server kept the credential the authenticator made, under the trimmed name.
    const { credentials } = await cdp.send('WebAuthn.getCredentials', { authenticatorId });
    assert.equal(credentials.length, 1);
    const sent = (await standin.log()).filter((entry) => entry.path === '/v1/auth/mfa/passkey/register/verify').map((entry) => JSON.parse(entry.body));
    assert.equal(sent.length, 1);
    assert.equal(sent[0].name, 'Work laptop');
    assert.equal(sent[0].credential.id, Buffer.from(credentials[0].credentialId, 'base64').toString('base64url'));

    // The authenticator already holds a passkey of this account: the platform refuses a second.
    await page.getByRole('button', { name: 'Add passkey' }).click();
    await dialog.getByRole('textbox', { name: 'Passkey name' }).fill('Again');
    await dialog.getByRole('button', { name: 'Add passkey' }).click();
    await dialog.getByText('This passkey is already added').waitFor();
    assert.equal((await cdp.send('WebAuthn.getCredentials', { authenticatorId })).credentials.length, 1);
    await context.close();
  });

  test('new codes: two left makes the button primary; Escape does not close their dialog', async () => {
    await standin.control('reset', {});
    const page = await open('/account');
    const button = page.getByRole('button', { name: 'Generate new codes' });
    assert.match(await button.getAttribute('class'), /kit-button-primary/);
    await page.getByLabel('2 of 10 codes left').waitFor();
    await button.click();
    await page.getByRole('dialog', { name: 'Generate new recovery codes?' }).getByRole('button', { name: 'Generate' }).click();
    await stepUp(page, DEMO_SECRET);
    const codes = page.getByRole('dialog', { name: 'New recovery codes' });
    await codes.waitFor();
    await page.keyboard.press('Escape');
    await page.waitForTimeout(0);
    assert.ok(await codes.isVisible());
    await codes.getByRole('checkbox').check();
    await codes.getByRole('button', { name: 'Done' }).click();
    await codes.waitFor({ state: 'detached' });
    await page.getByLabel('10 of 10 codes left').waitFor();
    await page.context().close();
  });
});

test('password: every message, then the change ends the other sessions', async () => {
  await standin.control('reset', {});
  const page = await open('/account/password');
  const other = await sessionOf(DEMO);
  const field = (name) => page.getByLabel(name, { exact: true });
  const submit = () => page.getByRole('button', { name: 'Change password' }).last().click();
  const sees = (text) => page.getByText(text, { exact: true }).waitFor();
  await submit();
  await sees('Enter your current password');
  await sees('Choose a new password');
  await field('Current password').fill('demo-password');
  await field('New password').fill('short');
  await submit();
  await sees('The password is too simple: use 10 to 128 characters');
  await field('New password').fill('aaaaaaaaaaaa');
  await submit();
  await sees('The password is too simple: it has fewer than 4 different characters');
  await field('Current password').fill('fresh-secret-42');
  await field('New password').fill('fresh-secret-42');
  await submit();
  await sees('The new password is the same as the current one');
  await field('New password').fill('fresh-secret-43');
  await field('Repeat the new password').fill('fresh-secret-44');
  await submit();
  await sees("The passwords don't match");
  await field('Repeat the new password').fill('fresh-secret-43');
  await submit();
  await stepUp(page, DEMO_SECRET);
  await sees('The current password is wrong');
  await field('Current password').fill('demo-password');
  await field('New password').fill('demodemodemo');
  await field('Repeat the new password').fill('demodemodemo');
  await submit();
  await sees('The password is too simple: it looks like your email');
  await field('New password').fill('fresh-secret-43');
  await field('Repeat the new password').fill('fresh-secret-43');
  await submit();
  await toast(page, 'Password changed. Other sessions have ended');
  assert.equal(await field('Current password').inputValue(), '');
  assert.equal((await call('GET', '/v1/auth/session', undefined, other)).status, 401);
  await page.context().close();
});

describe('sessions', () => {
  test('with one session "Sign out everywhere else" is disabled; with three it ends two', async () => {
    await standin.control('reset', {});
    const page = await open('/account/sessions', IVAN);
    await page.getByText('This device').waitFor();
    assert.ok(await page.getByRole('button', { name: 'Sign out everywhere else' }).isDisabled());
    await sessionOf(IVAN);
    await sessionOf(IVAN);
    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll('.kit-table tbody tr').length === 3);
    await page.getByRole('button', { name: 'Sign out everywhere else' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Sign out others' }).click();
    await toast(page, '2 sessions ended');
    await page.waitForFunction(() => document.querySelectorAll('.kit-table tbody tr').length === 1);
    await page.context().close();
  });

  for (const locale of ['en', 'ru']) {
    test(`the demo account's sessions in ${locale}`, async () => {
      await standin.control('reset', {});
      const page = await open('/account/sessions', DEMO, { locale });
      await page.getByText(locale === 'en' ? 'Velmor app · Android' : 'Приложение Velmor · Android').waitFor();
      await page.getByText('Edge · Windows').waitFor();
      await page.getByText('Safari · iOS').waitFor();
      // Dates of sign-in keep to one line, whatever their length.
      assert.deepEqual(await wrappedCells(page, locale === 'en' ? 'Signed in' : 'Вход'), []);
      await shot(page, `sessions-${locale}`);
      await page.context().close();
    });
  }
});

describe('security log', () => {
  for (const locale of ['en', 'ru']) {
    test(`pages of 50 in ${locale}, "load more" at the boundary`, async () => {
      await standin.control('reset', {});
      const page = await open('/account/log', DEMO, { locale });
      const rows = page.locator('.kit-table tbody tr.kit-row');
      await page.waitForFunction(() => document.querySelectorAll('.kit-table tbody tr.kit-row').length >= 20);
      await shot(page, `log-${locale}`);
      await page.getByRole('button', { name: locale === 'en' ? 'More' : 'Ещё', exact: true }).click();
      await page.waitForFunction(() => !document.querySelector('.kit-table-more'));
      const calls = (await standin.log()).filter((entry) => entry.path === '/v1/audit/mine');
      assert.deepEqual(calls.map((entry) => entry.query.before_seq?.[0] ?? null), [null, '11']);
      assert.ok(await rows.count() > 50);
      await page.context().close();
    });
  }
});

describe('staff bot', () => {
  const BOT = {
    en: { unlinked: 'Not linked', link: 'Link Telegram', title: 'Open the bot and press “Start”', qr: 'QR code of the link to the bot',
      left: /The link works once, until .* — 1[45]:\d\d left/, linked: 'Telegram linked' },
    ru: { unlinked: 'Не привязан', link: 'Привязать Telegram', title: 'Откройте бот и нажмите «Start»', qr: 'QR-код ссылки на бот',
      left: /Ссылка сработает один раз, до .* — осталось 1[45]:\d\d/, linked: 'Telegram привязан' },
  };
  for (const locale of ['en', 'ru']) {
    test(`in ${locale}: a link with its QR code turns linked after "Start" and a return to the window`, async () => {
      const texts = BOT[locale];
      await standin.control('reset', {});
      const page = await open('/account/staff-bot', DEMO, { locale });
      await page.getByText(texts.unlinked, { exact: true }).waitFor();
      await shot(page, `bot-unlinked-${locale}`);
      const popup = page.context().waitForEvent('page');
      await page.getByRole('button', { name: texts.link }).click();
      const opened = await popup;
      await page.getByRole('heading', { name: texts.title }).waitFor();
      await page.getByRole('img', { name: texts.qr }).waitFor();
      await page.getByText(texts.left).waitFor();
      await shot(page, `bot-waiting-${locale}`);
      await opened.close();
      await standin.control('staffbot', { action: 'start', email: DEMO.email, username: 'dana_demo' });
      await page.bringToFront();
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await toast(page, texts.linked);
      await page.getByText('@dana_demo').waitFor();
      await shot(page, `bot-linked-${locale}`);
      await page.context().close();
    });
  }

  test('a link that expires while shown turns into the expired view', async () => {
    await standin.control('reset', {});
    const page = await open('/account/staff-bot', DEMO, { locale: 'ru' });
    await page.getByText('Не привязан', { exact: true }).waitFor();
    // Links the stand-in issues now run out four seconds from the real now.
    await standin.control('clock', { seconds: -(15 * 60 - 4) });
    page.context().on('page', (extra) => void extra.close());
    await page.getByRole('button', { name: 'Привязать Telegram' }).click();
    await page.getByRole('heading', { name: 'Откройте бот и нажмите «Start»' }).waitFor();
    await page.getByText('Ссылка истекла.').waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Получить новую ссылку' }).waitFor();
    await page.context().close();
  });

  test('"not set up": the page says so for the rest of its life', async () => {
    await standin.control('reset', {});
    await standin.control('staffbot', { action: 'unconfigured' });
    const page = await open('/account/staff-bot');
    page.context().on('page', (extra) => void extra.close());
    await page.getByRole('button', { name: 'Link Telegram' }).click();
    await page.getByText("The staff bot isn't set up on the platform").waitFor();
    await page.context().close();
  });
});

test('the five tabs in Russian, narrow', async () => {
  await standin.control('reset', {});
  const page = await open('/account/password', DEMO, { locale: 'ru', viewport: { width: 420, height: 860 } });
  const tab = page.getByRole('link', { name: 'Пароль', exact: true });
  await tab.waitFor();
  assert.equal(await tab.getAttribute('aria-current'), 'page');
  await shot(page, 'password-ru-narrow');
  await page.context().close();
});
