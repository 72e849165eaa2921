// The kit's dialogs, sheets, confirmations, secret dialog, forms and frame in real Chromium, against
// the gallery: focus, dismissal, layout rules, accessibility and screenshots.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { axeSource, galleryInChromium, root } from './lib/kit_page.mjs';

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 600, height: 900, scale: 1.7 };

const open = galleryInChromium({ before, after });

const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? '');
// The focus guards at the dialog's ends hand the focus on in the next frame.
const inDialog = (page) => page.waitForFunction(() => !!document.activeElement?.closest('[role=dialog], [role=alertdialog]'), null, { timeout: 1000 })
  .then(() => true, () => false);
const dialogs = (page) => page.locator('.kit-modal[data-state=open] [aria-modal=true]');
// Opening and closing animations have run (a loaded machine draws them late): spinners go on for ever.
const settle = (page) => page.waitForFunction(() => document.getAnimations()
  .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity), null, { timeout: 5000 });
const text = (page, selector) => page.locator(selector).textContent();
// Ends the confirmation's work the gallery holds (see overlaysDemo.tsx).
const endConfirm = (page) => page.evaluate(() => window.__endConfirm());

describe('dialogs and sheets', () => {
  let page;
  before(async () => { page = await open('lang=en&section=overlays'); });
  after(async () => { assert.deepEqual(page.errors, []); await page.close(); });

  test('focus starts at initialFocus, Tab stays inside, the page behind takes no press, Escape returns focus to the opener', async () => {
    await page.focus('#open-dialog');
    await page.keyboard.press('Enter');
    await dialogs(page).waitFor();
    await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT');
    assert.equal(await page.locator('#open-dialog').getAttribute('aria-expanded'), 'true');
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      assert.ok(await inDialog(page), `Tab ${i} left the dialog`);
    }
    assert.equal(await page.evaluate(() => !!document.getElementById('behind-button').closest('[inert]')), true);
    await page.evaluate(() => document.getElementById('behind-button').focus());
    assert.notEqual(await activeId(page), 'behind-button');
    // A press where the button is lands on the scrim: it closes the dialog, the button is not pressed.
    const box = await page.locator('#behind-button').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await settle(page);
    assert.equal(await text(page, '#behind-count'), 'Pressed: 0');
    assert.equal(await dialogs(page).count(), 0);
    assert.equal(await activeId(page), 'open-dialog');

    await page.keyboard.press('Enter');
    await dialogs(page).waitFor();
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await dialogs(page).count(), 0);
    assert.equal(await activeId(page), 'open-dialog');
    assert.equal(await page.evaluate(() => document.querySelector('[inert]')), null, 'the page wakes up');
  });

  test('a dialog opened from a menu item gives the focus back to the menu trigger', async () => {
    await page.focus('#overlay-menu');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=menu]');
    await page.keyboard.press('Enter');
    await dialogs(page).waitFor();
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await activeId(page), 'overlay-menu');
  });

  test('Escape closes the menu inside a dialog first, then the dialog', async () => {
    await page.click('#open-dialog');
    await dialogs(page).waitFor();
    await page.focus('#dialog-menu');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=menu]');
    // The menu, drawn above the dialog, is usable.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await text(page, '#dialog-chosen'), 'Archive');
    assert.equal(await activeId(page), 'dialog-menu');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role=menu]');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=menu]').count(), 0);
    assert.equal(await dialogs(page).count(), 1, 'the first Escape closes only the menu');
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await dialogs(page).count(), 0);
  });

  test('a sheet over a sheet: the lower one recedes 28 px and shrinks, only the upper has a scrim; closing restores', async () => {
    await page.click('#open-sheet');
    await dialogs(page).waitFor();
    await page.click('#open-inner');
    await page.waitForFunction(() => document.querySelectorAll('.kit-modal[data-state=open]').length === 2);
    await page.waitForTimeout(500);
    const lower = page.locator('.kit-sheet[data-level="1"]');
    assert.equal(await lower.evaluate((el) => getComputedStyle(el).transform), 'matrix(0.965, 0, 0, 0.965, -28, 0)');
    assert.equal(await lower.getAttribute('aria-hidden'), 'true');
    assert.equal(await page.locator('.kit-modal[data-state=open] .kit-scrim').count(), 1);
    assert.equal(await page.locator('.kit-sheet[data-level="0"]').evaluate((el) => !!el.parentElement.querySelector('.kit-scrim')), true);
    assert.equal(await page.locator('.kit-layer-root').getAttribute('data-recede'), 'side');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(500);
    const only = page.locator('.kit-modal[data-state=open] .kit-sheet');
    assert.equal(await only.getAttribute('data-level'), '0');
    assert.equal(await only.evaluate((el) => getComputedStyle(el).transform), 'matrix(1, 0, 0, 1, 0, 0)');
    assert.equal(await page.locator('.kit-modal[data-state=open] .kit-scrim').count(), 1);
    assert.equal(await activeId(page), 'open-inner', 'focus back in the lower sheet');
    // A press on the page beside a dismissible sheet (its scrim) closes it.
    await page.mouse.click(60, 400);
    await settle(page);
    assert.equal(await dialogs(page).count(), 0);
  });

  test('the scrim and Escape leave a sheet that is not dismissible', async () => {
    await page.click('#open-fixed-sheet');
    await dialogs(page).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Close' }).count(), 0, 'no close button');
    await page.mouse.click(60, 400);
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await dialogs(page).count(), 1);
    await page.click('#close-fixed');
    await settle(page);
    assert.equal(await dialogs(page).count(), 0);
  });

  test('confirmation: cancel first; the word must match once trimmed; Enter twice runs it once; a rejection leaves it usable', async () => {
    await page.click('#open-confirm');
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === 'Cancel');
    const confirm = dialog.getByRole('button', { name: 'Delete forever' });
    const word = dialog.getByLabel('To confirm, type «DELETE»');
    for (const [typed, enabled] of [['', false], ['delete', false], ['DELET', false], [' DELETE ', true], ['DELETE', true]]) {
      await word.fill(typed);
      assert.equal(await confirm.isEnabled(), enabled, `«${typed}»`);
    }
    await word.press('Enter');
    await word.press('Enter');
    assert.equal(await dialog.getByRole('button', { name: 'Cancel' }).isDisabled(), true, 'busy');
    // Escape while it runs leaves it open; it closes once the action has ended.
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await dialog.count(), 1, 'Escape waits while it runs');
    await endConfirm(page);
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await text(page, '#confirm-count'), 'Confirmed: 1');

    await page.click('#open-confirm');
    await page.getByRole('alertdialog').waitFor();
    assert.equal(await page.getByLabel('To confirm, type «DELETE»').inputValue(), '', 'opening resets the word');
    await page.keyboard.press('Escape');
    await settle(page);

    await page.click('#open-failing');
    const failing = page.getByRole('dialog', { name: 'Disconnect the channel?' });
    await failing.waitFor();
    await failing.getByRole('button', { name: 'Disconnect' }).click();
    await failing.getByRole('button', { name: 'Cancel' }).and(page.locator(':disabled')).waitFor();
    await endConfirm(page);
    await failing.getByRole('button', { name: 'Cancel' }).and(page.locator(':enabled')).waitFor();
    assert.equal(await failing.count(), 1, 'still open');
    assert.equal(await failing.getByRole('button', { name: 'Disconnect' }).isEnabled(), true);
    await failing.getByRole('button', { name: 'Cancel' }).click();
    await settle(page);
  });

  test('the secret dialog stays until "I saved the value", ignores Escape and the scrim, and leaves no text behind', async () => {
    const secret = 'vlm_live_9f8e7d6c5b4a3f2e1d0c';
    await page.click('#open-secret');
    const dialog = page.getByRole('dialog', { name: 'API key created' });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Shown once\. After you close this window you won't be able to see it again — save it now\./);
    const close = dialog.getByRole('button', { name: 'Close' });
    assert.equal(await close.isDisabled(), true);
    await page.keyboard.press('Escape');
    await page.mouse.click(40, 40);
    await settle(page);
    assert.equal(await dialog.count(), 1);
    await dialog.getByText('I saved the value').click();
    await close.click();
    await page.waitForTimeout(800);
    assert.equal(await page.evaluate((s) => document.documentElement.outerHTML.includes(s), secret), false);
  });
});

describe('forms', () => {
  let page;
  before(async () => { page = await open('lang=en&section=forms'); });
  after(async () => { assert.deepEqual(page.errors, []); await page.close(); });

  test('a label focuses its control or toggles its check box', async () => {
    await page.locator('label', { hasText: 'Full name' }).click();
    assert.equal(await activeId(page), 'form-name');
    const box = page.getByRole('checkbox', { name: 'Receive campaigns' });
    await page.locator('label', { hasText: 'Receive campaigns' }).click();
    assert.equal(await box.isChecked(), true);
  });

  test('an empty submit shows the errors and scrolls to the topmost; a second Enter while busy sends nothing; the server’s field error lands with the values kept', async () => {
    await page.locator('#form-scroll').evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await page.click('#form-submit');
    await page.waitForTimeout(700);
    assert.equal(await page.locator('.kit-field-error').count(), 2);
    assert.equal(await text(page, '#form-sent'), 'Submitted: 0');
    const shown = await page.evaluate(() => {
      const area = document.getElementById('form-scroll').getBoundingClientRect();
      const field = document.getElementById('form-name').getBoundingClientRect();
      return field.top >= area.top && field.bottom <= area.bottom;
    });
    assert.ok(shown, 'the topmost invalid field is scrolled into view');
    // The error comes before the hint, and both describe the control.
    const described = await page.locator('#form-name').getAttribute('aria-describedby');
    assert.ok(described && (await page.locator(`[id="${described.split(' ')[0]}"]`).textContent()) === 'Fill in the field');

    await page.fill('#form-name', 'Анна Смирнова');
    await page.fill('#form-email', 'anna@example.com');
    await page.locator('#form-email').press('Enter');
    await page.locator('#form-email').press('Enter');
    assert.equal(await text(page, '#form-sent'), 'Submitted: 1');
    await page.evaluate(() => window.__endSubmit());
    await page.locator('.kit-field-error').waitFor();
    assert.equal(await page.locator('.kit-field-error').count(), 1);
    assert.equal(await page.locator('.kit-field-error').textContent(), 'Another contact has this address');
    assert.equal(await page.locator('#form-email').getAttribute('aria-invalid'), 'true');
    assert.equal(await page.inputValue('#form-email'), 'anna@example.com');
    assert.equal(await page.inputValue('#form-name'), 'Анна Смирнова');
  });

  test('a grid of two columns with A, wide B, C: rows [A, empty], [B], [C, empty]', async () => {
    const cells = await page.locator('#grid-demo .kit-form-cell').evaluateAll((els) => els.map((el) => {
      const box = el.getBoundingClientRect();
      return { x: Math.round(box.x), y: Math.round(box.y), w: Math.round(box.width) };
    }));
    const [a, b, c] = cells;
    assert.ok(a.y < b.y && b.y < c.y, 'three rows');
    assert.equal(a.x, c.x);
    assert.ok(b.w > a.w * 1.9, 'B takes the whole row');
  });
});

describe('narrow dialogs', () => {
  test('bottom placement; footers of equal widths, natural with a long label or three buttons; hidden while the room is under 280 px', async () => {
    const page = await open('lang=en&section=overlays', NARROW);
    const footer = page.locator('.kit-modal[data-state=open] .kit-modal-footer');
    const widths = () => footer.locator('.kit-button').evaluateAll((els) => els.map((el) => Math.round(el.getBoundingClientRect().width)));
    await page.click('#open-dialog');
    await dialogs(page).waitFor();
    await settle(page);
    const box = await dialogs(page).boundingBox();
    assert.ok(Math.abs(900 - (box.y + box.height) - 8) <= 1, `at the bottom: ${box.y + box.height}`);
    assert.equal(await footer.getAttribute('data-fit'), 'equal');
    const [one, two] = await widths();
    assert.ok(Math.abs(one - two) <= 1, `${one} vs ${two}`);
    await page.setViewportSize({ width: 600, height: 260 });
    await footer.waitFor({ state: 'hidden', timeout: 5000 });
    await page.setViewportSize({ width: 600, height: 900 });
    await page.keyboard.press('Escape');
    await settle(page);
    for (const id of ['open-long', 'open-three']) {
      await page.click(`#${id}`);
      await dialogs(page).waitFor();
      assert.equal(await footer.getAttribute('data-fit'), 'natural', id);
      const sizes = await widths();
      assert.ok(new Set(sizes).size > 1, `${id}: ${sizes}`);
      await page.keyboard.press('Escape');
      await settle(page);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('both languages, wide and narrow: no axe violations with each overlay open; screenshots', () => {
  const shots = join(root, 'build/artifacts/kit');
  mkdirSync(shots, { recursive: true });
  const scenes = [
    ['dialog', 'overlays', (page) => page.click('#open-dialog')],
    ['sheets', 'overlays', async (page) => { await page.click('#open-sheet'); await page.click('#open-inner'); }],
    ['confirm', 'overlays', async (page) => { await page.click('#open-confirm'); await page.keyboard.type('DEL'); }],
    ['secret', 'overlays', (page) => page.click('#open-secret')],
    ['form-errors', 'forms', (page) => page.click('#form-submit')],
    ['frame', 'frame', async () => {}],
  ];
  for (const lang of ['ru', 'en']) {
    for (const [size, options] of [['wide', WIDE], ['narrow', NARROW]]) {
      test(`${lang}, ${size}`, async () => {
        for (const [name, section, act] of scenes) {
          const page = await open(`lang=${lang}&section=${section}`, options);
          await page.addScriptTag({ path: axeSource() });
          await act(page);
          await page.waitForTimeout(700);
          await page.screenshot({ animations: 'disabled', path: join(shots, `chromium-${lang}-${size}-${name}.png`) });
          const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
          const violations = results.violations.map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
          assert.deepEqual(violations, [], `${name}`);
          assert.deepEqual(page.errors, []);
          await page.close();
        }
      });
    }
  }
});
