// The UI kit in real Chromium, against its gallery: keys, layout, accessibility and screenshots.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { axeSource, galleryInChromium, root } from './lib/kit_page.mjs';

const open = galleryInChromium({ before, after });

const active = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { id: el?.id ?? '', role: el?.getAttribute('role') ?? '', text: el?.textContent?.trim() ?? '', label: el?.getAttribute('aria-label') ?? '' };
});
const activeOption = (page) => page.evaluate(() => {
  const holder = document.activeElement;
  const id = holder?.getAttribute('aria-activedescendant');
  return id ? document.getElementById(id)?.querySelector('.kit-option-label')?.textContent ?? null : null;
});

/** Two frames of the page drawn: whatever a change set going has settled. */
const twoFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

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
    // Focusing may scroll the page, and a scroll closes an open context menu: the scroll lands first.
    await twoFrames(page);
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

describe('layout', () => {
  test('a chat list stays at its end as a message arrives or a picture above grows; prepends keep a mid-scrolled list in place', async () => {
    const page = await open('lang=en&section=chat&rows=300');
    const list = page.locator('.kit-list');
    await list.locator('.kit-list-item').first().waitFor();
    // The list settles by itself (a frame or more on a loaded machine): wait for each state, never a fixed time.
    const atEnd = (what) => page.waitForFunction(() => {
      const el = document.querySelector('.kit-list');
      return el.scrollHeight - el.clientHeight - el.scrollTop < 1;
    }, undefined, { timeout: 5000 }).catch((error) => { error.message = `${what}: ${error.message}`; throw error; });
    await atEnd('starts at its end');
    await page.evaluate(() => window.kitChat.append('new message'));
    await page.waitForFunction(() => document.querySelector('.kit-list')?.textContent?.includes('new message'));
    await atEnd('still at the end after a new message');
    const growing = await page.evaluate(() => Number(document.querySelector('.kit-list-item:nth-last-child(3)').dataset.index));
    await page.evaluate((i) => window.kitChat.grow(i), growing);
    await page.waitForSelector('.gallery-picture');
    await atEnd('still at the end after a picture above grew');

    // Away from the end: prepended items leave the items in view where they were.
    await list.evaluate((el) => { el.scrollTop = el.scrollHeight / 2; });
    // The first row whose top is inside the list's box, once the list has drawn its new window.
    const firstInView = () => {
      const box = document.querySelector('.kit-list').getBoundingClientRect();
      const row = [...document.querySelectorAll('.kit-list-item')].find((el) => {
        const top = el.getBoundingClientRect().top;
        return top >= box.top && top < box.bottom;
      });
      return row ? { key: row.dataset.key, top: row.getBoundingClientRect().top } : null;
    };
    await page.waitForFunction(firstInView);
    // A few items, and more than the list looks through near where its items stood.
    for (const count of [20, 100]) {
      await twoFrames(page);
      const before = await page.evaluate(firstInView);
      const height = await list.evaluate((el) => el.scrollHeight);
      await page.evaluate((n) => window.kitChat.prepend(n), count);
      await page.waitForFunction((h) => document.querySelector('.kit-list').scrollHeight > h, height);
      await twoFrames(page);
      const afterTop = await page.evaluate((key) => document.querySelector(`[data-key="${key}"]`).getBoundingClientRect().top, before.key);
      assert.ok(Math.abs(afterTop - before.top) < 1, `${count} prepended, held in place: ${before.top} → ${afterTop}`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a move away from a chat\'s end holds when the list changes before the move\'s scroll event', async () => {
    const page = await open('lang=en&section=chat&rows=300');
    await page.waitForFunction(() => {
      const el = document.querySelector('.kit-list');
      return el?.querySelector('.kit-list-item') && el.scrollHeight - el.clientHeight - el.scrollTop < 1;
    });
    // A member scrolls up while a change is on its way (a message, a row that grows): the change
    // comes before the scroll's event, as a frame's callbacks or a task in between may bring it.
    for (const change of ['append', 'grow']) {
      const away = await page.evaluate((how) => {
        const el = document.querySelector('.kit-list');
        el.scrollTop = el.scrollHeight / 2;
        const last = Number([...el.querySelectorAll('.kit-list-item')].at(-1).dataset.index);
        if (how === 'append') window.kitChat.append('arrived');
        else window.kitChat.grow(last);
        return el.scrollTop;
      }, change);
      await twoFrames(page);
      await twoFrames(page);
      const top = await page.evaluate(() => document.querySelector('.kit-list').scrollTop);
      // Rows drawn there for the first time are measured, and the rows in view keep their place: a
      // few pixels of the scroll position may go to that, not a screen.
      assert.ok(Math.abs(top - away) < 50, `after "${change}" the list stays where it was moved: ${away} → ${top}`);
      await page.evaluate(() => { const el = document.querySelector('.kit-list'); el.scrollTop = el.scrollHeight; });
      await twoFrames(page);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a chat list opened at its end draws the rows above its view at once, not after its first scroll event', async () => {
    // Mounted inside a frame's callbacks (a conversation opened from one), a list hears its first
    // scroll event only in the next frame: the rows it then adds cost that frame a second drawing.
    // How far above the view's top the drawn items reach as that first event arrives.
    const page = await open('lang=en&section=chat&rows=300', {
      init: () => {
        window.addEventListener('scroll', (event) => {
          const list = event.target instanceof Element ? event.target.closest('.kit-list') : null;
          if (!list || window.atFirstScroll) return;
          const top = list.getBoundingClientRect().top;
          const items = [...list.querySelectorAll('.kit-list-item')];
          window.atFirstScroll = { items: items.length, above: top - Math.min(...items.map((el) => el.getBoundingClientRect().top)) };
        }, { capture: true });
      },
    });
    await page.waitForFunction(() => window.atFirstScroll);
    const first = await page.evaluate(() => window.atFirstScroll);
    assert.ok(first.above >= 600, `the items reach ${first.above} px above the view (${first.items} items)`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('sticky day headers: the current day stays pinned at the top; the next one pushes it up, then takes its place', async () => {
    const page = await open('lang=en&section=chat&rows=300&days=20&chat=off');
    const list = page.locator('.kit-list');
    await list.locator('.kit-list-item').first().waitFor();
    // Tops relative to the list's top edge (the gallery's list has padTop 12), read once the list
    // has drawn for its latest scroll position.
    const installed = () => page.evaluate(() => {
      window.kitSticky = () => {
        const box = document.querySelector('.kit-list').getBoundingClientRect();
        const top = (el) => el && Math.round(el.getBoundingClientRect().top - box.top);
        const pinned = document.querySelector('.kit-list-pinned');
        return {
          pinned: pinned && { text: pinned.textContent, top: top(pinned), height: pinned.offsetHeight },
          day4: top(document.querySelector('[data-key="d3"]')),
        };
      };
    });
    await installed();
    const until = (what, predicate) => page.waitForFunction(predicate, undefined, { timeout: 5000 })
      .catch(async (error) => {
        error.message += ` (${what}: ${JSON.stringify(await page.evaluate(() => window.kitSticky()))})`;
        throw error;
      });
    const scrollBy = (dy) => list.evaluate((el, d) => { el.scrollTop += d; }, dy);
    assert.equal((await page.evaluate(() => window.kitSticky())).pinned, null, 'nothing pinned at the top');

    // Scrolled down a step at a time until Day 3 is pinned.
    for (let step = 0; step < 60; step++) {
      const { pinned } = await page.evaluate(() => window.kitSticky());
      if (pinned?.text === 'Day 3') break;
      await scrollBy(150);
      await twoFrames(page);
    }
    await until('day 3 pinned', () => {
      const { pinned } = window.kitSticky();
      return pinned?.text === 'Day 3' && pinned.top === 12;
    });

    // Day 4 comes up to just below the pinned header's foot: Day 3 is pushed up by it.
    const { day4 } = await page.evaluate(() => window.kitSticky());
    await scrollBy(day4 - 12 - 10);
    await until('day 3 pushed up by day 4', () => {
      const { pinned, day4: next } = window.kitSticky();
      return pinned?.text === 'Day 3' && pinned.top < 12 && Math.abs(pinned.top + pinned.height - next) <= 1;
    });
    await scrollBy(20);
    await until('day 4 pinned', () => {
      const { pinned } = window.kitSticky();
      return pinned?.text === 'Day 4' && pinned.top === 12;
    });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('onEndReached fires once while the user jiggles; scrollToIndex ten viewports away jumps, then animates', async () => {
    const page = await open('lang=en&section=chat&rows=1000&chat=off');
    const list = page.locator('.kit-list');
    await list.locator('.kit-list-item').first().waitFor();
    const ends = () => page.evaluate(() => window.kitChat.ends());
    assert.equal(await ends(), 0);
    await list.evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await page.waitForFunction(() => window.kitChat.ends() === 1);
    for (let i = 0; i < 6; i++) {
      await list.evaluate((el, up) => { el.scrollTop += up ? -40 : 40; }, i % 2 === 0);
      await page.waitForTimeout(30);
    }
    assert.equal(await ends(), 1);

    await list.evaluate((el) => { el.scrollTop = 0; });
    // The rows at the top drawn in place of those at the end.
    await page.waitForFunction(() => !document.querySelector('.kit-list-item[data-index="999"]')
      && !!document.querySelector('.kit-list-item[data-index="0"]'));
    const view = await list.evaluate((el) => el.clientHeight);
    const target = await page.evaluate((view) => {
      const list = document.querySelector('.kit-list');
      // The item about ten viewports down.
      let index = 0;
      for (const el of document.querySelectorAll('.kit-list-item')) index = Math.max(index, Number(el.dataset.index));
      return Math.round(index * (10 * view) / list.clientHeight);
    }, view);
    const trace = await page.evaluate(async (index) => {
      const list = document.querySelector('.kit-list');
      const seen = [];
      const start = performance.now();
      window.kitChat.scrollToIndex(index);
      const jumped = list.scrollTop;
      while (performance.now() - start < 600) {
        await new Promise(requestAnimationFrame);
        seen.push([performance.now() - start, list.scrollTop]);
      }
      const item = document.querySelector(`.kit-list-item[data-index="${index}"]`);
      return { seen, jumped, top: item.getBoundingClientRect().top - list.getBoundingClientRect().top };
    }, target);
    const final = trace.seen.at(-1)[1];
    assert.ok(final > 8 * view, `went far: ${final}`);
    // The aim moves a little as the items around the target are measured.
    const short = (final - trace.jumped) / view;
    assert.ok(short > 1.2 && short < 1.8, `jumped to about 1.5 viewports short: ${trace.jumped} of ${final}`);
    const settled = trace.seen.find(([, top]) => Math.abs(top - final) < 0.5)[0];
    assert.ok(settled > 200 && settled < 480, `animated for about 320 ms: ${settled}`);
    assert.ok(Math.abs(trace.top - 12) < 2, `the item's top is padTop below the top: ${trace.top}`);
    await page.close();
  });

  test('a scroll into rows not yet measured stays where it was put, frame after frame', async () => {
    const page = await open('lang=en&section=chat&rows=1000&chat=off');
    await page.locator('.kit-list .kit-list-item').first().waitFor();
    // Each frame moves the list 600 px on, into rows drawn and measured only then.
    const tops = await page.evaluate(async () => {
      const list = document.querySelector('.kit-list');
      const seen = [];
      for (let i = 0; i < 8; i++) {
        await new Promise(requestAnimationFrame);
        seen.push(list.scrollTop);
        list.scrollTop += 600;
      }
      await new Promise(requestAnimationFrame);
      seen.push(list.scrollTop);
      return seen;
    });
    for (let i = 1; i < tops.length; i++) {
      // Rows measured above the view may move it a little; a scroll undone would leave it in place.
      assert.ok(tops[i] - tops[i - 1] > 450, `frame ${i} moved on: ${tops.join(', ')}`);
    }
    await page.close();
  });

  test('a menu at the bottom edge opens above; at the right edge it stays 8 px inside', async () => {
    const page = await open('lang=en&section=menus', { width: 900, height: 600 });
    const trigger = page.locator('#menu-trigger');
    await trigger.evaluate((el) => { el.style.position = 'fixed'; el.style.bottom = '4px'; el.style.left = '20px'; });
    await trigger.click();
    const menu = page.locator('.kit-menu-drop');
    // Placed and done growing in.
    const settled = () => page.waitForFunction(() => {
      const drop = document.querySelector('.kit-menu-drop');
      return drop && drop.style.opacity !== '0' && drop.getAnimations().every((a) => a.playState === 'finished');
    });
    await settled();
    const [m, t] = [await menu.boundingBox(), await trigger.boundingBox()];
    assert.ok(m.y + m.height <= t.y, 'above the trigger');
    await page.keyboard.press('Escape');
    await trigger.evaluate((el) => { el.style.bottom = ''; el.style.top = '40px'; el.style.left = ''; el.style.right = '0'; });
    await trigger.click();
    await settled();
    const box = await menu.boundingBox();
    assert.ok(Math.abs(box.x + box.width - (900 - 8)) < 1, `8 px inside: ${box.x + box.width}`);
    await page.close();
  });

  test('a menu grows in where it stands: halfway through its entry it is within 4 px of its place', async () => {
    const page = await open('lang=en&section=menus', { width: 900, height: 600 });
    const trigger = page.locator('#menu-trigger');
    for (const [how, place] of [['below', 'top: 200px'], ['above', 'bottom: 40px']]) {
      await trigger.evaluate((el, at) => { el.style.cssText = `position: fixed; left: 300px; ${at}`; }, place);
      await trigger.click();
      await page.waitForFunction(() => document.querySelector('.kit-menu-drop')?.style.opacity === '');
      const [halfway, placed] = await page.evaluate(() => {
        const drop = document.querySelector('.kit-menu-drop');
        // Played again from its start: on a slow machine it may have ended before the menu was placed.
        drop.style.animation = 'none';
        void drop.offsetWidth;
        drop.style.animation = '';
        const entry = drop.getAnimations();
        if (entry.length === 0) throw new Error('no entry animation');
        const box = () => { const r = drop.getBoundingClientRect(); return [r.x, r.y]; };
        for (const a of entry) { a.pause(); a.currentTime = a.effect.getTiming().duration / 2; }
        const mid = box();
        for (const a of entry) a.finish();
        return [mid, box()];
      });
      assert.ok(Math.abs(halfway[0] - placed[0]) <= 4 && Math.abs(halfway[1] - placed[1]) <= 4, `${how}: halfway at ${halfway}, placed at ${placed}`);
      await page.keyboard.press('Escape');
    }
    await page.close();
  });

  test('a menu above its trigger that gains an item grows upward at once: what stood under the pointer stays', async () => {
    const page = await open('lang=en&section=menus', { width: 900, height: 600 });
    const trigger = page.locator('#menu-trigger');
    await trigger.evaluate((el) => { el.style.cssText = 'position: fixed; left: 300px; bottom: 40px'; });
    await trigger.click();
    await page.waitForFunction(() => document.querySelector('.kit-menu-drop')?.style.opacity === '');
    // An item arrives at the top (a list that loads while the menu is open); measured in the same
    // script, before the menu can be placed again.
    const [before, after] = await page.evaluate(() => {
      const drop = document.querySelector('.kit-menu-drop');
      for (const a of drop.getAnimations()) a.finish();
      const items = [...drop.querySelectorAll('[role="menuitem"]')];
      const at = () => items.map((item) => Math.round(item.getBoundingClientRect().bottom));
      const first = at();
      items[0].before(items[0].cloneNode(true));
      return [first, at()];
    });
    assert.deepEqual(after, before);
    await page.keyboard.press('Escape');
    await page.close();
  });

  test('a scrolling 10,000-row table never holds more rows than its window', async () => {
    const page = await open('lang=en&section=long&rows=10000');
    const host = page.locator('.gallery-long .kit-scroll');
    await page.locator('.kit-row').first().waitFor();
    let most = 0;
    for (let step = 0; step < 40; step++) {
      await host.evaluate((el, s) => { el.scrollTop = (el.scrollHeight * s) / 40; }, step);
      await page.waitForTimeout(20);
      most = Math.max(most, await page.locator('tbody .kit-row').count());
    }
    // 560 px of view plus 700 px each way, at 44 px a row, widened to fours.
    assert.ok(most >= 12 && most <= 56, `rows drawn: ${most}`);
    const last = await page.evaluate(() => {
      const host = document.querySelector('.gallery-long .kit-scroll');
      host.scrollTop = host.scrollHeight;
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(
        document.querySelector('tbody .kit-row:last-of-type')?.getAttribute('aria-rowindex')))));
    });
    assert.equal(last, '10001');
    await page.close();
  });
});

describe('what the eye reads: nothing clipped, covered or drawn in the wrong font', () => {
  const sizes = [['wide', { width: 1280, height: 800 }], ['narrow', { width: 600, height: 900, scale: 1.7 }]];

  for (const lang of ['ru', 'en']) {
    for (const [size, options] of sizes) {
      test(`${lang}, ${size}: a MultiSelect keeps its "+n" inside the control`, async () => {
        const page = await open(`lang=${lang}&section=selects`, options);
        const boxes = await page.evaluate(() => {
          const box = (el) => el && el.getBoundingClientRect().toJSON();
          const control = document.querySelector('#select-tags [role=combobox]');
          return { value: box(control.querySelector('.kit-select-value')), more: box(control.querySelector('.kit-select-more')), text: control.textContent };
        });
        assert.match(boxes.text, /\+2/);
        assert.ok(boxes.more.width > 0, 'the "+2" takes room');
        assert.ok(boxes.more.left >= boxes.value.left && boxes.more.right <= boxes.value.right + 0.5,
          `"+2" at ${boxes.more.left}–${boxes.more.right}, the control's value ${boxes.value.left}–${boxes.value.right}`);
        assert.deepEqual(page.errors, []);
        await page.close();
      });

      test(`${lang}, ${size}: the stepper's labels are read in full`, async () => {
        const page = await open(`lang=${lang}&section=states`, options);
        const labels = await page.evaluate(() => [...document.querySelectorAll('.kit-step-label')].map((el) => ({
          text: el.textContent, hidden: el.classList.contains('kit-visually-hidden'),
          clipped: el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight,
        })));
        assert.equal(labels.length, 4);
        const shown = labels.filter((l) => !l.hidden);
        // Up to tablet width the labels of the steps after the current one are hidden.
        assert.equal(shown.length, size === 'wide' ? 4 : 2);
        assert.deepEqual(shown.filter((l) => l.clipped).map((l) => l.text), []);
        const bar = await page.evaluate(() => {
          const stepper = document.querySelector('.kit-stepper');
          const step = stepper.querySelector('[aria-current=step]').getBoundingClientRect();
          const after = getComputedStyle(stepper, '::after');
          return { left: parseFloat(after.left), width: parseFloat(after.width), step: step.left - stepper.getBoundingClientRect().left, stepWidth: step.width };
        });
        assert.ok(Math.abs(bar.left - bar.step) < 1 && Math.abs(bar.width - bar.stepWidth) < 1, `the indicator lies under the current step: ${JSON.stringify(bar)}`);
        assert.deepEqual(page.errors, []);
        await page.close();
      });
    }
  }

  test('a count badge sits at its icon\'s top right corner, overlapping at most its edge', async () => {
    const page = await open('lang=en&section=buttons');
    const pairs = await page.evaluate(() => [...document.querySelectorAll('.kit-icon-button')]
      .filter((button) => button.querySelector('.kit-count-badge'))
      .map((button) => ({
        text: button.querySelector('.kit-count-badge').textContent,
        icon: button.querySelector('.kit-icon').getBoundingClientRect().toJSON(),
        badge: button.querySelector('.kit-count-badge').getBoundingClientRect().toJSON(),
      })));
    assert.deepEqual(pairs.map((p) => p.text), ['7', '99+']);
    for (const { text, icon, badge } of pairs) {
      const across = Math.min(icon.right, badge.right) - Math.max(icon.left, badge.left);
      const down = Math.min(icon.bottom, badge.bottom) - Math.max(icon.top, badge.top);
      assert.ok(badge.left > icon.left + icon.width / 2 && badge.top < icon.top, `"${text}" above and right of the icon's centre`);
      assert.ok(across <= 5 && down <= 5, `"${text}" covers ${across} × ${down} px of its ${icon.width} px icon`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the emoji font token draws 😂 😮 😢 in colour, not as grey outlines of a text font', async () => {
    const page = await open('lang=en&section=emoji');
    await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.id = 'emoji-probe';
      probe.textContent = '😂😮😢';
      probe.style.cssText = 'font-family: var(--font-emoji); font-size: 40px; line-height: 1; color: rgb(26, 43, 59); background: #fff; display: inline-block';
      document.querySelector('#emoji').append(probe);
    });
    const png = PNG.sync.read(await page.locator('#emoji-probe').screenshot());
    let coloured = 0;
    for (let i = 0; i < png.data.length; i += 4) {
      const [r, g, b] = [png.data[i], png.data[i + 1], png.data[i + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 80) coloured++;
    }
    const share = coloured / (png.width * png.height);
    assert.ok(share > 0.1, `coloured pixels: ${(share * 100).toFixed(1)} %`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

const SECTIONS = ['type', 'buttons', 'inputs', 'selects', 'choices', 'menus', 'badges', 'channels', 'emoji', 'states', 'banners', 'tables', 'split', 'toasts'];

describe('every section, both languages, wide and narrow: no axe violations; screenshots', () => {
  const shots = join(root, 'build/artifacts/kit');
  mkdirSync(shots, { recursive: true });
  for (const lang of ['ru', 'en']) {
    for (const [size, options] of [['wide', { width: 1280, height: 800 }], ['narrow', { width: 600, height: 900, scale: 1.7 }]]) {
      test(`${lang}, ${size}`, async () => {
        const page = await open(`lang=${lang}`, options);
        await page.addScriptTag({ path: axeSource() });
        const fonts = await page.evaluate(async () => {
          await document.fonts.load('16px Onest', 'Шрифт');
          await document.fonts.load('600 16px Unbounded', 'Шрифт');
          return [document.fonts.check('16px Onest', 'Шрифт'), document.fonts.check('600 16px Unbounded', 'Шрифт')];
        });
        assert.deepEqual(fonts, [true, true], 'Onest and Unbounded with Cyrillic');
        await page.locator('.gallery-emoji .kit-emoji-cell').first().waitFor();
        await page.locator('.kit-qr:not(.kit-qr-pending)').waitFor();
        for (const id of SECTIONS) {
          await page.locator(`#${id}`).screenshot({ animations: 'disabled', path: join(shots, `chromium-${lang}-${size}-${id}.png`) });
        }
        await page.locator('#show-toasts').click();
        await page.locator('.kit-toast').nth(3).waitFor();
        await page.waitForTimeout(400);
        await page.screenshot({ animations: 'disabled', path: join(shots, `chromium-${lang}-${size}-toasts-open.png`) });
        const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
        const violations = results.violations.map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
        assert.deepEqual(violations, []);
        assert.deepEqual(page.errors, []);
        await page.close();
      });
    }
  }
});
