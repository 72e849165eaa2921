// The UI kit in real Chromium, against its gallery: keys, layout, accessibility and screenshots.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { axeSource, galleryDist, launchChromium, root, serveFolder } from './lib/kit_page.mjs';

let server;
let browser;

before(async () => {
  server = await serveFolder(galleryDist());
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const GALLERY = '/src/kit/gallery/gallery.html';

async function open(query, { width = 1280, height = 800, scale = 1 } = {}) {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: scale });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(`${server.origin}${GALLERY}?${query}`);
  await page.waitForSelector('.gallery');
  await page.evaluate(() => document.fonts.ready);
  page.errors = errors;
  return page;
}

const active = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { id: el?.id ?? '', role: el?.getAttribute('role') ?? '', text: el?.textContent?.trim() ?? '', label: el?.getAttribute('aria-label') ?? '' };
});
const activeOption = (page) => page.evaluate(() => {
  const holder = document.activeElement;
  const id = holder?.getAttribute('aria-activedescendant');
  return id ? document.getElementById(id)?.querySelector('.kit-option-label')?.textContent ?? null : null;
});

describe('keyboard', () => {
  let page;
  before(async () => { page = await open('lang=en'); });
  after(async () => { assert.deepEqual(page.errors, []); await page.close(); });

  test('Select: Arrow Down opens on the chosen option; moving skips disabled ones and wraps; type-ahead; Space while collecting; Enter picks; Escape returns focus', async () => {
    const trigger = page.locator('#select-status [role=combobox]');
    await trigger.focus();
    await page.keyboard.press('ArrowDown');
    await page.waitForSelector('[role=listbox]');
    assert.equal(await page.locator('.kit-select-search').count(), 0, 'five options: no search field');
    assert.equal((await active(page)).role, 'listbox');
    assert.equal(await activeOption(page), 'In progress');
    await page.keyboard.press('ArrowDown');
    assert.equal(await activeOption(page), 'Won', 'the disabled "Waiting" is skipped');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowDown');
    assert.equal(await activeOption(page), 'New', 'wraps to the first');
    await page.keyboard.press('l');
    assert.equal(await activeOption(page), 'Lost');
    await page.waitForTimeout(700);
    // "in p": the blank is part of the typed text, not a pick.
    await page.keyboard.type('in p');
    assert.equal(await activeOption(page), 'In progress');
    assert.equal(await page.locator('[role=listbox]').count(), 1, 'Space while collecting did not pick');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('[role=listbox]').count(), 0);
    assert.match(await trigger.textContent(), /In progress/);
    assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('ArrowUp');
    await page.waitForSelector('[role=listbox]');
    await page.waitForTimeout(700);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(' ');
    assert.match(await trigger.textContent(), /Won/, 'Space picks once type-ahead has stopped');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=listbox]').count(), 0);
    assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);
  });

  test('a select of more than 8 options searches; MultiSelect stays open as it toggles', async () => {
    await page.locator('#select-manager [role=combobox]').click();
    const search = page.locator('.kit-select-search input');
    assert.equal(await search.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.type('ива');
    assert.deepEqual(await page.locator('[role=option] .kit-option-label').allTextContents(), ['ИП Иванов Иван']);
    await page.keyboard.press('Escape');

    const multi = page.locator('#select-tags [role=combobox]');
    assert.match(await multi.textContent(), /\+2/);
    await multi.focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('[role=listbox]').count(), 1, 'still open');
    assert.match(await multi.textContent(), /\+1/);
    await page.keyboard.press('Escape');
    assert.equal(await multi.evaluate((el) => el === document.activeElement), true);
  });

  test('Menu: Enter or Space opens on the first item, Arrow Up on the last; Tab closes; choosing returns focus', async () => {
    const trigger = page.locator('#menu-trigger');
    for (const [key, first] of [['Enter', 'Edit'], [' ', 'Edit'], ['ArrowDown', 'Edit'], ['ArrowUp', 'Delete']]) {
      await trigger.focus();
      await page.keyboard.press(key);
      await page.waitForSelector('[role=menu]');
      assert.equal((await active(page)).text, first, key);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('[role=menu]').count(), 0);
      assert.equal(await trigger.evaluate((el) => el === document.activeElement), true, `${key}: Escape returns focus`);
    }
    await trigger.focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal((await active(page)).text, 'Newest first', 'the disabled item and the heading are skipped');
    await page.keyboard.press('Tab');
    assert.equal(await page.locator('[role=menu]').count(), 0, 'Tab closes');
    await trigger.focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#menu-chosen').textContent(), 'Edit');
    assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);
  });

  test('radio group and tabs move with the arrows', async () => {
    const normal = page.locator('[role=radiogroup][aria-label=Priority] input[value=normal]');
    await normal.focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.locator('[role=radiogroup][aria-label=Priority] input:checked').getAttribute('value'), 'low', 'wraps past the disabled option');
    const tabs = page.locator('[role=tablist] [role=tab]');
    await tabs.first().focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await tabs.nth(1).getAttribute('aria-selected'), 'true');
    await page.keyboard.press('End');
    assert.equal(await tabs.nth(2).getAttribute('aria-selected'), 'true');
    assert.equal(await page.locator('[role=tablist] [tabindex="0"]').count(), 1);
  });

  test('Tooltip: keyboard focus opens it at once and describes the trigger; Escape closes and restores', async () => {
    const details = page.locator('#buttons').getByRole('button', { name: 'Details' });
    await page.locator('a.kit-button').focus();
    await page.keyboard.press('Tab');
    assert.equal(await details.evaluate((el) => el === document.activeElement), true);
    const tip = page.locator('[role=tooltip]');
    await tip.waitFor({ timeout: 2000 });
    const id = await tip.getAttribute('id');
    assert.equal(await details.getAttribute('aria-describedby'), id);
    await page.keyboard.press('Escape');
    assert.equal(await tip.count(), 0);
    assert.equal(await details.getAttribute('aria-describedby'), null);
  });

  test('ContextMenu opens by the keyboard\'s menu key on its first item', async () => {
    await page.locator('#context-area').focus();
    await page.keyboard.press('Shift+F10');
    await page.waitForSelector('[role=menu]');
    assert.equal((await active(page)).role, 'menuitem');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=menu]').count(), 0);
  });

  test('emoji grid: one tab stop; Arrow Down from the search enters it, Arrow Up on the first row goes back', async () => {
    const picker = page.locator('.gallery-emoji');
    await picker.locator('.kit-emoji-cell').first().waitFor();
    assert.equal(await picker.locator('.kit-emoji-cell[tabindex="0"]').count(), 1);
    const search = picker.locator('input[type=search]');
    await search.focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await picker.locator('.kit-emoji-cell').first().evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    assert.equal(await picker.locator('.kit-emoji-cell').nth(9).evaluate((el) => el === document.activeElement), true, 'same column, next row');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await search.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.type('red heart');
    assert.equal(await picker.locator('.kit-emoji-cell').first().textContent(), '❤️');
  });
});
