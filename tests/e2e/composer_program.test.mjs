// Messages and the composer in the real program against the stand-in's gallery: hostile content
// stays text and only http(s) addresses reach the system; "Open" hands the file's address over;
// three photos and a text make three messages with the text and quote on the first; a large upload shows rising percents and, removed, leaves nothing;
// with the gateway refusing connections a reply goes by HTTP and is stored once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { feedReader, installReveal, openConversation, signedIn } from './lib/inbox.mjs';
import { installLinkRecorder } from './lib/link_recorder.mjs';
import { ROOT, Session, sleep, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
// A 4×3 PNG, light blue.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFElEQVR4nGNk2P+fAQkwMTCgAgBWsQILPXvBcAAAAABJRU5ErkJggg==';

test('messages and the composer in the program: hostile content, links, several files, a large upload, refused connections', () =>
  withDevOrigin(async (standin) => {
    const session = await Session.start();
    const recorder = installLinkRecorder(session);
    let driven;
    try {
      driven = await signedIn(session, 'en');
      const { driver, run } = driven;
      const feed = await feedReader(standin.httpOrigin);
      const shot = (name) => {
        mkdirSync(ARTIFACTS, { recursive: true });
        return driven.screenshot(join(ARTIFACTS, `composer-program-${name}.png`));
      };
      const open = (cid) => openConversation(run, cid);
      // After sign-in the start page moves on to the inbox by itself; a way asked for before it settles is overtaken.
      await waitFor(() => run(() => location.pathname === '/projects/p1/conversations' && !!document.querySelector('.inbox-row')),
        { what: 'the inbox after sign-in', timeout: 60000 });
      const log = () => standin.log();
      // Files go in through the composer's own file field, as the picker would hand them over.
      const file = (name, bytes) => {
        const path = join(session.dir, name);
        writeFileSync(path, bytes);
        return path;
      };
      const attach = async (paths) => {
        await run(() => { document.querySelector('.composer input[type=file]').hidden = false; });
        await driver.findElement(By.css('.composer input[type=file]')).sendKeys(paths.join('\n'));
        await run(() => { document.querySelector('.composer input[type=file]').hidden = true; });
      };

      // Hostile content: text on screen, only http(s) anchors, and clicks hand only those to the system.
      await open('gallery-en');
      await waitFor(() => run(() => !!document.querySelector('.composer textarea')), { what: 'the composer' });
      await shot('gallery');
      // The feed draws only the rows in view: it is scrolled through, each link clicked once.
      const anchors = await run(async () => {
        const scroller = [...document.querySelectorAll('.feed *')]
          .find((el) => el.scrollHeight > el.clientHeight + 10 && /auto|scroll/.test(getComputedStyle(el).overflowY));
        const seen = new Set();
        for (let top = 0; top <= scroller.scrollHeight; top += scroller.clientHeight / 2) {
          scroller.scrollTop = top;
          await new Promise((done) => setTimeout(done, 200));
          for (const a of document.querySelectorAll('.feed a')) {
            const href = a.getAttribute('href');
            if (seen.has(href)) continue;
            seen.add(href);
            a.click();
          }
        }
        scroller.scrollTop = scroller.scrollHeight;
        return [...seen];
      });
      assert.ok(anchors.length > 0 && anchors.every((href) => /^https?:\/\//.test(href)), JSON.stringify(anchors));
      await waitFor(() => recorder.recorded().length >= 1, { what: 'the links to reach the system' });
      await sleep(1000);
      assert.ok(recorder.recorded().every((url) => /^https?:\/\//.test(url)), JSON.stringify(recorder.recorded()));

      await installReveal(run);

      // "Open" on a document hands its short-lived address to the system.
      const before = recorder.recorded().length;
      await run(async () => (await window.__reveal('.msg-file', 'invoice-1042.pdf')).querySelector('button').click());
      await waitFor(() => recorder.recorded().length > before, { what: 'the opened file' });
      assert.match(recorder.recorded().at(-1), /\/v1\/media\//);

      // Three photos and a text, replying to the client: three messages, the text and quote on the first.
      const quoted = (await feed('gallery-en')).filter((m) => m.direction === 'in' && m.kind === 'text' && !m.deleted && !m.history).at(-1);
      await run(async (id) => (await window.__reveal(`[data-message-id="${id}"]`, id)).querySelector('.msg-actions button').click(), quoted.id);
      await attach(['one.png', 'two.png', 'three.png'].map((name) => file(name, Buffer.from(PNG, 'base64'))));
      await waitFor(() => run(() => document.querySelectorAll('.composer-chip').length === 3
        && ![...document.querySelectorAll('.composer-chip')].some((chip) => chip.querySelector('.kit-spinner, [role="progressbar"]'))), { what: 'three ready chips' });
      await shot('three-files');
      const field = await driver.findElement(By.css('.composer textarea'));
      await field.sendKeys('Three photos of the parcel', Key.ENTER);
      await waitFor(async () => (await feed('gallery-en')).filter((m) => ['one.png', 'two.png', 'three.png'].includes(m.attachments[0]?.file_name)).length === 3,
        { what: 'three stored messages', timeout: 30000 });
      const sent = (await feed('gallery-en')).filter((m) => ['one.png', 'two.png', 'three.png'].includes(m.attachments[0]?.file_name))
        .sort((a, b) => a.seq - b.seq);
      assert.deepEqual(sent.map((m) => [m.attachments[0].file_name, m.text, m.reply_to_message_id]),
        [['one.png', 'Three photos of the parcel', quoted.id], ['two.png', null, null], ['three.png', null, null]]);
      assert.equal(new Set(sent.map((m) => m.client_id)).size, 3);
      for (const m of sent) {
        await waitFor(() => run((id) => document.querySelectorAll(`[data-message-id="${id}"]`).length === 1, m.id), { what: `${m.attachments[0].file_name} shown once` });
      }
      assert.equal(await run(() => document.querySelectorAll('.msg-outbox').length), 0);

      // A 60 MB upload shows rising percents; removed on the way, it leaves nothing stored.
      await attach([file('big.bin', Buffer.alloc(60_000_000, 7))]);
      const percents = [];
      await waitFor(async () => {
        const state = await run(() => document.querySelector('.composer-chip-state')?.textContent ?? '');
        const match = /(\d+)%/.exec(state);
        if (match && Number(match[1]) !== percents.at(-1)) percents.push(Number(match[1]));
        return percents.length >= 2;
      }, { what: 'rising percents', interval: 20, timeout: 60000 });
      await run(() => document.querySelector('.composer-chip [aria-label^="Remove"]').click());
      assert.ok(percents[1] > percents[0], JSON.stringify(percents));
      await sleep(1500);
      const whole = (await log()).filter((entry) => entry.method === 'POST' && entry.path === '/v1/projects/p1/files' && entry.query?.name === 'big.bin'
        && entry.size === 60_000_000);
      assert.deepEqual(whole, [], 'the removed upload never arrived whole');

      // Connections refused: the reply goes by HTTP and is stored and shown once.
      await standin.control('realtime', { action: 'refuse_connections' });
      await standin.control('realtime', { action: 'drop' });
      const text = 'A reply while the gateway turns connections away';
      await field.sendKeys(text, Key.ENTER);
      await waitFor(async () => (await feed('gallery-en')).filter((m) => m.text === text).length === 1, { what: 'the reply stored', timeout: 30000 });
      await waitFor(() => run((t) => [...document.querySelectorAll('.msg')].filter((row) => row.textContent.includes(t)).length === 1
        && !document.querySelector('.msg-outbox'), text), { what: 'the reply shown once' });
      await standin.control('realtime', { action: 'refuse_connections', on: false });
      await shot('refused');

      assert.deepEqual((await log()).filter((entry) => entry.path.includes('canary')), []);
    } catch (error) {
      await driven?.screenshot(join(ARTIFACTS, 'composer-program-failed.png')).catch(() => {});
      throw error;
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }));
