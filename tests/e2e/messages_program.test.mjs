// Message media and drafts in the real program against the stand-in's gallery: one track plays in
// the page and its link is asked at the first play; a picture whose link expired asks again and
// shows; "Download" writes the file through the save dialog; a website request's conversation says
// where the client reads replies; a draft outlives hiding the window and a reload, and sign-out
// leaves no draft or outbox key behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { callApi, demoToken, feedReader, installReveal, openConversation, signedIn } from './lib/inbox.mjs';
import { ROOT, Session, sleep, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');

test('players, a renewed picture link, a download and drafts in the program', () =>
  withDevOrigin(async (standin) => {
    const session = await Session.start();
    const home = join(session.dir, 'home');
    mkdirSync(join(home, 'saved'), { recursive: true });
    let driven;
    try {
      driven = await signedIn(session, 'en', { HOME: home });
      const { driver, run } = driven;
      const feed = await feedReader(standin.httpOrigin);
      const shot = (name) => {
        mkdirSync(ARTIFACTS, { recursive: true });
        return driven.screenshot(join(ARTIFACTS, `messages-program-${name}.png`));
      };
      await waitFor(() => run(() => location.pathname === '/projects/p1/conversations' && !!document.querySelector('.inbox-row')),
        { what: 'the inbox after sign-in', timeout: 60000 });
      const messageOf = async (attachmentId) => (await feed('gallery-en')).find((m) => m.attachments.some((a) => a.id === attachmentId));
      const linkAsks = async (attachmentId) => (await standin.log()).filter((entry) => entry.path.endsWith(`/attachments/${attachmentId}/link`));
      const voice = await messageOf('en-a-voice');
      const voice2 = await messageOf('en-a-voice-2');
      const photo = await messageOf('en-a-photo');

      // A picture's link that has expired by the time it loads: the page asks for a fresh one, and the picture shows.
      const token = await demoToken(standin.httpOrigin);
      const linkPath = `/v1/projects/p1/conversations/gallery-en/messages/${photo.id}/attachments/en-a-photo/link`;
      // Asked here, the link names the stand-in's plain origin: the page is handed its address on the development origin.
      const { url } = await callApi(standin.httpOrigin, 'GET', `${linkPath}?variant=preview&inline=true`, undefined, token);
      const expired = `https://localhost:47443${new URL(url).pathname}`;
      assert.ok((await standin.control('realtime', { action: 'stale_links' })).stale >= 1);
      await standin.control('script', { method: 'GET', path: linkPath, answers: [{ body: { url: expired } }] });
      const asksBefore = (await linkAsks('en-a-photo')).length;

      await openConversation(run, 'gallery-en');
      await installReveal(run);
      await run((id) => window.__reveal(`[data-message-id="${id}"]`, id), photo.id);
      await waitFor(() => run((id, old) => {
        const img = document.querySelector(`[data-message-id="${id}"] .msg-picture img`);
        return !!img && img.src !== old && img.complete && img.naturalWidth > 0;
      }, photo.id, expired), { what: 'the picture shown from a fresh link', timeout: 30000 });
      const shownFrom = await run((id) => document.querySelector(`[data-message-id="${id}"] .msg-picture img`).src, photo.id);
      assert.notEqual(shownFrom, expired);
      assert.equal((await linkAsks('en-a-photo')).length - asksBefore, 2, 'the expired link, then one fresh ask');
      assert.equal(await run((id) => document.querySelector(`[data-message-id="${id}"]`).textContent.includes('The file is unavailable'), photo.id), false);

      // One page-wide player: the link is asked at the first play; a second track pauses the first.
      assert.deepEqual(await linkAsks('en-a-voice'), [], 'no link before play');
      const play = (id) => driver.findElement(By.css(`[data-message-id="${id}"] .msg-play`));
      const playerState = (id) => run((mid) => {
        const row = document.querySelector(`[data-message-id="${mid}"]`);
        return { button: row.querySelector('.msg-play').getAttribute('aria-label'), clock: row.querySelector('.msg-clock')?.textContent ?? null,
          error: row.querySelector('.msg-player [role="alert"]')?.textContent ?? null };
      }, id);
      await run((id) => window.__reveal(`[data-message-id="${id}"]`, id), voice.id);
      assert.equal((await playerState(voice.id)).clock, '0:14', 'the whole duration before playing');
      // The players' elements are not in the document: kept as they start, so that a stall can say where it stopped.
      await run(() => {
        const play = HTMLMediaElement.prototype.play;
        window.__played = [];
        HTMLMediaElement.prototype.play = function () {
          if (!window.__played.includes(this)) window.__played.push(this);
          return play.call(this);
        };
      });
      await play(voice.id).click();
      // Playing: the clock runs from the start.
      let seen;
      await waitFor(async () => {
        const state = seen = await playerState(voice.id);
        if (state.error) throw new Error(`the player failed: ${state.error}`);
        return state.button === 'Pause' && /^0:0[1-9]$/.test(state.clock);
      }, { what: 'the first track to play', timeout: 30000 }).catch(async (error) => {
        const media = await run(() => window.__played.map((m) => ({ src: m.src, readyState: m.readyState, networkState: m.networkState,
          paused: m.paused, currentTime: m.currentTime, duration: m.duration, error: m.error && `${m.error.code} ${m.error.message}` })));
        error.message += `\nthe row: ${JSON.stringify(seen)}\nthe players: ${JSON.stringify(media)}`;
        throw error;
      });
      const asked = await linkAsks('en-a-voice');
      assert.equal(asked.length, 1);
      assert.deepEqual(asked[0].query.variant, ['voice']);
      await shot('playing');

      await run((id) => window.__reveal(`[data-message-id="${id}"]`, id), voice2.id);
      await play(voice2.id).click();
      await waitFor(async () => (await playerState(voice2.id)).button === 'Pause' && (await playerState(voice.id)).button === 'Play',
        { what: 'the second track to take over', timeout: 30000 });
      const paused = (await playerState(voice.id)).clock;
      await sleep(1500);
      assert.equal((await playerState(voice.id)).clock, paused, 'the first track stays paused');
      await play(voice2.id).click();
      await waitFor(async () => (await playerState(voice2.id)).button === 'Play', { what: 'the second track to pause' });

      // Played again, the first track goes on from where it stopped, without asking for its link again.
      await run((id) => window.__reveal(`[data-message-id="${id}"]`, id), voice.id);
      await play(voice.id).click();
      await waitFor(async () => (await playerState(voice.id)).button === 'Pause', { what: 'the first track to play again' });
      await play(voice.id).click();
      await waitFor(async () => (await playerState(voice.id)).button === 'Play', { what: 'the first track to pause' });
      assert.equal((await linkAsks('en-a-voice')).length, 1, 'the voice link asked only at the first play');

      // "Download" saves the file through the system's save dialog.
      const doc = await messageOf('en-a-doc');
      await run((id) => window.__reveal(`[data-message-id="${id}"]`, id), doc.id);
      const known = await session.search(['--onlyvisible', '--name', '^velmor$']);
      await driver.findElement(By.css(`[data-message-id="${doc.id}"] button[aria-label="Download"]`)).click();
      const dialog = await waitFor(async () => (await session.search(['--onlyvisible', '--name', '^velmor$'])).find((id) => !known.includes(id)),
        { what: 'the save dialog', timeout: 30000 });
      await session.x('xdotool', ['windowactivate', '--sync', dialog]).catch(() => {});
      await waitFor(async () => (await session.x('xdotool', ['getwindowfocus'])).trim() === dialog, { what: 'the dialog to take the focus' });
      const target = join(home, 'saved', 'invoice-1042.pdf');
      await session.x('xdotool', ['key', 'ctrl+a']);
      await session.x('xdotool', ['type', '--delay', '5', target]);
      await session.x('xdotool', ['key', 'Return']);
      await waitFor(() => readdirSync(join(home, 'saved')).includes('invoice-1042.pdf'), { what: 'the saved file', timeout: 30000 });
      await waitFor(() => readFileSync(target, 'utf8') === 'Velmor sample file invoice-1042.pdf\n', { what: 'the whole file' });
      assert.deepEqual(readdirSync(join(home, 'saved')), ['invoice-1042.pdf'], 'no part file left');

      // A conversation of website requests alone says where the client reads the reply.
      await openConversation(run, 'website-form');
      await waitFor(() => run(() => document.querySelector('.composer')?.textContent
        .includes('A website request: the client sees the reply only if they open the chat on the website.')), { what: 'the website banner' });

      // A draft typed just before the window hides is kept, and outlives a reload.
      await openConversation(run, 'gallery-ru');
      await waitFor(() => run(() => !!document.querySelector('.composer textarea')), { what: 'the composer' });
      const draft = 'A draft typed just before the window hid';
      await driver.findElement(By.css('.composer textarea')).sendKeys(draft);
      const [windowId] = await session.visibleWindows();
      await session.x('xdotool', ['windowactivate', '--sync', windowId, 'key', '--clearmodifiers', 'alt+F4']);
      await waitFor(async () => (await session.visibleWindows()).length === 0, { what: 'the window to hide' });
      const stored = () => run(() => Object.keys(sessionStorage).filter((key) => /^velmor\.inbox\.(draft|outbox)\./.test(key))
        .map((key) => [key, sessionStorage.getItem(key)]));
      assert.deepEqual(await stored(), [['velmor.inbox.draft.p1.gallery-ru', JSON.stringify({ text: draft, mode: 'message', mentions: {} })]]);
      // A second launch shows the window again.
      assert.equal((await session.launch().exited).code, 0);
      await waitFor(async () => (await session.visibleWindows()).length === 1, { what: 'the window shown again' });
      assert.equal(await run(() => document.querySelector('.composer textarea').value), draft);
      await driver.navigate().refresh();
      await waitFor(() => run(() => document.readyState === 'complete'), { what: 'the reload' });
      await run(() => {
        Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true, configurable: true });
        window.dispatchEvent(new Event('online'));
      });
      await waitFor(() => run(() => document.querySelector('.composer textarea')?.value ?? null).then((value) => value === draft),
        { what: 'the draft after the reload', timeout: 60000 });

      // An unsettled reply kept as "Didn't reach the server", then sign-out: no draft or outbox key is left.
      await standin.control('realtime', { action: 'hold', what: 'all' });
      await standin.control('realtime', { action: 'drop' });
      const path = '/v1/projects/p1/conversations/gallery-ru/messages';
      await standin.control('script', { method: 'POST', path, answers: [{ drop: 'before' }, { drop: 'before' }] });
      // The field emptied as typing would (React reads the field's input event).
      await run(() => {
        const area = document.querySelector('.composer textarea');
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, '');
        area.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await waitFor(() => run(() => document.querySelector('.composer textarea').value === ''), { what: 'the field emptied' });
      await driver.findElement(By.css('.composer textarea')).sendKeys('A reply that never reached the server', Key.ENTER);
      await waitFor(() => run(() => [...document.querySelectorAll('.msg-outbox')]
        .some((row) => row.textContent.startsWith('A reply that never reached the server') && row.textContent.includes("Didn't reach the server"))),
        { what: 'the kept reply', timeout: 30000 });
      await standin.control('realtime', { action: 'hold' });
      await driver.findElement(By.css('.composer textarea')).sendKeys('A second draft');
      await waitFor(async () => (await stored()).map(([key]) => key.split('.').slice(0, 3).join('.')).sort().join() === 'velmor.inbox.draft,velmor.inbox.outbox',
        { what: 'a draft and an outbox item stored' });
      await shot('before-sign-out');
      await driver.findElement(By.css('.shell-account')).click();
      // The menu's items come with its code, loaded at the first open, and show once placed beside
      // its button; a click taken before would land where it stood.
      const signOut = await driver.wait(until.elementLocated(By.xpath("//*[@role='menuitem'][normalize-space()='Sign out']")), 30000, 'the account menu');
      await driver.wait(until.elementIsVisible(signOut), 30000, 'the account menu placed');
      // What the click delivered, should it not be taken.
      await run(() => {
        window.__presses = [];
        for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click']) {
          document.addEventListener(type, (e) => window.__presses.push(
            `${type} ${e.clientX},${e.clientY} ${e.target.getAttribute?.('role') ?? e.target.nodeName} ${e.target.textContent.slice(0, 20)}`), true);
        }
      });
      await signOut.click();
      await waitFor(() => run(() => location.pathname === '/login'), { what: 'the sign-in page', timeout: 30000 }).catch(async (error) => {
        error.message += `\nthe presses: ${JSON.stringify(await run(() => window.__presses))}`;
        error.message += `\nthe item: ${JSON.stringify(await run(() => JSON.stringify([...document.querySelectorAll('[role="menuitem"]')]
          .map((el) => [el.textContent, el.getBoundingClientRect()]))))}`;
        throw error;
      });
      assert.deepEqual(await stored(), []);
    } catch (error) {
      await driven?.screenshot(join(ARTIFACTS, 'messages-program-failed.png')).catch(() => {});
      const asked = (await standin.log()).filter((entry) => /\/media\/[\w-]+$|\/attachments\/|\/messages$/.test(entry.path))
        .map((entry) => `${entry.method} ${entry.path} ${JSON.stringify(entry.query)} ${entry.body.slice(0, 200)}`);
      const page = await driven?.run(() => ({ field: document.querySelector('.composer textarea')?.value, storage: { ...sessionStorage },
        banner: document.querySelector('.composer [role="alert"], .composer .kit-banner')?.textContent ?? null })).catch(String);
      error.message += `\n${asked.join('\n')}\n${JSON.stringify(page)}\n--- program ---\n${driven?.output().slice(-3000) ?? ''}`;
      throw error;
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }));
