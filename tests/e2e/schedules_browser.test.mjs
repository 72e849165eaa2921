// Working schedules in real Chromium against a private stand-in serving the built page: the week's
// checks and save, exceptions, rights and unsaved edits, in English and Russian; screenshots in
// build/artifacts/schedules/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { startStandin } from './lib/standin.mjs';
import { WEB_DIST } from './lib/webdriver.mjs';
import { launchChromium } from './lib/chromium.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'schedules');
const SCREEN = '/projects/p1/settings/routing/schedules';
const PROJECT = '/v1/projects/p1/routing/schedules/project/p1';
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };
const IVAN = { email: 'ivan@velmor.test', password: 'ivan-password' };

let standin;
let browser;

before(async () => {
  standin = await startStandin({ web: WEB_DIST });
  browser = await launchChromium();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await standin?.close();
});

const T = {
  en: { overlap: 'Intervals overlap', fix: 'Fix the intervals marked in red', edit: 'Edit Monday', add: 'Add interval', save: 'Save week', saved: 'Week saved', from: 'Monday: From 2', to: 'Monday: to 2' },
  ru: { overlap: 'Интервалы пересекаются', fix: 'Исправьте интервалы, отмеченные красным', edit: 'Изменить: Понедельник', add: 'Добавить интервал', save: 'Сохранить неделю', saved: 'Неделя сохранена', from: 'Понедельник: С 2', to: 'Понедельник: до 2' },
};

async function open(account = DEMO, { locale = 'en', width = 1280, height = 900, scale = 1 } = {}) {
  await standin.control('reset', {});
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, locale: locale === 'ru' ? 'ru-RU' : 'en-US' });
  await context.addInitScript((l) => localStorage.setItem('velmor.locale', l), locale);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.errors = errors;
  await page.goto(`${standin.httpOrigin}/login?next=${encodeURIComponent(SCREEN)}`);
  await page.locator('input[type=email]').fill(account.email);
  await page.locator('input[type=password]').fill(account.password);
  await page.locator('button[type=submit]').click();
  await page.locator('.schedule-owner').waitFor();
  return page;
}

const puts = async (path) => (await standin.log()).filter((entry) => entry.method === 'PUT' && entry.path.startsWith(path));

// The time ranges ("10:00–16:00") of the schedule that a line break cuts in two.
const brokenRanges = (page, within = '.schedule-owner') => page.evaluate((selector) => {
  const broken = [];
  const walker = document.createTreeWalker(document.querySelector(selector), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const match of node.data.matchAll(/\d{1,2}:\d{2}\s*[–-]\s*\d{1,2}:\d{2}/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
      if (lines.size > 1) broken.push(match[0]);
    }
  }
  return broken;
}, within);

async function close(page) {
  assert.deepEqual(page.errors, []);
  await page.context().close();
}

describe('the week', () => {
  for (const locale of ['en', 'ru']) {
    test(`${locale}: an overlap blocks saving; once fixed one PUT with a key, no empty days, padded and sorted`, async () => {
      const t = T[locale];
      const page = await open(DEMO, { locale });
      await page.getByRole('button', { name: t.edit }).click();
      await page.getByRole('button', { name: t.add }).click();
      const from = page.getByLabel(t.from, { exact: true });
      const to = page.getByLabel(t.to, { exact: true });
      await from.fill('12:00');
      await to.fill('17:00');
      await page.getByText(t.overlap).waitFor();
      await page.getByText(t.fix).waitFor();
      assert.equal(await page.getByRole('button', { name: t.save }).isDisabled(), true);
      await page.screenshot({ animations: 'disabled', path: join(SHOTS, `chromium-${locale}-wide-overlap.png`), fullPage: true });
      assert.deepEqual(await brokenRanges(page), [], 'no time range breaks across lines');
      // Tidied on leaving the field: "6" → "06:00", "0730" → "07:30"; "12:3" stays as typed and shows its check.
      await from.fill('12:3');
      await to.focus();
      assert.equal(await from.inputValue(), '12:3');
      await from.fill('6');
      await to.fill('0730');
      await from.focus();
      assert.equal(await from.inputValue(), '06:00');
      assert.equal(await to.inputValue(), '07:30');
      assert.equal(await page.getByText(t.overlap).count(), 0);
      await page.getByRole('button', { name: t.save }).click();
      await page.getByText(t.saved).waitFor();
      const sent = await puts(PROJECT);
      assert.equal(sent.length, 1);
      assert.match(String(sent[0].headers['idempotency-key']), /^[0-9a-f-]{36}$/);
      const body = JSON.parse(sent[0].body);
      assert.deepEqual(Object.keys(body.days), ['mon', 'tue', 'wed', 'thu', 'fri']);
      assert.deepEqual(body.days.mon, [['06:00', '07:30'], ['09:00', '18:00']]);
      assert.equal(body.timezone, 'Europe/Moscow');
      await close(page);
    });
  }

  test('a refused week keeps the edits; unsaved edits ask before leaving', async () => {
    const page = await open();
    await standin.control('script', { method: 'PUT', path: PROJECT, answers: [{ status: 422, code: 'validation_failed', title: 'Validation failed' }] });
    await page.getByRole('button', { name: 'Edit Tuesday' }).click();
    await page.getByRole('switch', { name: 'Day off' }).click();
    await page.getByRole('button', { name: 'Save week' }).click();
    await page.getByText("The week wasn't accepted: check the time zone and intervals").waitFor();
    assert.equal(await page.locator('[data-day=tue] .schedule-day-hours').textContent(), 'Day off');
    await page.getByRole('link', { name: 'Rules' }).click();
    const ask = page.getByRole('dialog', { name: 'Leave without saving?' });
    await ask.waitFor();
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForTimeout(300);
    assert.equal(new URL(page.url()).pathname, SCREEN);
    // Switching the owner asks too.
    await page.getByRole('radio', { name: 'Team' }).click();
    await ask.waitFor();
    await ask.getByRole('button', { name: "Don't save" }).click();
    await page.getByText('Ночная смена').first().waitFor();
    await close(page);
  });
});

describe('exceptions', () => {
  test('a day from the calendar PUTs {intervals, note: null}; a scripted not_found asks for the week first and reloads', async () => {
    const page = await open();
    const free = page.locator('.schedule-date[data-status=working]:not([data-today])').last();
    const day = await free.getAttribute('data-date');
    await free.click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Exception saved').waitFor();
    const sent = await puts(`${PROJECT}/exceptions/${day}`);
    assert.equal(sent.length, 1);
    assert.deepEqual(JSON.parse(sent[0].body), { intervals: [['09:00', '18:00']], note: null });
    await page.locator(`.schedule-date[data-date="${day}"][data-status=exception]`).waitFor();

    await standin.control('script', { method: 'PUT', path: `${PROJECT}/exceptions/${day}`, answers: [{ status: 404, code: 'not_found', title: 'No schedule' }] });
    const before = (await standin.log()).filter((e) => e.method === 'GET' && e.path === PROJECT).length;
    await page.locator(`.schedule-date[data-date="${day}"]`).click();
    await dialog.getByRole('radio', { name: 'Day off' }).click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Set the weekly schedule first').waitFor();
    await page.waitForTimeout(300);
    assert.ok((await standin.log()).filter((e) => e.method === 'GET' && e.path === PROJECT).length > before, 'the schedule reloads');
    await close(page);
  });

  test("restore saves the saved week's hours for the day with the note trimmed, and the day stays listed", async () => {
    const page = await open();
    const first = page.locator('.schedule-exception').first();
    const label = await first.locator('.schedule-exception-date').textContent();
    await first.getByRole('button').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('textbox').last().fill('  back to normal  ');
    await dialog.getByRole('button', { name: "Restore the week's hours" }).click();
    await page.getByText('Exception saved').waitFor();
    const [sent] = await puts(`${PROJECT}/exceptions/`);
    const day = sent.path.split('/').pop();
    const weekday = new Date(`${day}T00:00:00Z`).getUTCDay();
    const week = weekday === 0 || weekday === 6 ? [] : [['09:00', '18:00']];
    assert.deepEqual(JSON.parse(sent.body), { intervals: week, note: 'back to normal' });
    await page.locator('.schedule-exception-date', { hasText: label }).waitFor();
    await close(page);
  });
});

describe('owners and rights', () => {
  test('"Set schedule" on a team without one opens Mon–Fri 09:00–18:00', async () => {
    const page = await open();
    await page.getByRole('radio', { name: 'Team' }).click();
    await page.getByRole('combobox', { name: 'Team' }).click();
    await page.getByRole('option', { name: /Поддержка/ }).click();
    await page.getByText('No schedule').waitFor();
    await page.getByText("Without its own schedule the team follows the project's.").waitFor();
    await page.getByRole('button', { name: 'Set schedule' }).click();
    for (const day of ['mon', 'tue', 'wed', 'thu', 'fri']) {
      assert.equal(await page.locator(`[data-day=${day}] .schedule-day-hours`).textContent(), '09:00–18:00');
    }
    assert.equal(await page.locator('[data-day=sat] .schedule-day-hours').textContent(), 'Day off');
    await page.getByRole('button', { name: 'Cancel' }).waitFor();
    await page.getByRole('button', { name: 'Save week' }).click();
    await page.getByText('Week saved').waitFor();
    assert.equal(JSON.parse((await puts('/v1/projects/p1/routing/schedules/team/t2'))[0].body).timezone, 'Europe/Moscow');
    await close(page);
  });

  test('a view-only member sees the schedules without any editing', async () => {
    const page = await open(IVAN);
    await page.getByText('A project administrator can change schedules.').waitFor();
    await page.locator('.schedule-day').first().waitFor();
    assert.equal(await page.getByRole('button', { name: /^Edit / }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Date exception' }).count(), 0);
    assert.equal(await page.locator('.schedule-date:not([disabled])').count(), 0);
    await close(page);
  });
});

describe('screenshots', () => {
  for (const locale of ['en', 'ru']) {
    for (const [size, options] of [['wide', { width: 1400, height: 900 }], ['stacked', { width: 1100, height: 900 }], ['narrow', { width: 600, height: 900, scale: 1.7 }]]) {
      test(`${locale}, ${size}`, async () => {
        const page = await open(DEMO, { locale, ...options });
        await page.waitForTimeout(400);
        await page.screenshot({ animations: 'disabled', path: join(SHOTS, `chromium-${locale}-${size}.png`), fullPage: true });
        assert.deepEqual(await brokenRanges(page), [], 'no time range breaks across lines');
        if (size === 'narrow') {
          await page.locator('.schedule-exception').first().getByRole('button').click();
          await page.getByRole('dialog').waitFor();
          await page.waitForTimeout(500);
          await page.screenshot({ animations: 'disabled', path: join(SHOTS, `chromium-${locale}-narrow-exception.png`) });
          assert.deepEqual(await brokenRanges(page, '[role=dialog]'), [], 'no time range of the dialog breaks across lines');
        }
        await close(page);
      });
    }
  }
});
