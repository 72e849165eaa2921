// The inbox in the real program under Xvfb, signed in as the demo member against the stand-in on
// the development origin: the inbox opens on "Mine"; pushed messages land once in their row and in
// the open feed (also duplicated, replayed, and after a dropped event); reading; taking; search.
// Screenshots in both languages go to build/artifacts/inbox/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { signedIn } from './lib/inbox.mjs';
import { ROOT, Session, sleep, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'inbox');

const go = (run, path) => run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);
const rows = (run) => run(() => [...document.querySelectorAll('.inbox-row')].map((row) => ({
  id: decodeURIComponent(row.querySelector('a.inbox-row-link').getAttribute('href').split('?')[0].split('/').pop()),
  preview: row.querySelector('.inbox-preview')?.textContent ?? '',
  unread: Number(row.querySelector('.kit-counter')?.textContent ?? 0),
})));
const feedCount = (run, text) => run((t) => [...document.querySelectorAll('.msg .msg-text')].filter((e) => e.textContent === t).length, text);
const textShown = (run, text) => run((t) => document.body.innerText.includes(t), text);

async function shot(driven, name) {
  mkdirSync(SHOTS, { recursive: true });
  await driven.run(() => document.fonts.ready.then(() => true));
  await driven.screenshot(join(SHOTS, `${name}.png`));
}

/** A signed-in program on the development origin's stand-in; a failure leaves a screenshot. */
function inProgram(language, body) {
  return withDevOrigin(async (standin) => {
    const session = await Session.start();
    let driven;
    try {
      driven = await signedIn(session, language);
      await body({ standin, session, driven, run: driven.run, driver: driven.driver });
    } catch (error) {
      if (driven) await shot(driven, `program-failed-${language}`).catch(() => {});
      throw error;
    } finally {
      await driven?.stop();
      await session.stop();
    }
  });
}

test('the inbox in the program: Mine, live rows and feed, reading, taking, search', () =>
  inProgram('en', async ({ standin, session, driven, run, driver }) => {
    const realtime = (body) => standin.control('realtime', { project_id: 'p1', ...body });
    // (1) The inbox opens on "Mine".
    await go(run, '/projects/p1/conversations');
    // The first visit loads the inbox's code and first page right after sign-in: slow on a loaded machine.
    await waitFor(() => run(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent.startsWith('Mine') && !!document.querySelector('.inbox-row')),
      { what: 'Mine', timeout: 60000 });
    await shot(driven, 'program-mine-en');

    // (2) A pushed message: on top of the list, as the preview, one more unread.
    const before = await rows(run);
    const other = before[3];
    await realtime({ action: 'message_created', conversation_id: other.id, text: 'Новый вопрос про заказ' });
    await waitFor(async () => (await rows(run))[0]?.id === other.id, { what: 'the row on top' });
    const top = (await rows(run))[0];
    assert.equal(top.preview, 'Новый вопрос про заказ');
    assert.equal(top.unread, other.unread + 1);
    assert.equal((await rows(run)).filter((row) => row.id === other.id).length, 1);

    // The open feed: once, also after a duplicate and a replay.
    const open = top.id;
    await driver.findElement(By.css(`.inbox-row a[href*="${open}"]`)).click();
    await waitFor(() => run(() => document.querySelectorAll('.msg').length > 0), { what: 'the feed' });
    await realtime({ action: 'message_created', conversation_id: open, text: 'Дубль', delivery: 'duplicate' });
    await realtime({ action: 'message_created', conversation_id: open, text: 'Повтор', delivery: 'replay' });
    await realtime({ action: 'release', replays: true });
    await waitFor(async () => (await feedCount(run, 'Повтор')) === 1 && (await feedCount(run, 'Дубль')) === 1, { what: 'both in the feed' });
    await sleep(500);
    assert.equal(await feedCount(run, 'Дубль'), 1);
    assert.equal(await feedCount(run, 'Повтор'), 1);

    // A dropped event: its message comes with the catch-up after the next one, read once with after_seq.
    const logBefore = (await standin.log()).length;
    await realtime({ action: 'message_created', conversation_id: open, text: 'Потерянное', delivery: 'gap' });
    await realtime({ action: 'message_created', conversation_id: open, text: 'После потери' });
    await waitFor(async () => (await feedCount(run, 'Потерянное')) === 1 && (await feedCount(run, 'После потери')) === 1, { what: 'the caught-up message' });
    const catchUps = (await standin.log()).slice(logBefore)
      .filter((entry) => entry.path.endsWith(`/conversations/${open}/messages`) && entry.query?.after_seq !== undefined);
    assert.equal(catchUps.length, 1);

    // (3) Reading: with the window shown, one "conversation.read" and the counter clears.
    const reads = async () => (await standin.control('realtime/log')).frames.filter((frame) => frame.t === 'conversation.read').length;
    await waitFor(async () => (await rows(run)).find((row) => row.id === open)?.unread === 0, { what: 'the counter to clear' });
    const readsShown = await reads();
    assert.ok(readsShown >= 1);
    await shot(driven, 'program-conversation-en');
    // (4) Taking from "Unassigned"; one taken meanwhile through the control API is refused.
    await go(run, '/projects/p1/conversations?tab=none');
    await waitFor(() => run(() => !!document.querySelector('.inbox-row button')), { what: 'the queue' });
    await shot(driven, 'program-unassigned-en');
    const queue = await rows(run);
    await realtime({ action: 'assigned', conversation_id: queue[0].id, assignee_id: 'u2', delivery: 'hold' });
    await driver.findElement(By.css(`.inbox-row:has(a[href*="${queue[0].id}"]) button`)).click();
    await waitFor(() => textShown(run, 'Someone else has already taken this conversation'), { what: 'the conflict' });
    await waitFor(async () => !(await rows(run)).some((row) => row.id === queue[0].id), { what: 'the taken one to leave' });
    await driver.findElement(By.css(`.inbox-row:has(a[href*="${queue[1].id}"]) button`)).click();
    await waitFor(() => textShown(run, 'The conversation is yours now'), { what: 'the take' });
    await waitFor(() => run((id) => location.pathname.endsWith(id) && location.search === '', queue[1].id), { what: 'the taken one to open under Mine' });
    assert.equal(await run(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent.startsWith('Mine')), true);
    await realtime({ action: 'release' });

    // (5) Search: one character is refused without a request; a Russian search shows marked hits.
    await go(run, '/projects/p1/conversations');
    const box = await driver.findElement(By.css('.inbox-search input'));
    const searches = async () => (await standin.log()).filter((entry) => entry.path === '/v1/projects/p1/search/messages').length;
    await box.sendKeys('д', '\uE007');
    await waitFor(() => textShown(run, 'Type at least 2 characters'), { what: 'the refusal' });
    assert.equal(await searches(), 0);
    await box.clear();
    await box.sendKeys('доставка', '\uE007');
    await waitFor(() => run(() => document.querySelectorAll('a.inbox-hit mark').length > 0), { what: 'the hits' });
    assert.match(await run(() => document.querySelector('a.inbox-hit mark').textContent), /доставка/i);
    await shot(driven, 'program-search-en');
    await driver.findElement(By.css('a.inbox-hit')).click();
    await waitFor(() => textShown(run, 'Showing messages up to the one found'), { what: 'the jump' });
    // A toast may lie over the dock's button: pressed through the page.
    await run(() => [...document.querySelectorAll('.dialog-jump button')].find((b) => b.textContent.trim() === 'To the latest messages').click());
    await waitFor(async () => !(await textShown(run, 'Showing messages up to the one found')) && !(await run(() => location.search.includes('mid='))), { what: 'the latest' });
    // Hidden: a new message in the open conversation is not read.
    await go(run, `/projects/p1/conversations/${open}`);
    await waitFor(() => run(() => document.querySelectorAll('.msg').length > 0), { what: 'the feed again' });
    await sleep(2000);
    const [windowId] = await session.visibleWindows();
    await session.x('xdotool', ['windowactivate', '--sync', windowId]);
    await session.x('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
    await waitFor(() => session.visibleWindows().then((w) => w.length === 0), { what: 'the window to hide', explain: () => session.describe() });
    await sleep(300);
    const whileHidden = await reads();
    await realtime({ action: 'message_created', conversation_id: open, text: 'Пока окно скрыто' });
    await waitFor(() => feedCount(run, 'Пока окно скрыто').then((n) => n === 1), { what: 'the message while hidden' });
    await sleep(2500);
    assert.equal(await reads(), whileHidden);
    assert.equal((await rows(run)).find((row) => row.id === open)?.unread, 1);
    // Shown again (a second launch), the mark goes out.
    assert.equal((await session.launch().exited).code, 0);
    await waitFor(() => session.visibleWindows().then((w) => w.length === 1), { what: 'the window again' });
    await waitFor(async () => (await reads()) === whileHidden + 1, { what: 'the read mark after showing' });

  }));

test('the inbox in Russian in the program: the lists, a conversation and the lock', () =>
  inProgram('ru', async ({ standin, driven, run, driver }) => {
    await go(run, '/projects/p1/conversations');
    await waitFor(() => run(() => !!document.querySelector('.inbox-row')), { what: 'Мои', timeout: 60000 });
    assert.equal(await run(() => document.querySelector('[role="tab"][aria-selected="true"]').textContent.startsWith('Мои')), true);
    await shot(driven, 'program-mine-ru');
    await go(run, '/projects/p1/conversations?tab=none');
    await waitFor(() => run(() => !!document.querySelector('.inbox-row button')), { what: 'очередь' });
    await shot(driven, 'program-unassigned-ru');
    await go(run, '/projects/p1/conversations?tab=all');
    await waitFor(() => run(() => !!document.querySelector('.inbox-row-assignee')), { what: 'все' });
    await shot(driven, 'program-all-ru');
    const id = await run(() => decodeURIComponent(document.querySelector('a.inbox-row-link').getAttribute('href').split('?')[0].split('/').pop()));
    await driver.findElement(By.css('a.inbox-row-link')).click();
    await waitFor(() => run(() => document.querySelectorAll('.msg').length > 0), { what: 'лента' });
    await standin.control('realtime', { project_id: 'p1', action: 'note_created', conversation_id: id, author_id: 'u1', text: 'Заметка для команды' });
    await standin.control('realtime', { project_id: 'p1', action: 'reaction', conversation_id: id, emoji: '🔥' });
    await waitFor(() => textShown(run, 'Заметка для команды'), { what: 'заметка' });
    await shot(driven, 'program-conversation-ru');
    await standin.control('realtime', { project_id: 'p1', action: 'erased', conversation_id: id });
    await waitFor(() => textShown(run, 'Данные клиента удалены'), { what: 'замок' });
    await shot(driven, 'program-lock-ru');
    await go(run, '/projects/p1/conversations?q=%D0%B4%D0%BE%D1%81%D1%82%D0%B0%D0%B2%D0%BA%D0%B0');
    await waitFor(() => run(() => document.querySelectorAll('a.inbox-hit mark').length > 0), { what: 'поиск' });
    await shot(driven, 'program-search-ru');
  }));
