// The inbox screen and the conversation view in real Chromium, on the stand-in's plain-http origin:
// filters, taking, transfer, tags, status, reactions, deletions and the lock. Screenshots are kept
// in build/artifacts/inbox/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { builtPageSuite, demoPage, runScene, shotInto } from './lib/chromium.mjs';
import { callApi, demoToken } from './lib/inbox.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'inbox');

const suite = builtPageSuite(SHOTS);

const realtime = (body) => suite.standin.control('realtime', { project_id: 'p1', ...body });

/** A signed-in page in `locale`, on the inbox at `search`. */
async function inbox(search = '', { locale = 'en', width = 1400 } = {}) {
  const page = await demoPage(suite.browser, suite.standin.httpOrigin, { locale, width, height: 860 });
  await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations${search}`);
  await page.locator('.inbox-row, .kit-empty').first().waitFor();
  return page;
}

const idOf = async (row) => decodeURIComponent(new URL(await row.locator('a.inbox-row-link').getAttribute('href'), 'http://x').pathname.split('/').pop());
const query = (page) => new URL(page.url()).searchParams.toString();

const shot = (page, name) => shotInto(SHOTS, page, name);

/**
 * What is wrong with the drawn rows' tags: a chip or "+N" that runs out of its row's tag box (cut
 * off) or meets the assignee's avatar, or a "+N" off the chips' line. Read once the fonts are in and
 * the rows have measured again.
 */
async function tagsOutOfRoom(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(() => {
    const wrong = [];
    let rows = 0;
    for (const row of document.querySelectorAll('.inbox-row')) {
      const box = row.querySelector('.inbox-row-tags');
      if (!box) continue;
      rows += 1;
      const title = row.querySelector('.inbox-row-title')?.textContent;
      const room = box.getBoundingClientRect();
      const avatar = row.querySelector('.inbox-row-assignee')?.getBoundingClientRect();
      for (const chip of box.querySelectorAll('.kit-tag, .inbox-tag-more')) {
        const r = chip.getBoundingClientRect();
        if (r.left < room.left - 0.5 || r.right > room.right + 0.5) wrong.push(`${title}: "${chip.textContent}" is cut off at ${room.right - r.left} of ${r.width} px`);
        if (avatar && r.right > avatar.left && r.left < avatar.right) wrong.push(`${title}: "${chip.textContent}" lies under the assignee's avatar`);
      }
      // "+N" reads on the chips' line, not above it.
      const more = box.querySelector('.inbox-tag-more');
      const chip = box.querySelector('.kit-tag')?.getBoundingClientRect();
      if (more && chip) {
        const text = document.createRange();
        text.selectNodeContents(more);
        const line = text.getBoundingClientRect();
        const off = (line.top + line.bottom) / 2 - (chip.top + chip.bottom) / 2;
        if (Math.abs(off) > 1.5) wrong.push(`${title}: "${more.textContent}" stands ${off} px off the chips' middle`);
      }
    }
    return rows === 0 ? ['no drawn row has tags'] : wrong;
  });
}

/** Runs `body` on a fresh inbox page; a failure leaves a screenshot beside the others. */
async function scene(name, search, body, options) {
  await suite.standin.control('reset', {});
  const page = await inbox(search, options);
  page.setDefaultTimeout(10_000);
  await runScene(SHOTS, name, page, body);
}

/** Opens the first row of the list and waits for its feed. */
async function openFirst(page) {
  const row = page.locator('.inbox-row').first();
  const id = await idOf(row);
  await row.locator('a.inbox-row-link').click();
  await page.locator('[data-message-id]').first().waitFor();
  return id;
}

describe('the inbox in Chromium', () => {
  test('filters live in the query string, replace the entry and drop the shown hit', () => scene('filters', '?at=2026-03-01T00:00:00.000Z&mid=m1', async (page) => {
    await page.locator('[role="tab"][aria-selected="true"]', { hasText: 'Mine' }).waitFor();
    await shot(page, 'mine-en');
    assert.deepEqual(await tagsOutOfRoom(page), []);
    const length = await page.evaluate(() => history.length);
    await page.getByRole('tab', { name: /^All/ }).click();
    await page.waitForFunction(() => location.search === '?tab=all');
    await page.locator('.inbox-row-assignee').first().waitFor();
    await shot(page, 'all-en');
    // Beside the assignee's avatar the tags have less room: those that do not fit go to "+N".
    assert.deepEqual(await tagsOutOfRoom(page), []);
    await page.getByRole('button', { name: 'Waiting for client', exact: true }).click();
    await page.waitForFunction(() => location.search === '?tab=all&status=pending');
    await page.getByRole('button', { name: 'Waiting for client', exact: true }).click();
    await page.waitForFunction(() => location.search === '?tab=all');
    assert.equal(await page.evaluate(() => history.length), length);
    // A link of a row carries the filters.
    const href = await page.locator('a.inbox-row-link').first().getAttribute('href');
    assert.match(href, /\/projects\/p1\/conversations\/[^?]+\?tab=all$/);
    await page.getByRole('tab', { name: /^Mine/ }).click();
    await page.waitForFunction(() => location.search === '');
  }));

  test('"Take": each refusal in its words, then taken: mine, out of the queue, open', () => scene('take', '?tab=none', async (page) => {
    await page.getByText('Open, no assignee — longest waiting first').waitFor();
    await page.locator('.inbox-row').first().getByRole('button', { name: 'Take' }).waitFor();
    await shot(page, 'unassigned-en');
    const rows = page.locator('.inbox-row');
    const take = (row) => row.getByRole('button', { name: 'Take' }).click();

    await realtime({ action: 'take_settings', manual: false });
    await take(rows.first());
    await page.getByText("Conversations here aren't taken by hand — routing or a lead assigns them").waitFor();
    await realtime({ action: 'take_settings', manual: true, limit: 0 });
    await take(rows.first());
    await page.getByText('You already hold as many open conversations as allowed. Close one to take another').waitFor();
    await realtime({ action: 'take_settings', limit: null });

    // Taken meanwhile by someone else, and the page not told: the answer says so.
    const first = await idOf(rows.first());
    await realtime({ action: 'assigned', conversation_id: first, assignee_id: 'u2', delivery: 'hold' });
    await take(rows.first());
    await page.getByText('Someone else has already taken this conversation').waitFor();
    await page.waitForFunction((id) => ![...document.querySelectorAll('a.inbox-row-link')].some((a) => a.href.includes(id)), first);

    const second = await idOf(rows.first());
    await take(rows.first());
    await page.getByText('The conversation is yours now').waitFor();
    await page.waitForFunction((id) => location.pathname.endsWith(id), second);
    assert.equal(query(page), '');
    await page.locator('.dialog-header').getByText('Assignee:').waitFor();
    // Under "Mine": found by paging down the list.
    await page.waitForFunction(async (id) => {
      const found = () => [...document.querySelectorAll('a.inbox-row-link')].some((a) => a.href.includes(id));
      const list = document.querySelector('.kit-split-list .kit-list');
      for (let i = 0; i < 40 && !found(); i += 1) {
        list.scrollTop = list.scrollHeight;
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
      return found();
    }, second);
  }));

  test('header actions: resolve and reopen, a transfer that lost the race, tags at 20', () => scene('header', '', async (page) => {
    const id = await openFirst(page);
    const header = page.locator('.dialog-header');
    const resolved = await header.getByRole('button', { name: 'Reopen' }).count();
    await header.getByRole('button', { name: resolved ? 'Reopen' : 'Resolve' }).click();
    await page.getByText(resolved ? 'Status: Open' : 'Status: Resolved').waitFor();
    await header.getByRole('button', { name: resolved ? 'Resolve' : 'Reopen' }).click();
    await page.getByText(resolved ? 'Status: Resolved' : 'Status: Open').waitFor();

    await realtime({ action: 'assigned', conversation_id: id, assignee_id: 'u3', delivery: 'hold' });
    await header.getByRole('button', { name: 'Transfer' }).click();
    const dialog = page.getByRole('dialog', { name: 'Transfer conversation' });
    await dialog.getByRole('combobox').click();
    await page.getByRole('option').first().click();
    await dialog.getByRole('button', { name: 'Transfer', exact: true }).click();
    await page.getByText('Someone else has already taken this conversation').waitFor();
    await dialog.waitFor({ state: 'detached' });

    await realtime({ action: 'release' });
    // Twenty new tags of the project on the conversation; "VIP" and "Wholesale" stay off it. The
    // event naming tags the page does not know yet has the tag directory read again.
    const token = await demoToken(suite.standin.httpOrigin);
    const twenty = [];
    for (let i = 1; i <= 20; i += 1) {
      twenty.push((await callApi(suite.standin.httpOrigin, 'POST', '/v1/projects/p1/tags', { name: `Batch ${i}`, color: 'teal' }, token)).id);
    }
    await realtime({ action: 'tags', conversation_id: id, tag_ids: twenty });
    await header.getByRole('button', { name: 'Tags' }).click();
    const menu = page.getByRole('dialog', { name: 'Conversation tags' });
    await menu.getByText('Up to 20 tags per conversation').waitFor();
    await menu.getByRole('searchbox', { name: 'Find a tag' }).waitFor();
    const boxes = menu.getByRole('checkbox');
    await menu.getByRole('checkbox', { name: 'Batch 20' }).waitFor();
    assert.equal(await boxes.count(), 22);
    // The twenty on it are checked and can be taken off; the others cannot be added.
    for (const box of await boxes.all()) {
      const name = await box.evaluate((element) => element.labels?.[0]?.textContent ?? element.getAttribute('aria-label'));
      const on = name.startsWith('Batch ');
      assert.equal(await box.isChecked(), on, name);
      assert.equal(await box.isDisabled(), !on, name);
    }
    await shot(page, 'tags-full-en');
    await menu.getByRole('checkbox', { name: 'Batch 20' }).click();
    await menu.getByText('Up to 20 tags per conversation').waitFor({ state: 'detached' });
    // The boxes wait while the removal is written; once it lands, VIP can be added.
    await menu.getByRole('checkbox', { name: 'VIP', disabled: false }).waitFor();
  }));

  test('a narrow header without the gateway: the name keeps its room, the state shows as a named dot', () => scene('header-offline', '', async (page) => {
    await openFirst(page);
    const header = page.locator('.dialog-header.dialog-header-compact');
    await realtime({ action: 'refuse_connections' });
    await realtime({ action: 'drop' });
    try {
      const state = header.getByRole('img', { name: 'No connection, reconnecting' });
      await state.waitFor();
      const name = await header.locator('h2').boundingBox();
      const dot = await state.boundingBox();
      const actions = await header.locator('.dialog-header-actions').boundingBox();
      assert.ok(name.width >= 60, `the name is ${name.width} px wide`);
      assert.ok(dot.x + dot.width <= actions.x, 'the state stays clear of the actions');
      await shot(page, 'header-offline-en');
    } finally {
      await realtime({ action: 'refuse_connections', on: false });
    }
  }, { width: 1280 }));

  test('reactions, delete for the client refused by the platform, delete a note', () => scene('actions', '', async (page) => {
    const id = await openFirst(page);
    await realtime({ action: 'message_created', conversation_id: id, direction: 'out', text: 'Мой ответ 🙂', author_id: 'u1' });
    await realtime({ action: 'note_created', conversation_id: id, author_id: 'u1', text: 'Проверить оплату' });
    const mine = page.locator('.msg', { hasText: 'Мой ответ 🙂' });
    await mine.waitFor();

    await mine.hover();
    await mine.getByRole('button', { name: 'Reaction' }).click();
    await page.getByRole('menuitemradio', { name: '👍' }).click();
    await mine.getByRole('button', { name: '👍 yours' }).waitFor();
    await mine.getByText('Waiting for the platform…').waitFor({ state: 'detached' });
    // Pressing one's own reaction takes it back.
    await mine.getByRole('button', { name: '👍 yours' }).click();
    await mine.getByRole('button', { name: '👍 yours' }).waitFor({ state: 'detached' });

    await realtime({ action: 'refuse', error_code: 'timeout' });
    await mine.hover();
    await mine.getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Delete for the client' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Delete the message for the client?' });
    await confirm.getByText("The message disappears from the client's messenger.").waitFor();
    await confirm.getByRole('button', { name: 'Delete message' }).click();
    await page.getByText("The platform didn't delete the message: the platform didn't respond in time").waitFor();
    await mine.getByText('Waiting for the platform…').waitFor({ state: 'detached' });
    await realtime({ action: 'refuse' });

    const note = page.locator('.note', { hasText: 'Проверить оплату' });
    await page.getByRole('region', { name: /^Team notes? · hidden from the client$/ }).first().waitFor();
    await note.getByRole('button', { name: 'Delete note' }).click();
    await page.getByRole('alertdialog', { name: 'Delete the note?' }).getByRole('button', { name: 'Delete note' }).click();
    await page.getByRole('status').filter({ hasText: 'Note deleted' }).waitFor();
    // The owner sees deleted content: the note stays, struck through, with no delete button left.
    await note.locator('.note-gone', { hasText: 'Note deleted' }).waitFor();
    assert.equal(await note.getByRole('button', { name: 'Delete note' }).count(), 0);
    await shot(page, 'conversation-en');
  }));

  test('search: refused under 2 characters, Russian hits highlighted, a hit opens its message and the latest return', () => scene('search', '', async (page) => {
    const box = page.getByRole('searchbox', { name: 'Search messages' });
    const searches = async () => (await suite.standin.log()).filter((entry) => entry.path === '/v1/projects/p1/search/messages').length;
    await box.fill('д');
    await box.press('Enter');
    await page.getByText('Type at least 2 characters').waitFor();
    assert.equal(await searches(), 0);
    await box.fill('доставка');
    await page.getByText('A phrase in quotation marks matches exactly').waitFor();
    await box.press('Enter');
    await page.waitForFunction(() => new URLSearchParams(location.search).get('q') === 'доставка');
    const hit = page.locator('a.inbox-hit').first();
    await hit.locator('mark', { hasText: /доставка/i }).waitFor();
    await shot(page, 'search-en');
    await hit.click();
    await page.getByText('Showing messages up to the one found').waitFor();
    const url = new URL(page.url());
    assert.ok(url.searchParams.get('at') && url.searchParams.get('mid') && url.searchParams.get('q') === 'доставка');
    await page.locator('.msg-highlight').waitFor();
    await page.getByRole('button', { name: 'To the latest messages' }).click();
    await page.getByText('Showing messages up to the one found').waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).searchParams.get('mid'), null);
    await box.press('Escape');
    await page.waitForFunction(() => !new URLSearchParams(location.search).has('q'));
  }));

  test('narrow, in Russian: the list alone, then the conversation with a way back', () => scene('narrow', '', async (page) => {
    await page.getByRole('tab', { name: /^Мои/ }).waitFor();
    await shot(page, 'narrow-mine-ru');
    await openFirst(page);
    assert.equal(await page.locator('.inbox-row').count(), 0);
    await shot(page, 'narrow-conversation-ru');
    await page.getByRole('button', { name: 'К диалогам' }).click();
    await page.locator('.inbox-row').first().waitFor();
  }, { locale: 'ru', width: 560 }));

  test('the feed: "New: {n}" while reading further up, back to the latest; the scenario strip stops its run', () => scene('feed', '?tab=all', async (page) => {
    // The newest conversation of the sample is a long one: room to read further up.
    const id = await idOf(page.locator('.inbox-row').first());
    const run = { id: 'run1', flow_id: 'f1', flow_name: 'Welcome', wait: 'answer', member_reply: 'stop', started_at: '2026-03-01T09:00:00.000Z' };
    await suite.standin.control('script', { method: 'GET', path: `/v1/projects/p1/automation/conversations/${id}/run`, answers: [{ body: { run } }, { body: { run } }] });
    await page.locator('.inbox-row').first().locator('a.inbox-row-link').click();
    await page.locator('[data-message-id]').first().waitFor();
    await page.getByText('Scenario “Welcome” is running').waitFor();
    await page.getByText("waiting for the client's answer").waitFor();
    await page.getByRole('button', { name: 'Stop' }).click();
    await page.getByText('The scenario was stopped').waitFor();
    await page.getByText('Scenario “Welcome” is running').waitFor({ state: 'detached' });

    // Near the end nothing is offered; further up "To latest", and arrivals counted on it.
    assert.equal(await page.getByRole('button', { name: 'To latest' }).count(), 0);
    // The feed's pictures grow it as they load: the reading position is taken once they have.
    await page.waitForFunction(() => [...document.querySelectorAll('.feed img')].every((img) => img.complete));
    await page.locator('.feed .kit-list').evaluate((list) => { list.scrollTop = list.scrollHeight - list.clientHeight - 1200; });
    await page.getByRole('button', { name: 'To latest' }).waitFor();
    await realtime({ action: 'message_created', conversation_id: id, text: 'First of two' });
    await realtime({ action: 'message_created', conversation_id: id, text: 'Second of two' });
    await page.getByRole('button', { name: 'New: 2' }).waitFor();
    await page.getByRole('button', { name: 'New: 2' }).click();
    await page.locator('.feed').getByText('Second of two').waitFor();
    await page.getByRole('button', { name: /^(New: \d+|To latest)$/ }).waitFor({ state: 'detached' });
    // The way down is animated; once there, the feed follows its end again.
    const fromEnd = () => page.locator('.feed .kit-list').evaluate((list) => list.scrollHeight - list.clientHeight - list.scrollTop);
    await page.waitForFunction(() => {
      const list = document.querySelector('.feed .kit-list');
      return list.scrollHeight - list.clientHeight - list.scrollTop <= 80;
    }, undefined, { timeout: 5000 }).catch(async (error) => {
      error.message += ` (the feed is ${await fromEnd()} px from its end)`;
      throw error;
    });
    await realtime({ action: 'message_created', conversation_id: id, text: 'Third, while at the end' });
    await page.locator('.feed').getByText('Third, while at the end').waitFor();
    await page.waitForFunction(() => {
      const list = document.querySelector('.feed .kit-list');
      return list.scrollHeight - list.clientHeight - list.scrollTop <= 80;
    }, undefined, { timeout: 5000 });
  }));

  test('the reading position holds while a row above grows and while older messages load above', () => scene('keep-place', '?tab=all', async (page) => {
    // The sample's longest feed, opened from its own address.
    const { longest } = await suite.standin.control('inbox/bulk', { project_id: 'p1', total: 0 });
    await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${longest}?tab=all`);
    await page.locator('.feed [data-message-id]').first().waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('.feed img')].every((img) => img.complete));
    const list = page.locator('.feed .kit-list');
    // The first message whose top is in view, and its distance from the list's top edge.
    const reading = () => list.evaluate((element) => {
      const edge = element.getBoundingClientRect().top;
      const row = [...element.querySelectorAll('[data-message-id]')].find((r) => r.getBoundingClientRect().top >= edge);
      return { id: row.dataset.messageId, at: row.getBoundingClientRect().top - edge };
    });
    const where = (id) => list.evaluate((element, mid) => {
      const row = element.querySelector(`[data-message-id="${CSS.escape(mid)}"]`);
      return row ? row.getBoundingClientRect().top - element.getBoundingClientRect().top : null;
    }, id);
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

    await list.evaluate((element) => { element.scrollTop = element.scrollHeight - element.clientHeight - 1500; });
    await frames();
    const before = await reading();
    // A row drawn above the view grows by 300 px (a picture loading, a letter opened).
    const grown = await list.evaluate((element) => {
      const edge = element.getBoundingClientRect().top;
      const above = [...element.querySelectorAll('.kit-list-item')].filter((item) => item.getBoundingClientRect().bottom < edge).at(-1);
      if (!above) return false;
      above.firstElementChild.style.paddingTop = '300px';
      return true;
    });
    assert.ok(grown, 'a row drawn above the view');
    await frames();
    assert.ok(Math.abs((await where(before.id)) - before.at) <= 1, `${before.id} stays ${before.at} px from the top`);

    // Near the top an older page loads above: the message read stays where it was.
    const height = await list.evaluate((element) => element.scrollHeight);
    await list.evaluate((element) => { element.scrollTop = 150; });
    await frames();
    const near = await reading();
    await page.waitForFunction((h) => document.querySelector('.feed .kit-list').scrollHeight > h + 1000, height);
    await page.locator('.feed-top[role="status"]').waitFor({ state: 'detached' });
    await frames();
    assert.ok(Math.abs((await where(near.id)) - near.at) <= 1, `${near.id} stays ${near.at} px from the top after the older page`);
  }));

  test('a letter opened in full at the end of the feed keeps its top in place and stops following the end', () => scene('keep-place-letter', '?tab=all', async (page) => {
    // The sample's newsletter: one tall letter, drawn collapsed, the feed at its end.
    const newsletter = '0e0e0e0e-0000-4000-8000-00000000a001';
    await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${newsletter}?tab=all`);
    const toggle = page.getByRole('button', { name: 'Show the whole email' });
    await toggle.waitFor();
    const list = page.locator('.feed .kit-list');
    const letterTop = () => list.evaluate((element) => element.querySelector('.mail-html').getBoundingClientRect().top - element.getBoundingClientRect().top);
    const fromEnd = () => list.evaluate((element) => element.scrollHeight - element.clientHeight - element.scrollTop);
    await page.waitForFunction(() => {
      const element = document.querySelector('.feed .kit-list');
      return element.scrollHeight - element.clientHeight - element.scrollTop <= 1;
    });
    const before = await letterTop();
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('.mail-frame-box').getBoundingClientRect().height > 640);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.ok(Math.abs((await letterTop()) - before) <= 1, `the letter stays ${before} px from the top (now ${await letterTop()})`);
    assert.ok(await fromEnd() > 300, 'the rest of the letter lies below');
    await page.getByRole('button', { name: 'To latest' }).waitFor();
    // What arrives now is counted, not scrolled to.
    await realtime({ action: 'message_created', conversation_id: newsletter, text: 'While the letter is read' });
    await page.getByRole('button', { name: 'New: 1' }).waitFor();
    assert.ok(Math.abs((await letterTop()) - before) <= 1, 'the letter stays in place as a message arrives');
    await shot(page, 'letter-open-en');
  }, { width: 1100 }));

  test('an open conversation gone unavailable or erased shows the lock', () => scene('lock', '', async (page) => {
    const id = await openFirst(page);
    await realtime({ action: 'push', events: [{ type: 'realtime.conversation.unavailable.v1', data: { conversation_id: id, reason: 'assignment' } }] });
    await page.getByText('The conversation is no longer available').waitFor();
    await page.getByText('It was transferred to someone else or your access was removed.').waitFor();
    await shot(page, 'lock-en');
    await page.getByRole('button', { name: 'Back to conversations' }).click();
    await page.getByText('Pick a conversation').waitFor();

    const other = await openFirst(page);
    await realtime({ action: 'erased', conversation_id: other });
    await page.getByText("The client's data was erased").waitFor();
  }));
});
