// The kit's keyboard table inside the real program (WebKitGTK's focus rules differ from Chromium's), on the
// gallery the development build carries, with screenshots at 1280 × 800 and at zoom 1.7.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { Session, waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';
import { root } from './lib/kit_page.mjs';

const shots = join(root, 'build/artifacts/kit');

for (const [size, zoom] of [['wide', 1], ['narrow', 1.7]]) {
  describe(`the kit in the program (${size})`, () => {
    let session;
    let driven;
    const press = async (...keys) => (await driven.driver.switchTo().activeElement()).sendKeys(...keys);
    const focusedText = () => driven.run(() => document.activeElement?.textContent?.trim() ?? '');

    before(async () => {
      mkdirSync(shots, { recursive: true });
      session = await Session.start();
      mkdirSync(session.dataDir, { recursive: true });
      writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify({ language: 'en', ...(zoom > 1 ? { zoom } : {}) }));
      driven = await startDriven({ session });
      // At zoom 1.7 a window 1,000 px wide is a narrow page.
      if (zoom > 1) await driven.driver.manage().window().setRect({ width: 1000, height: 900 });
      await driven.driver.get('app://localhost/src/kit/gallery/gallery.html?lang=en');
      await waitFor(() => driven.run(() => !!document.querySelector('.gallery .kit-emoji-cell')), { what: 'the gallery' });
    });
    after(async () => {
      await driven?.stop();
      await session?.stop();
    });

    test('Select and Menu keys; screenshots', async () => {
      await driven.run(() => document.querySelector('#select-status [role=combobox]').focus());
      await press(Key.ARROW_DOWN);
      await waitFor(() => driven.run(() => document.activeElement?.getAttribute('role') === 'listbox'), { what: 'the list' });
      await press(Key.ARROW_DOWN);
      assert.equal(await driven.run(() => document.getElementById(document.activeElement.getAttribute('aria-activedescendant')).textContent), 'Won');
      await press(Key.ENTER);
      assert.match(await driven.run(() => document.activeElement.textContent), /Won/);

      await driven.run(() => document.querySelector('#menu-trigger').focus());
      await press(Key.ENTER);
      await waitFor(async () => (await focusedText()) === 'Edit', { what: 'the first item' });
      await press(Key.ESCAPE);
      assert.equal(await driven.run(() => document.activeElement.id), 'menu-trigger');

      if (zoom > 1) {
        const width = await driven.run(() => innerWidth);
        assert.ok(width <= 600, `the narrow layout: ${width}`);
      }
      const fonts = await driven.run(() => document.fonts.check('16px Onest', 'Шрифт'));
      assert.equal(fonts, true);
      for (const id of ['buttons', 'selects', 'emoji', 'tables', 'split']) {
        await driven.run((id) => document.getElementById(id).scrollIntoView(), id);
        await driven.screenshot(join(shots, `program-en-${size}-${id}.png`));
      }
    });

    test('MultiSelect, radio and tab arrows, Tooltip on focus, ContextMenu by its key, the emoji grid', { skip: zoom > 1 && 'the keys once' }, async () => {
      const isActive = (selector) => driven.run((sel) => document.activeElement === document.querySelector(sel), selector);

      await driven.run(() => document.querySelector('#select-tags [role=combobox]').focus());
      await press(Key.ARROW_DOWN);
      await waitFor(() => driven.run(() => !!document.querySelector('[role=listbox]')), { what: 'the tags list' });
      await press(Key.ENTER);
      assert.equal(await driven.run(() => document.querySelectorAll('[role=listbox]').length), 1, 'MultiSelect stays open');
      assert.match(await driven.run(() => document.querySelector('#select-tags [role=combobox]').textContent), /\+1/);
      await press(Key.ESCAPE);
      assert.ok(await isActive('#select-tags [role=combobox]'), 'Escape returns focus');

      await driven.run(() => document.querySelector('[role=radiogroup][aria-label=Priority] input[value=normal]').focus());
      await press(Key.ARROW_RIGHT);
      assert.equal(await driven.run(() => document.querySelector('[role=radiogroup][aria-label=Priority] input:checked').value), 'low');
      await driven.run(() => document.querySelector('[role=tablist] [role=tab]').focus());
      await press(Key.ARROW_RIGHT);
      assert.equal(await driven.run(() => document.querySelectorAll('[role=tablist] [role=tab]')[1].getAttribute('aria-selected')), 'true');

      await driven.run(() => document.querySelector('a.kit-button').focus());
      await press(Key.TAB);
      assert.equal(await driven.run(() => document.activeElement.textContent.trim()), 'Details');
      await waitFor(() => driven.run(() => {
        const tip = document.querySelector('[role=tooltip]');
        return !!tip && document.activeElement.getAttribute('aria-describedby') === tip.id;
      }), { what: 'the tooltip', timeout: 2000 });
      await press(Key.ESCAPE);
      assert.equal(await driven.run(() => document.querySelectorAll('[role=tooltip]').length), 0);
      assert.equal(await driven.run(() => document.activeElement.getAttribute('aria-describedby')), null);

      // The menu key goes through the window's own key handling, as a real key press does.
      await driven.run(() => document.getElementById('context-area').focus());
      const [windowId] = await session.visibleWindows();
      await session.x('xdotool', ['windowactivate', '--sync', windowId]);
      await session.x('xdotool', ['key', 'shift+F10']);
      await waitFor(() => driven.run(() => document.activeElement?.getAttribute('role') === 'menuitem'), { what: 'the context menu' });
      await press(Key.ESCAPE);
      assert.equal(await driven.run(() => document.querySelectorAll('[role=menu]').length), 0);

      await driven.run(() => document.querySelector('.gallery-emoji input[type=search]').focus());
      await press(Key.ARROW_DOWN);
      assert.ok(await isActive('.gallery-emoji .kit-emoji-cell'), 'into the grid');
      await press(Key.ARROW_UP);
      assert.ok(await isActive('.gallery-emoji input[type=search]'), 'back to the search');
      assert.equal(await driven.run(() => document.querySelectorAll('.gallery-emoji .kit-emoji-cell[tabindex="0"]').length), 1);
    });

    test('dialogs, sheets, the secret dialog, a form with errors and the frame: focus inside, screenshots', async () => {
      const scenes = [
        ['dialog', '#open-dialog', '#open-dialog'],
        ['sheets', '#open-sheet', '#open-inner'],
        ['secret', '#open-secret', null],
      ];
      for (const [name, opener, second] of scenes) {
        await driven.run((id) => { document.getElementById(id.slice(1)).scrollIntoView(); document.querySelector(id).click(); }, opener);
        if (name === 'sheets') {
          await waitFor(() => driven.run((id) => !!document.querySelector(id), second), { what: 'the sheet' });
          await driven.run((id) => document.querySelector(id).click(), second);
        }
        await waitFor(() => driven.run(() => !!document.activeElement?.closest('[aria-modal=true]')), { what: `focus in the ${name}` });
        await driven.run(() => new Promise((r) => setTimeout(r, 500)));
        assert.equal(await driven.run(() => !!document.getElementById('behind-button').closest('[inert]')), true);
        await driven.screenshot(join(shots, `program-en-${size}-${name}.png`));
        await driven.driver.navigate().refresh();
        await waitFor(() => driven.run(() => !!document.querySelector('.gallery')), { what: 'the gallery again' });
      }
      await driven.run(() => { document.getElementById('forms').scrollIntoView(); document.getElementById('form-submit').click(); });
      await waitFor(() => driven.run(() => document.querySelectorAll('.kit-field-error').length === 2), { what: 'the form errors' });
      await driven.run(() => new Promise((r) => setTimeout(r, 300)));
      await driven.screenshot(join(shots, `program-en-${size}-form-errors.png`));
      await driven.run(() => document.getElementById('frame').scrollIntoView());
      await driven.screenshot(join(shots, `program-en-${size}-frame.png`));
    });
  });
}
