// Letters in real Chromium (the browser branch: the frame loads the blank letter page and the letter
// is written into it). Each hostile letter is shown and every link in it clicked, middle-clicked
// and activated with Enter: no payload reaches the canary, only web and mail addresses are opened,
// the page stays where it was, the frame's sandbox is exact, and pictures come only from admitted
// origins. Screenshots in both languages are kept in build/artifacts/mail/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { builtPageSuite, demoPage, shotInto } from './lib/chromium.mjs';
import { letterLinkPoint, letterViolations } from './lib/letter_safety.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'mail');
const SANDBOX = 'allow-same-origin allow-popups allow-popups-to-escape-sandbox';
export const MAIL = {
  newsletter: '0e0e0e0e-0000-4000-8000-00000000a001',
  hostile: '0e0e0e0e-0000-4000-8000-00000000a002',
  thread: '0e0e0e0e-0000-4000-8000-00000000a003',
};

const suite = builtPageSuite(SHOTS);

async function signedIn({ locale = 'en', width = 1400, height = 900 } = {}) {
  const page = await demoPage(suite.browser, suite.standin.httpOrigin, {
    locale, width, height,
    // What the page hands to the system browser.
    init: () => {
      window.__opened = [];
      window.open = (url) => {
        window.__opened.push(String(url));
        return null;
      };
    },
  });
  page.setDefaultTimeout(15_000);
  return page;
}

/** Opens a conversation and waits until `count` letter frames hold their letters. */
async function openLetters(page, cid, count) {
  await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${cid}`);
  await page.waitForFunction((n) => {
    const frames = [...document.querySelectorAll('iframe.mail-frame')];
    return frames.length === n && frames.every((f) => f.contentDocument?.getElementById('velmor-letter'));
  }, count);
}

const shot = (page, name) => shotInto(SHOTS, page, name);

describe('letters in the browser', () => {
  test('hostile letters: nothing runs, only web and mail addresses open, the page stays, the sandbox is exact', async () => {
    await suite.standin.control('reset', {});
    // Tall enough for the feed to hold all four letters at once.
    const page = await signedIn({ height: 3200 });
    try {
      const requests = [];
      // Answered requests only: one the policy blocked never left the browser.
      page.on('response', (response) => requests.push(response.url()));
      await openLetters(page, MAIL.hostile, 4);
      const where = page.url();
      const title = await page.title();

      const found = await page.evaluate(`[...document.querySelectorAll('iframe.mail-frame')]`
        + `.map((f) => [f.getAttribute('sandbox'), (${letterViolations})(f.contentDocument)])`);
      for (const [sandbox, violations] of found) {
        assert.equal(sandbox, SANDBOX);
        assert.deepEqual(violations, []);
      }
      await shot(page, 'hostile-en');

      const ids = await page.evaluate(() => [...document.querySelectorAll('iframe.mail-frame')].map((f) => f.closest('[data-message-id]').getAttribute('data-message-id')));
      for (const [index, id] of ids.entries()) {
        const { count } = await page.evaluate(letterLinkPoint, { id, k: -1 });
        for (let k = 0; k < count; k += 1) {
          const point = await page.evaluate(letterLinkPoint, { id, k });
          await page.mouse.click(point.x, point.y);
          await page.mouse.click(point.x, point.y, { button: 'middle' });
        }
        // Enter on each link, reached by focus as a keyboard user would.
        const links = page.frameLocator('iframe.mail-frame').nth(index).locator('a, area');
        for (let k = 0; k < await links.count(); k += 1) {
          await links.nth(k).focus();
          await page.keyboard.press('Enter');
        }
      }
      await page.waitForLoadState('networkidle');

      const opened = await page.evaluate(() => window.__opened);
      assert.ok(opened.length > 0, 'some links were opened');
      assert.deepEqual(opened.filter((url) => !/^(?:https?|mailto):/i.test(url)), []);
      assert.ok(opened.includes('https://example.com/area'), 'the good area opened');
      assert.ok(opened.includes('https://example.com/handlers'), 'a link with handlers still opens');
      assert.equal(page.url(), where);
      assert.equal(await page.title(), title);
      assert.equal(page.context().pages().length, 1);

      const canary = (await suite.standin.log()).filter((entry) => entry.path.startsWith('/v1/canary'));
      assert.deepEqual(canary, []);
      assert.deepEqual(requests.filter((url) => url.includes('canary')), []);
      assert.deepEqual((await suite.standin.control('mail-images')).filter((path) => path.includes('canary')), []);
    } finally {
      await page.context().close();
    }
  });

  test('the newsletter: pictures from the API origin and the admitted second origin, links open outside', async () => {
    await suite.standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const page = await signedIn({ locale });
      try {
        await openLetters(page, MAIL.newsletter, 1);
        const frame = page.frameLocator('iframe.mail-frame');
        await page.waitForFunction(() => [...document.querySelector('iframe.mail-frame').contentDocument.images].every((i) => i.complete && i.naturalWidth > 0));
        const sources = await page.evaluate(() => [...document.querySelector('iframe.mail-frame').contentDocument.images].map((i) => new URL(i.src).origin));
        assert.ok(sources.includes(suite.standin.httpOrigin));
        assert.ok(sources.some((origin) => origin !== suite.standin.httpOrigin && origin.startsWith('http://127.0.0.1:')));
        const height = await page.evaluate(() => document.querySelector('.mail-frame-box').getBoundingClientRect().height);
        assert.equal(height, 420, 'a tall letter is collapsed');
        await shot(page, `newsletter-${locale}`);
        await page.getByRole('button', { name: locale === 'en' ? 'Show the whole email' : 'Показать письмо целиком' }).click();
        await page.waitForFunction(() => document.querySelector('.mail-frame-box').getBoundingClientRect().height > 640);
        // The letter grows when its details block opens and shrinks when it closes: the frame follows.
        // Answers the frame's height once it fits its letter and `fits` (against `closed`) holds.
        const fitted = (test, closed = 0) => page.waitForFunction(([test, closed]) => {
          const shown = document.querySelector('iframe.mail-frame');
          const height = shown.getBoundingClientRect().height;
          const fits = { any: true, grown: height > closed + 40, closed: Math.abs(height - closed) <= 1 }[test];
          return Math.abs(height - shown.contentDocument.body.scrollHeight) <= 1 && fits && height;
        }, [test, closed]).then((handle) => handle.jsonValue());
        const closed = await fitted('any');
        await frame.getByText('Условия акции / Sale terms').click();
        await fitted('grown', closed);
        await frame.getByText('Условия акции / Sale terms').click();
        await fitted('closed', closed);
        await frame.getByText(locale === 'en' ? 'В магазин / Shop now' : 'В магазин / Shop now').click();
        await page.waitForFunction(() => window.__opened.includes('https://shop.example/sale?utm_source=mail'));
      } finally {
        await page.context().close();
      }
    }
  });

  test('a thread: letter heads with copies, auto-reply, unverified sender and delivery errors', async () => {
    // What the feed held, should a head not show.
    const told = (page, locator) => locator.waitFor().catch(async (error) => {
      const held = JSON.stringify(await page.evaluate(() => {
        const list = document.querySelector('.feed .kit-list');
        return {
          path: location.pathname, top: list?.scrollTop, height: list?.scrollHeight, view: list?.clientHeight,
          rows: [...document.querySelectorAll('.feed .kit-list-item')].map((row) => [row.dataset.key, row.getBoundingClientRect().y, row.getBoundingClientRect().height, row.textContent.slice(0, 40)]),
          screen: document.querySelector('main')?.textContent.slice(0, 300),
        };
      }));
      await shot(page, 'thread-failed');
      throw new Error(`${error.message}\nthe feed: ${held}`, { cause: error });
    });
    await suite.standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const page = await signedIn({ locale });
      try {
        await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${MAIL.thread}`);
        await told(page, page.locator('.mail-head').first());
        const texts = locale === 'en'
          ? ['Auto-reply', "Email not delivered: the address doesn't exist", "Email not delivered: the recipient's mailbox is full", "Email not delivered: the recipient's mail server refused", 'Cc: ']
          : ['Автоответ', 'Письмо не доставлено: такого адреса нет', 'Письмо не доставлено: ящик получателя переполнен', 'Письмо не доставлено: почтовый сервер получателя отказал', 'Копия: '];
        for (const text of texts) await page.getByText(text, { exact: false }).first().waitFor();
        await shot(page, `thread-${locale}`);
        await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${MAIL.hostile}`);
        // The unverified letter is the oldest: above the window the feed draws until scrolled to.
        await page.locator('.mail-head').first().waitFor();
        await page.waitForFunction(() => {
          const list = document.querySelector('.feed .kit-list');
          if (list) list.scrollTop = 0;
          return document.querySelector('.mail-mark-warn') !== null;
        });
        await told(page, page.getByText(locale === 'en' ? 'Sender not verified' : 'Отправитель не подтверждён').first());
      } finally {
        await page.context().close();
      }
    }
  });
});

/** Opens the client card's sheet from the conversation header's menu (windows below 1,280 px). */
async function cardSheet(page, en) {
  await page.locator('.dialog-header-actions button').last().click();
  await page.getByRole('menuitem', { name: en ? 'Client card' : 'Карточка клиента' }).click();
  return page.getByRole('dialog', { name: en ? 'Client card' : 'Карточка клиента' });
}

describe('the client panel', () => {
  test('beside the view from 1280 px, in a sheet below; a merged contact shows the survivor; reveal, then "Hide"', async () => {
    await suite.standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const en = locale === 'en';
      const wide = await signedIn({ locale, width: 1280 });
      try {
        await wide.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${MAIL.thread}`);
        const panel = wide.getByRole('complementary', { name: en ? 'Client card' : 'Карточка клиента' });
        await panel.getByText('Ольга Белова').first().waitFor();
        await panel.getByText(en ? 'Merged contact' : 'Объединённый контакт').waitFor();
        await panel.getByText('+• ••• •••-••-••').waitFor();
        await panel.getByText('Заказ 1042').waitFor();
        // Handles: "@" before a username, never before an e-mail address.
        const channels = await panel.locator('.panel-list').first().innerText();
        assert.match(channels, /@olga_b/);
        assert.match(channels, /(^|\s)olga\.belova@client\.example/);
        await shot(wide, `panel-wide-${locale}`);

        // Shown only in the block that asked, and masked again on "Hide".
        const logged = [];
        wide.on('console', (message) => logged.push(message.text()));
        await panel.getByRole('button', { name: en ? 'Show phone and email' : 'Показать телефон и почту' }).click();
        await panel.getByText('+7 999 123-45-67').waitFor();
        await shot(wide, `panel-revealed-${locale}`);
        const cached = await wide.evaluate(() => document.body.innerText.includes('+7 999 123-45-67'));
        assert.ok(cached);
        await panel.getByRole('button', { name: en ? 'Hide' : 'Скрыть' }).click();
        await panel.getByText('+• ••• •••-••-••').waitFor();
        assert.equal(await wide.evaluate(() => document.body.innerText.includes('+7 999 123-45-67')), false);
        assert.deepEqual(logged.filter((line) => line.includes('123-45-67')), []);
        assert.equal(await wide.locator('.kit-toast', { hasText: '123-45-67' }).count(), 0);

        // The deal's amount is in roubles: the field is labelled "Amount" and carries the sign.
        await panel.getByRole('button', { name: en ? 'New deal' : 'Новая сделка' }).click();
        const deal = wide.getByRole('dialog', { name: en ? 'New deal' : 'Новая сделка' });
        // The label is the word alone (the kit adds "· optional").
        const amount = deal.getByRole('textbox', { name: en ? /^Amount( · optional)?$/ : /^Сумма( · необязательно)?$/ });
        await amount.waitFor();
        assert.equal(await amount.locator('xpath=..').locator('.kit-input-affix').innerText(), '₽');
        await shot(wide, `deal-dialog-${locale}`);
        await wide.keyboard.press('Escape');
        await deal.waitFor({ state: 'detached' });
      } finally {
        await wide.context().close();
      }

      const narrow = await signedIn({ locale, width: 1279 });
      try {
        await narrow.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${MAIL.thread}`);
        await narrow.locator('.mail-head').first().waitFor();
        assert.equal(await narrow.getByRole('complementary', { name: en ? 'Client card' : 'Карточка клиента' }).count(), 0);
        const sheet = await cardSheet(narrow, en);
        await sheet.getByText('Ольга Белова').first().waitFor();
        assert.equal(Math.round((await sheet.boundingBox()).width), 440);
        await shot(narrow, `panel-sheet-${locale}`);
        await narrow.keyboard.press('Escape');
        await sheet.waitFor({ state: 'detached' });
      } finally {
        await narrow.context().close();
      }
    }
  });
});

describe('where the client came from, and notes', () => {
  // Each language has its own sample conversation: a website visit with UTM tags in Russian, adverts in English.
  const CASES = {
    en: {
      cid: 'visit-en', heading: 'Where the client came from',
      shown: ['First visit', 'Latest visit', 'WhatsApp, ad', 'boots-20', 'Winter boots −20%', 'post_981', 'ads.velmor.test/boots', 'velmor.test/blog/boot-care', 'short link'],
      notes: ['Sent the care guide', 'Wants size 43, @Дана Демидова please check the stock'],
    },
    ru: {
      cid: 'visit-ru', heading: 'Откуда пришёл клиент',
      shown: ['Первый визит', 'Последний визит', 'Сайт, виджет', 'velmor.test/catalog/jackets', 'velmor.test/checkout', 'winter_sale', 'куртка', 'utm_region', 'kazan'],
      notes: ['Ждёт счёт на оплату — выставить сегодня', 'Скидка 10% согласована', 'Просила позвонить после 18:00, @Иван Петров'],
    },
  };

  test('the first and the latest visit with only web addresses linked; the three newest notes, each shown in the feed when pressed', async () => {
    await suite.standin.control('reset', {});
    for (const [locale, c] of Object.entries(CASES)) {
      const en = locale === 'en';
      const wide = await signedIn({ locale, width: 1280 });
      try {
        await wide.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${c.cid}`);
        const panel = wide.getByRole('complementary', { name: en ? 'Client card' : 'Карточка клиента' });
        const visits = panel.locator('section', { has: wide.getByRole('heading', { name: c.heading }) });
        for (const text of c.shown) await visits.getByText(text, { exact: true }).first().waitFor();
        const links = await visits.locator('a').evaluateAll((anchors) => anchors.map((a) => a.getAttribute('href')));
        assert.ok(links.length > 0 && links.every((href) => /^https?:\/\//.test(href)), links.join(' '));
        const notes = panel.locator('.panel-note');
        await notes.first().waitFor();
        assert.deepEqual(await notes.locator('.panel-note-text').allTextContents(), c.notes);
        await shot(wide, `panel-visits-${locale}`);
        // The oldest of them, pressed with the keyboard, is centred and highlighted in the feed.
        const id = await notes.last().getAttribute('data-note-id');
        await notes.last().focus();
        await wide.keyboard.press('Enter');
        await wide.locator(`.note-highlight[data-note-id="${id}"]`).waitFor();
      } finally {
        await wide.context().close();
      }

      const narrow = await signedIn({ locale, width: 1000 });
      try {
        await narrow.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${c.cid}`);
        await narrow.locator('[data-message-id]').first().waitFor();
        const sheet = await cardSheet(narrow, en);
        await sheet.getByRole('heading', { name: c.heading }).waitFor();
        await sheet.locator('.panel-note').first().waitFor();
        await shot(narrow, `panel-visits-sheet-${locale}`);
        const note = sheet.locator('.panel-note').first();
        const id = await note.getAttribute('data-note-id');
        const highlighted = narrow.locator(`.note-highlight[data-note-id="${id}"]`).waitFor();
        await note.click();
        await sheet.waitFor({ state: 'detached' });
        await highlighted;
      } finally {
        await narrow.context().close();
      }
    }
  });
});

describe('a new email', () => {
  test('"New email": the address is checked, refusals are told, and the new conversation opens for a new letter', async () => {
    await suite.standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const en = locale === 'en';
      const page = await signedIn({ locale });
      try {
        await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations`);
        await page.getByRole('button', { name: en ? 'New email' : 'Новое письмо' }).click();
        const dialog = page.getByRole('dialog', { name: en ? 'New email' : 'Новое письмо' });
        const write = dialog.getByRole('button', { name: en ? 'Write' : 'Написать' });
        await write.click();
        await dialog.getByText(en ? 'Enter an address' : 'Введите адрес').waitFor();
        await dialog.locator('input[type="email"]').fill('not an address');
        await write.click();
        await dialog.getByText(en ? 'An address like name@example.com' : 'Адрес в виде name@example.com').waitFor();
        await shot(page, `new-email-${locale}`);
        await dialog.locator('input[type="email"]').fill('hidden@client.example');
        await write.click();
        await dialog.getByText(en ? "A conversation with this address exists but you can't see it" : 'Диалог с этим адресом есть, но вам он не виден', { exact: false }).waitFor();
        await dialog.locator('input[type="email"]').fill(` New.Client+${locale}@Example.org `);
        await write.click();
        await page.waitForURL((url) => /\/projects\/p1\/conversations\/[^/]+$/.test(url.pathname) && !url.pathname.endsWith('/conversations'));
        await page.locator('.dialog-header').getByText(`new.client+${locale}@example.org`).waitFor();
      } finally {
        await page.context().close();
      }
    }
  });
});

describe('letter fields', () => {
  test('a reply in thread to a chosen letter with Cc chips, then a new letter that needs a subject', async () => {
    await suite.standin.control('reset', {});
    for (const locale of ['en', 'ru']) {
      const en = locale === 'en';
      const page = await signedIn({ locale });
      try {
        await page.goto(`${suite.standin.httpOrigin}/projects/p1/conversations/${MAIL.thread}`);
        const fields = page.locator('.mail-fields');
        await fields.getByText(en ? 'Reply to the email of' : 'Ответ на письмо от', { exact: false }).waitFor();
        // The letter with copies is chosen from its own actions.
        const chosen = page.locator('[data-message-id]', { hasText: 'Добавляю коллег в копию' });
        await chosen.hover();
        await chosen.getByRole('button', { name: en ? 'Reply to this email' : 'Ответить на это письмо' }).click();
        await fields.getByText(en ? 'Chosen email of' : 'Выбранное письмо от', { exact: false }).waitFor();
        assert.equal(await fields.locator('input').first().inputValue(), 'RE: Fwd: Re[2]: Заказ 1042');
        const chips = () => fields.locator('.kit-chip').allTextContents();
        assert.deepEqual(await chips(), ['Sales', 'Пётр Белов', 'accounting@client.example']);
        const cc = fields.getByRole('textbox', { name: en ? 'Add an address' : 'Добавить адрес' });
        await cc.fill('"Nina K" <Nina@Client.EXAMPLE>; olga.belova@client.example, x@y');
        await cc.press('Enter');
        await fields.getByText(en ? '“x@y” doesn\'t look like an email address' : '«x@y» не похоже на адрес почты').waitFor();
        assert.equal(await cc.inputValue(), 'x@y');
        assert.deepEqual(await chips(), ['Sales', 'Пётр Белов', 'accounting@client.example', 'Nina K']);
        await fields.getByRole('button', { name: en ? 'Remove accounting@client.example from Cc' : 'Убрать accounting@client.example из копии' }).click();
        await cc.fill('');
        await shot(page, `letter-fields-${locale}`);
        await page.getByRole('textbox', { name: /./ }).last().waitFor();
        await page.locator('.composer textarea').fill(`Счёт отправлен (${locale})`);
        await page.locator('.composer textarea').press('Control+Enter');
        await page.locator('[data-message-id]', { hasText: `Счёт отправлен (${locale})` }).waitFor();
        const sent = (await suite.standin.log()).filter((entry) => entry.method === 'POST' && entry.path.endsWith(`/conversations/${MAIL.thread}/messages`))
          .map((entry) => JSON.parse(entry.body)).find((body) => body.text === `Счёт отправлен (${locale})`);
        assert.deepEqual(sent.email, {
          cc: [{ address: 'sales@client.example', name: 'Sales' }, { address: 'boss@client.example', name: 'Пётр Белов' }, { address: 'nina@client.example', name: 'Nina K' }],
          subject: 'RE: Fwd: Re[2]: Заказ 1042',
        });
        assert.ok(sent.reply_to_message_id);

        // A new letter: no subject, no send.
        await fields.getByRole('radio', { name: en ? 'New email' : 'Новое письмо' }).or(fields.getByRole('tab', { name: en ? 'New email' : 'Новое письмо' }))
          .or(fields.getByRole('button', { name: en ? 'New email' : 'Новое письмо' })).first().click();
        await page.locator('.composer textarea').fill(`Без темы (${locale})`);
        await page.locator('.composer textarea').press('Control+Enter');
        await page.getByText(en ? 'Enter a subject for the new email' : 'Введите тему нового письма').waitFor();
        await fields.locator('input').first().fill('Новый счёт');
        await page.locator('.composer textarea').press('Control+Enter');
        await page.locator('[data-message-id]', { hasText: `Без темы (${locale})` }).waitFor();
      } finally {
        await page.context().close();
      }
    }
  });
});
