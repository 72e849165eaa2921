// Working schedules inside the real program, in Russian: the week's overlap check and its save
// through the program's own network road; screenshots wide and at zoom 1.7.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { ROOT, Session, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'schedules');
const SCREEN = '/projects/p1/settings/routing/schedules';
const PROJECT = '/v1/projects/p1/routing/schedules/project/p1';

async function openSchedules(standin, zoom) {
  await standin.control('reset', {});
  const session = await Session.start();
  // A Russian system: the page follows the system's message language.
  session.env.LANGUAGE = 'ru';
  mkdirSync(session.dataDir, { recursive: true });
  writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify({ language: 'ru', ...(zoom > 1 ? { zoom } : {}) }));
  let driven;
  try {
    driven = await startDriven({ session });
    if (zoom > 1) await driven.driver.manage().window().setRect({ width: 1000, height: 900 });
    await waitFor(() => driven.run(() => !!window.__VELMOR_ROUTER__), { what: 'the router hooks' });
    await driven.run((path) => window.__VELMOR_ROUTER__.navigateTo(`/login?next=${encodeURIComponent(path)}`), SCREEN);
    await waitFor(() => driven.run(() => !!document.querySelector('input[type=email]')), { what: 'the sign-in form' });
    await type(driven, 'input[type=email]', 'demo@velmor.test');
    await type(driven, 'input[type=password]', 'demo-password', Key.ENTER);
    await waitFor(() => driven.run(() => !!document.querySelector('.schedule-day')), { what: 'the schedules', timeout: 30000 }).catch(async (error) => {
      const shown = await driven.run(() => `${location.pathname}: ${document.body.innerText.slice(0, 300)}`).catch(String);
      await driven.screenshot(join(SHOTS, `program-failed-zoom-${zoom}.png`)).catch(() => {});
      error.message += `\nthe page shows ${shown}\n--- program ---\n${driven.output().slice(-2000)}`;
      throw error;
    });
    return { session, driven };
  } catch (error) {
    // Its session is not handed on: stopped here, or the file would never end.
    await driven?.stop();
    await session.stop();
    throw error;
  }
}

const hasText = (run, text) => run((t) => document.body.innerText.includes(t), text);

/** Types into the element `css` finds, found afresh (the page may have drawn it again). */
async function type(driven, css, ...keys) {
  await waitFor(() => driven.run((c) => !!document.querySelector(c), css), { what: css });
  // What the field holds is replaced: the typing goes over the selection.
  await driven.run((c) => { const el = document.querySelector(c); el.focus(); el.select(); }, css);
  await driven.driver.findElement(By.css(css)).sendKeys(...keys);
}

test('the week in the program, in Russian: an overlap blocks saving; fixed, one PUT is sent', () =>
  withDevOrigin(async (standin) => {
    mkdirSync(SHOTS, { recursive: true });
    const { session, driven } = await openSchedules(standin, 1);
    try {
      const { run, driver } = driven;
      await driver.findElement(By.css('[aria-label="Изменить: Понедельник"]')).click();
      await waitFor(() => run(() => !!document.querySelector('.schedule-day-edit')), { what: 'the day editor' });
      await driver.findElement(By.xpath("//button[.//span[text()='Добавить интервал']]")).click();
      const FROM = '[aria-label="Понедельник: С 2"]';
      const TO = '[aria-label="Понедельник: до 2"]';
      await type(driven, FROM, '12:00', Key.TAB);
      await waitFor(() => hasText(run, 'Интервалы пересекаются'), { what: 'the overlap' });
      assert.ok(await hasText(run, 'Исправьте интервалы, отмеченные красным'));
      assert.equal(await run(() => [...document.querySelectorAll('.kit-save-bar button')].at(-1).disabled), true);
      await driven.screenshot(join(SHOTS, 'program-ru-wide-overlap.png'));

      await type(driven, FROM, '6', Key.TAB);
      await type(driven, TO, '0730', Key.TAB);
      await waitFor(async () => !(await hasText(run, 'Интервалы пересекаются')), { what: 'the overlap to go' });
      await driver.findElement(By.xpath("//button[.//span[text()='Сохранить неделю']]")).click();
      await waitFor(() => hasText(run, 'Неделя сохранена'), { what: 'the saved toast' });
      const puts = (await standin.log()).filter((entry) => entry.method === 'PUT' && entry.path === PROJECT);
      assert.equal(puts.length, 1);
      assert.ok(puts[0].headers['idempotency-key']);
      assert.deepEqual(JSON.parse(puts[0].body).days.mon, [['06:00', '07:30'], ['09:00', '18:00']]);
      await driven.screenshot(join(SHOTS, 'program-ru-wide.png'));
    } finally {
      await driven.stop();
      await session.stop();
    }

    const narrow = await openSchedules(standin, 1.7);
    try {
      const width = await narrow.driven.run(() => innerWidth);
      assert.ok(width <= 600, `the narrow layout: ${width}`);
      await narrow.driven.screenshot(join(SHOTS, 'program-ru-narrow.png'));
      await narrow.driven.run(() => document.querySelector('.schedule-exception button').click());
      await waitFor(() => narrow.driven.run(() => !!document.querySelector('[role=dialog]')), { what: 'the exception dialog' });
      await narrow.driven.screenshot(join(SHOTS, 'program-ru-narrow-exception.png'));
    } finally {
      await narrow.driven.stop();
      await narrow.session.stop();
    }
  }));
