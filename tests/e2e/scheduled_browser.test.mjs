// Scheduled messages, WhatsApp templates and approvals in a conversation, and the project's "now",
// "scheduled" and "violations" pages, in real Chromium against a private stand-in. Screenshots go
// to build/artifacts/scheduled/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { builtPageSuite, demoPage, runScene, shotInto } from './lib/chromium.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'scheduled');

const suite = builtPageSuite(SHOTS);

async function signedIn(path, { locale = 'en', width = 1400, height = 900 } = {}) {
  const page = await demoPage(suite.browser, suite.standin.httpOrigin, { locale, width, height, timezoneId: 'Asia/Kolkata' });
  await page.goto(`${suite.standin.httpOrigin}/projects/p1/${path}`);
  return page;
}

const shot = (page, name) => shotInto(SHOTS, page, name);

async function scene(name, path, body, options) {
  await suite.standin.control('reset', {});
  const page = await signedIn(path, options);
  page.setDefaultTimeout(15_000);
  await runScene(SHOTS, name, page, body);
}

const requests = async (method, pattern) => (await suite.standin.log()).filter((r) => r.method === method && pattern.test(r.path));
const keyOf = (request) => request.headers['idempotency-key'];

/** From the scheduled page to the conversation of its first row (the sample WhatsApp conversation). */
async function openHome(page) {
  const row = page.locator('[data-scheduled-id]').first();
  await row.waitFor();
  await row.getByRole('link', { name: 'Open conversation' }).click();
  await page.locator('.composer').waitFor();
  return decodeURIComponent(new URL(page.url()).pathname.split('/').pop());
}

describe('scheduled messages in a conversation', () => {
  test('schedule, edit, "Send now" and cancel from the strip; stop words refused, then scheduled once corrected', () => scene('strip', 'conversations/scheduled', async (page) => {
    await openHome(page);
    const strip = page.locator('.sched-strip:not(.sched-strip-approval)');
    await strip.getByText('2 scheduled').waitFor();
    await strip.getByRole('button', { name: 'Show scheduled' }).click();
    const rows = strip.locator('[data-scheduled-id]');
    await rows.nth(1).waitFor();
    await shot(page, 'strip-en');

    // Edit: the dialog holds the message; the new text goes out.
    await rows.first().getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit scheduled message' });
    await edit.getByRole('textbox', { name: 'Text' }).fill('Reminder: order 1042 waits for you until Friday.');
    await shot(page, 'edit-dialog-en');
    await edit.getByRole('button', { name: 'Save' }).click();
    await page.getByText(/^Rescheduled: /).waitFor();
    await rows.first().getByText('Reminder: order 1042 waits for you until Friday.').waitFor();
    const [patch] = await requests('PATCH', /\/scheduled\/sch_1$/);
    assert.equal(JSON.parse(patch.body).text, 'Reminder: order 1042 waits for you until Friday.');
    assert.match(JSON.parse(patch.body).send_at, /T\d\d:\d\d:00\+05:30$/);

    // "Send now" goes into the feed; cancel asks first.
    await rows.first().getByRole('button', { name: 'Send now' }).click();
    await page.getByText('The message is on its way').waitFor();
    await page.locator('[data-message-id]', { hasText: 'Reminder: order 1042 waits for you until Friday.' }).waitFor();
    await strip.getByText('1 scheduled').waitFor();
    await rows.first().getByRole('button', { name: 'Cancel' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Cancel the scheduled message?' });
    await confirm.getByText("The message won't be sent to the client.").waitFor();
    await shot(page, 'cancel-confirm-en');
    await confirm.getByRole('button', { name: 'Cancel sending' }).click();
    await page.getByText('Sending cancelled').waitFor();
    await strip.waitFor({ state: 'detached' });

    // A new one from the composer's text: refused for a stop word, then corrected.
    const field = page.getByRole('textbox', { name: 'Message text' });
    await field.fill('Please pay cash only at the door');
    await page.getByRole('button', { name: 'Schedule' }).click();
    const dialog = page.getByRole('dialog', { name: 'Schedule sending' });
    assert.equal(await dialog.getByRole('textbox', { name: /Text/ }).inputValue(), 'Please pay cash only at the door');
    await dialog.getByRole('button', { name: 'Schedule', exact: true }).click();
    await dialog.getByText('The text breaks stop words: «cash only» (Оплата мимо кассы)').waitFor();
    await shot(page, 'schedule-refused-en');
    await dialog.getByRole('textbox', { name: /Text/ }).fill('Please pay by card at the door');
    await dialog.getByRole('button', { name: 'Schedule', exact: true }).click();
    await page.getByText(/^Will be sent /).waitFor();
    await strip.getByText('1 scheduled').waitFor();
    assert.equal(await field.inputValue(), '');
    const posts = await requests('POST', /\/conversations\/[^/]+\/scheduled$/);
    assert.equal(posts.length, 2);
    assert.notEqual(keyOf(posts[0]), keyOf(posts[1]), 'a refusal takes a fresh key');
    const sent = JSON.parse(posts[1].body);
    assert.equal(sent.client_id, keyOf(posts[1]));
    assert.match(sent.send_at, /^\d{4}-\d\d-\d\dT\d\d:[0-5]\d:00\+05:30$/);
    // The default time: an hour ahead, on a five-minute step.
    assert.equal(Number(sent.send_at.slice(14, 16)) % 5, 0);
  }));

  test('the client panel: the scheduled ones with their actions, "No scheduled messages", and under "Not sent" the three newest failed', () => scene('panel', 'conversations/scheduled', async (page) => {
    await openHome(page);
    const panel = page.getByRole('complementary', { name: 'Client card' });
    const section = panel.locator('section', { has: page.getByRole('heading', { name: 'Scheduled', exact: true }) });
    const waiting = section.getByRole('list', { name: 'Scheduled' }).locator('[data-scheduled-id]');
    const failed = section.getByRole('list', { name: 'Not sent' }).locator('[data-scheduled-id]');
    await waiting.nth(1).waitFor();
    await failed.nth(2).waitFor();
    // Earliest first, as in the strip.
    assert.deepEqual(await waiting.locator('.sched-clamp').allInnerTexts(), [
      'Напоминаем: заказ №1042 ждёт вас в пункте выдачи до пятницы.', 'Good morning! Your courier will call 30 minutes before arrival.',
    ]);
    // Four failed: the three newest, newest first; a template by its name.
    assert.deepEqual(await failed.locator('.sched-clamp').allInnerTexts(), ['Template “order_ready”', 'Оплатите наличкой курьеру', 'Ваш заказ №1040 готов к выдаче']);
    assert.deepEqual(await failed.locator('.sched-failed').allInnerTexts(), [
      'Not sent: the reply window is closed', 'Not sent: the text breaks project stop words', 'Not sent: the channel account is unavailable',
    ]);
    await failed.first().getByText('Scheduled by API key “Shop”').waitFor();
    assert.equal(await failed.getByRole('button').count(), 0, 'a failed message has no actions');
    await section.scrollIntoViewIfNeeded();
    await shot(page, 'panel-en');

    // The rows' actions work from the panel; the strip follows.
    const strip = page.locator('.sched-strip:not(.sched-strip-approval)');
    await waiting.first().getByRole('button', { name: 'Send now' }).click();
    await page.getByText('The message is on its way').waitFor();
    await strip.getByText('1 scheduled').waitFor();
    await assertEventually(async () => (await waiting.count()) === 1, 'one scheduled left in the panel');
    await waiting.first().getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('alertdialog', { name: 'Cancel the scheduled message?' }).getByRole('button', { name: 'Cancel sending' }).click();
    await page.getByText('Sending cancelled').waitFor();
    await section.getByText('No scheduled messages', { exact: true }).waitFor();
    await strip.waitFor({ state: 'detached' });
    assert.equal(await failed.count(), 3);
    await section.scrollIntoViewIfNeeded();
    await shot(page, 'panel-empty-en');
  }));

  test('templates send with a header file and with a header link', () => scene('templates', 'conversations/scheduled', async (page) => {
    const cid = await openHome(page);
    await page.getByRole('button', { name: 'WhatsApp template' }).click();
    const dialog = page.getByRole('dialog', { name: 'WhatsApp template' });
    await dialog.getByText('Header: parameter order').waitFor();
    await shot(page, 'template-named-en');

    // A positional template with a document header, sent with a file.
    await dialog.getByRole('combobox').first().click();
    await page.getByRole('option', { name: /^invoice/ }).click();
    await dialog.getByText('Parameter {{1}}').waitFor();
    await dialog.getByRole('button', { name: 'Send template' }).click();
    await dialog.getByText('Attach a file or give a link').waitFor();
    await dialog.getByText('Fill in the parameter').waitFor();
    await dialog.locator('[data-testid="template-file"]').setInputFiles({ name: 'invoice-1042.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 test') });
    await dialog.getByRole('textbox', { name: 'Parameter {{1}}' }).fill('1042');
    await dialog.getByRole('textbox', { name: /Code — button/ }).fill('PAY-42');
    await dialog.getByRole('button', { name: 'Send template' }).click();
    await dialog.getByText('Latin letters and digits only, up to 15').waitFor();
    await dialog.getByRole('textbox', { name: /Code — button/ }).fill('PAY42');
    await dialog.locator('.sched-wa-chip').filter({ hasText: 'invoice-1042.pdf' }).waitFor();
    await dialog.locator('.sched-wa-chip .kit-spinner').waitFor({ state: 'detached', timeout: 20_000 });
    await shot(page, 'template-file-en');
    await dialog.getByRole('button', { name: 'Send template' }).click();
    await page.getByText('Template sent').waitFor();
    const [withFile] = await requests('POST', new RegExp(`/conversations/${cid}/messages$`));
    const fileBody = JSON.parse(withFile.body);
    assert.equal(fileBody.template.name, 'invoice');
    assert.deepEqual(fileBody.template.parameters, [{ text: '1042' }]);
    assert.deepEqual(fileBody.template.buttons, [{ index: 0, type: 'copy_code', code: 'PAY42' }]);
    assert.equal(fileBody.template.header.type, 'document');
    const [upload] = await requests('POST', /\/projects\/p1\/files$/);
    assert.equal(fileBody.template.header.attachment_id, upload.query.file_id[0]);

    // An image header by link: a link with user information is refused first.
    await page.getByRole('button', { name: 'WhatsApp template' }).click();
    await dialog.getByRole('combobox').first().click();
    await page.getByRole('option', { name: /^spring_sale/ }).click();
    await dialog.getByRole('radio', { name: 'By link' }).check();
    await dialog.getByRole('textbox', { name: 'File link' }).fill('https://user:secret@cdn.test/sale.png');
    await dialog.getByRole('textbox', { name: 'Parameter {{1}}' }).fill('20%');
    await dialog.getByRole('button', { name: 'Send template' }).click();
    await dialog.getByText('Use an https:// link without login and password').waitFor();
    await dialog.getByRole('textbox', { name: 'File link' }).fill('https://cdn.test/sale.png');
    await dialog.getByText('Spring sale: 20% off everything this week.').waitFor();
    await dialog.getByRole('button', { name: 'Send template' }).click();
    await page.getByText('Template sent').first().waitFor();
    const sends = await requests('POST', new RegExp(`/conversations/${cid}/messages$`));
    assert.equal(sends.length, 2);
    assert.deepEqual(JSON.parse(sends[1].body).template.header, { type: 'image', link: 'https://cdn.test/sale.png' });

    // A template with unsupported parts cannot go.
    await page.getByRole('button', { name: 'WhatsApp template' }).click();
    await dialog.getByRole('combobox').first().click();
    await page.getByRole('option', { name: /^catalog_carousel/ }).click();
    await dialog.getByText(/This template can't be sent: it has parts Velmor can't fill yet \(carousel\)/).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Send template' }).isDisabled(), true);
  }));

  test('approve, approve with edits, reject, and "Already decided — showing the decision"', () => scene('approvals', 'conversations/scheduled', async (page) => {
    const cid = await openHome(page);
    const strip = page.locator('.sched-strip-approval');
    await strip.getByText('4 messages await approval').waitFor();
    await strip.getByText('decide by', { exact: false }).first().waitFor();
    await shot(page, 'approvals-en');

    // Both strips open in a smaller window: they give up height, the feed keeps some.
    await page.setViewportSize({ width: 1280, height: 820 });
    const scheduled = page.locator('.sched-strip:not(.sched-strip-approval)');
    await scheduled.getByRole('button', { name: 'Show scheduled' }).click();
    await scheduled.locator('[data-scheduled-id]').first().waitFor();
    const feed = await page.locator('.feed').boundingBox();
    assert.ok(feed.height >= 160, `the feed is ${feed.height} px high`);
    assert.ok(await page.locator('.composer').isVisible());
    await shot(page, 'approvals-scheduled-en');
    await scheduled.getByRole('button', { name: 'Hide scheduled' }).click();
    await page.setViewportSize({ width: 1400, height: 900 });
    const row = (text) => strip.locator('[data-scheduled-id]').filter({ hasText: text });

    // With edits: only the changed text goes.
    await row('We are closed today').getByRole('button', { name: 'Edit' }).click();
    const approve = page.getByRole('dialog', { name: 'Approve the message' });
    await approve.getByText(/^Auto-reply\. The message goes to the customer right away/).waitFor();
    await approve.getByRole('textbox', { name: 'Text' }).fill('We are closed today, we will answer at 9:00 tomorrow.');
    await shot(page, 'approve-dialog-en');
    await approve.getByRole('button', { name: 'Approve and send' }).click();
    await page.getByText('Approved, the message is on its way').waitFor();
    const approved = await requests('POST', /\/approve$/);
    assert.deepEqual(JSON.parse(approved[0].body), { text: 'We are closed today, we will answer at 9:00 tomorrow.' });
    await strip.getByText('3 messages await approval').waitFor();

    // Reject asks for a reason.
    await row('Мы получили вашу заявку').getByRole('button', { name: 'Reject' }).click();
    const reject = page.getByRole('alertdialog', { name: 'Reject the message' });
    await reject.getByRole('button', { name: 'Reject' }).click();
    await reject.getByText('Write the reason').waitFor();
    await reject.getByRole('textbox').fill('Wrong hours');
    await shot(page, 'reject-dialog-en');
    await reject.getByRole('button', { name: 'Reject' }).click();
    await page.getByText('Message rejected').waitFor();
    await strip.getByText('2 messages await approval').waitFor();

    // Approved, but the channel refused it afterwards.
    await row('Template “order_ready”').getByRole('button', { name: 'Approve' }).click();
    await page.getByText("Approved, but the message wasn't sent: the channel account is unavailable").waitFor();
    await strip.getByText('1 message awaits approval').waitFor();

    // Decided elsewhere meanwhile: told, and the lists reload.
    const id = await row('Счёт').getAttribute('data-scheduled-id');
    await suite.standin.control('script', {
      method: 'POST', path: `/v1/projects/p1/conversations/${cid}/scheduled/${id}/approve`,
      answers: [{ status: 409, body: { code: 'approval_decided', title: 'Already decided', status: 409 } }],
    });
    const lists = (await requests('GET', /\/scheduled$/)).length;
    await row('Счёт').getByRole('button', { name: 'Approve' }).click();
    await page.getByText('Already decided — showing the decision').waitFor();
    await assertEventually(async () => (await requests('GET', /\/scheduled$/)).length > lists, 'the lists reload');
  }));
});

/**
 * Every tab row on the page stays inside its column, and a tab cut at an edge has that edge's arrow
 * over it; the chosen tab is whole and clear of the arrows.
 */
async function assertTabRows(page) {
  // Settled: a row shows arrows exactly when its tabs overflow.
  await page.waitForFunction(() => [...document.querySelectorAll('.kit-tabs')]
    .every((row) => (row.scrollWidth > row.clientWidth) === row.parentElement.matches('[data-clip-start], [data-clip-end]')));
  const rows = await page.locator('.kit-tab-row').evaluateAll((all) => all.map((row) => {
    const box = row.getBoundingClientRect();
    const column = row.parentElement.getBoundingClientRect();
    const arrow = (side) => row.querySelector(`.kit-tabs-more-${side}`)?.getBoundingClientRect() ?? null;
    const start = arrow('start');
    const end = arrow('end');
    const tabs = [...row.querySelectorAll('.kit-tab')].map((tab) => {
      const r = tab.getBoundingClientRect();
      return {
        text: tab.textContent, left: r.left, right: r.right,
        chosen: tab.getAttribute('aria-selected') === 'true' || tab.getAttribute('aria-current') === 'page',
      };
    });
    return { box: { left: box.left, right: box.right }, column: { left: column.left, right: column.right }, start, end, tabs };
  }));
  assert.ok(rows.length > 0, 'a tab row');
  for (const { box, column, start, end, tabs } of rows) {
    assert.ok(box.left >= column.left - 0.5 && box.right <= column.right + 0.5, 'the row stays in its column');
    for (const tab of tabs) {
      if (tab.left < box.left - 0.5 && tab.right > box.left) assert.ok(start, `"${tab.text}" cut at the start has an arrow`);
      if (tab.right > box.right + 0.5 && tab.left < box.right) assert.ok(end, `"${tab.text}" cut at the end has an arrow`);
      if (tab.chosen) {
        assert.ok(tab.left >= (start ? start.right : box.left) - 0.5 && tab.right <= (end ? end.left : box.right) + 0.5,
          `the chosen "${tab.text}" is whole and clear of the arrows`);
      }
    }
  }
  return rows;
}

async function assertEventually(check, what, timeout = 10_000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`never: ${what}`);
}

describe('the project pages', () => {
  test('"state=failed" opens "Not sent"; switching tabs writes "tab" and drops "state"', () => scene('scheduled-page', 'conversations/scheduled?state=failed', async (page) => {
    await page.getByRole('tab', { name: 'Not sent', selected: true }).waitFor();
    await page.getByText('Not sent: the text breaks project stop words').waitFor();
    await shot(page, 'scheduled-failed-en');
    const length = await page.evaluate(() => history.length);
    await page.getByRole('tab', { name: /^Awaiting approval/ }).click();
    await page.waitForFunction(() => location.search === '?tab=awaiting_approval');
    assert.equal(await page.evaluate(() => history.length), length);
    // The author filter is not on the approval tabs, nor sent.
    await page.locator('[data-scheduled-id]').first().waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'Author' }).count(), 0);
    await page.getByText('the time to decide is over').first().waitFor();
    // "Decide by" holds only when: "today, {time}", else the day and time; empty without a deadline.
    const decideBy = (text) => page.locator('[data-scheduled-id]').filter({ hasText: text }).locator('.sched-decision').innerText();
    const cells = await page.locator('[data-scheduled-id] .sched-decision').allInnerTexts();
    assert.ok(cells.every((cell) => !/decide by/i.test(cell)), cells.join(' | '));
    assert.equal(await decideBy('Счёт №1042 оплачен'), 'the time to decide is over');
    assert.equal(await decideBy('Template “order_ready”'), '');
    const kolkataDay = (ms) => new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Kolkata' }).format(ms);
    const TIME = '\\d{1,2}:\\d\\d\\s[AP]M';
    const DAY = `[A-Z][a-z]+ \\d{1,2}(, \\d{4})?, ${TIME}`;
    // Due in 40 minutes: today unless midnight falls in between (checked a minute either side).
    const soon = await decideBy('Мы получили вашу заявку');
    const [early, late] = [Date.now() + 39 * 60_000, Date.now() + 41 * 60_000];
    if (kolkataDay(early) === kolkataDay(late)) {
      assert.match(soon, new RegExp(`^${kolkataDay(late) === kolkataDay(Date.now()) ? `today, ${TIME}` : DAY}$`));
    }
    assert.match(await decideBy('Please find the contract'), new RegExp(`^(today, ${TIME}|${DAY})$`));
    await shot(page, 'scheduled-approval-en');
    await page.getByRole('tab', { name: 'Rejected' }).click();
    await page.getByText('Reason: Слишком большая скидка').waitFor();
    const asked = await requests('GET', /\/projects\/p1\/scheduled$/);
    assert.ok(asked.filter((r) => r.query.state !== 'scheduled').every((r) => r.query.author_id === undefined));
    await assertTabRows(page);
    await page.setViewportSize({ width: 760, height: 900 });
    await assertTabRows(page);
    await shot(page, 'scheduled-narrow-en');
  }));

  test('"Now" polls, and makes no board request while the page is hidden', () => scene('now', 'conversations/now', async (page) => {
    await page.getByText('Longest wait', { exact: false }).waitFor();
    await page.locator('tbody tr, [role="row"]').nth(2).waitFor();
    await shot(page, 'now-en');
    const boards = async () => (await requests('GET', /\/analytics\/live$/)).length;
    // Polled every 30 s while on screen.
    const start = await boards();
    await assertEventually(async () => (await boards()) === start + 1, 'the next poll', 45_000);
    const first = await boards();
    assert.match(String((await requests('GET', /\/analytics\/live$/))[0].query.timezone), /^Asia\/(Kolkata|Calcutta)$/);
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await new Promise((resolve) => setTimeout(resolve, 33_000));
    assert.equal(await boards(), first, 'no board request while hidden');
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    // Back with data older than 30 s: fetched at once.
    await assertEventually(async () => (await boards()) === first + 1, 'the board fetched on return', 3_000);
  }));

  test('a violation alert changes nothing until "Show"', () => scene('violations', 'conversations/violations', async (page) => {
    await page.getByText('«+7 916 000-00-00»').waitFor();
    const before = await page.locator('.live-fragment').allTextContents();
    await suite.standin.control('realtime', { project_id: 'p1', action: 'violation' });
    const fresh = page.getByRole('button', { name: 'New violations have appeared · Show' });
    await fresh.waitFor();
    assert.deepEqual(await page.locator('.live-fragment').allTextContents(), before);
    await shot(page, 'violations-alert-en');
    await fresh.click();
    await page.locator('.live-fragment').first().filter({ hasText: '«cash only»' }).waitFor();
    await fresh.waitFor({ state: 'detached' });
    await page.getByText('«•••• 4242»').click();
    const sheet = page.getByRole('dialog', { name: /^Violation: / });
    await sheet.getByText('Only the last 4 digits of a card are shown').waitFor();
    await sheet.getByText('Detector: card number').waitFor();
    await shot(page, 'violation-sheet-en');
    await sheet.getByRole('button', { name: "This conversation's violations" }).click();
    await page.waitForFunction(() => new URLSearchParams(location.search).has('conversation'));
    await page.getByRole('button', { name: 'Reset filters' }).first().waitFor();
  }));
});

describe('in Russian and narrow', () => {
  test('strips, dialogs and the three pages', () => scene('ru', 'conversations/scheduled', async (page) => {
    await page.locator('[data-scheduled-id]').first().waitFor();
    await shot(page, 'scheduled-ru');
    await openHome(page).catch(async () => {
      await page.locator('[data-scheduled-id]').first().getByRole('link', { name: 'Открыть диалог' }).click();
      await page.locator('.composer').waitFor();
    });
    await page.getByText('Запланировано: 2').waitFor();
    const panel = page.getByRole('complementary', { name: 'Карточка клиента' });
    const section = panel.locator('section', { has: page.getByRole('heading', { name: 'Запланированные', exact: true }) });
    await section.getByRole('heading', { name: 'Не отправлены' }).waitFor();
    const failed = section.getByRole('list', { name: 'Не отправлены' }).locator('[data-scheduled-id]');
    await failed.first().getByText('Шаблон «order_ready»').waitFor();
    assert.equal(await failed.count(), 3);
    await section.scrollIntoViewIfNeeded();
    await shot(page, 'panel-ru');
    await page.getByRole('button', { name: 'Показать запланированные' }).click();
    await shot(page, 'strips-ru');
    // A strip's title wraps in a narrow view; the separator before its time stays at the title's end.
    const separatorsOnLinesOfTheirOwn = await page.evaluate(() => [...document.querySelectorAll('.sched-strip-aside')].filter((aside) => {
      const dot = document.createRange();
      dot.setStart(aside.firstChild, 1);
      dot.setEnd(aside.firstChild, 2);
      const titleEnd = [...aside.previousElementSibling.getClientRects()].at(-1);
      return Math.abs(dot.getBoundingClientRect().top - titleEnd.top) > 2;
    }).length);
    assert.equal(separatorsOnLinesOfTheirOwn, 0);
    await page.getByRole('button', { name: 'Запланировать отправку' }).click();
    await page.getByRole('dialog', { name: 'Запланировать отправку' }).waitFor();
    await shot(page, 'schedule-dialog-ru');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Шаблон WhatsApp' }).click();
    await page.getByRole('dialog', { name: 'Шаблон WhatsApp' }).getByText('Заголовок: параметр order').waitFor();
    await shot(page, 'template-dialog-ru');
    await page.keyboard.press('Escape');
    await page.locator('.sched-strip-approval').locator('[data-scheduled-id]').first().getByRole('button', { name: 'Отклонить' }).click();
    await page.getByRole('alertdialog', { name: 'Отклонить сообщение' }).waitFor();
    await shot(page, 'reject-dialog-ru');
    await page.keyboard.press('Escape');
    await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/now`);
    await page.getByText('Дольше всех ждёт', { exact: false }).waitFor();
    await shot(page, 'now-ru');
    await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/violations`);
    await page.getByText('«+7 916 000-00-00»').waitFor();
    await shot(page, 'violations-ru');
    await page.setViewportSize({ width: 760, height: 900 });
    await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/scheduled?tab=awaiting_approval`);
    await page.locator('[data-scheduled-id]').first().waitFor();
    await shot(page, 'scheduled-narrow-ru');
    // The sub-tabs do not fit: they scroll, with arrows, and keys reach every one.
    const [, tabs] = await assertTabRows(page);
    assert.ok(tabs.end, 'the row shows that more tabs follow');
    const chosen = page.getByRole('tab', { name: /^Ждут одобрения/, selected: true });
    await chosen.focus();
    await page.keyboard.press('End');
    await page.getByRole('tab', { name: 'Истекли', selected: true }).waitFor();
    await page.waitForFunction(() => document.querySelector('.kit-tab-row[data-clip-start]:not([data-clip-end])'));
    await assertTabRows(page);
    await shot(page, 'scheduled-narrow-end-ru');
    await page.keyboard.press('Home');
    await page.getByRole('tab', { name: 'Запланированные', selected: true }).waitFor();
    await assertTabRows(page);
    const scroller = page.getByRole('tablist', { name: 'Запланированные' });
    await page.locator('.kit-tabs-more-end').click();
    await page.waitForFunction((row) => row.scrollLeft > 0, await scroller.elementHandle());
  }, { locale: 'ru' }));
});
