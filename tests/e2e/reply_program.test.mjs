// Answering a conversation in the real program: signed in as the demo member, a reply typed with
// real keys appears once; with the gateway's socket closed before or after it stores the frame,
// the reply goes by HTTP with the frame's client id as key and is still stored and shown once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { callApi as call, demoToken } from './lib/inbox.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { ROOT, Session, waitFor } from './lib/session.mjs';
import { probeScript } from './lib/session_probe.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };
const ARTIFACTS = join(ROOT, 'build', 'artifacts');

/** The stand-in's own view of the conversation, as the demo member. */
async function reader(origin) {
  const token = await demoToken(origin);
  const { conversations } = await call(origin, 'GET', '/v1/projects/p1/conversations?limit=50&assignee=me', undefined, token);
  const conv = conversations.find((c) => c.account_id === 'acc_tg') ?? conversations[0];
  return {
    cid: conv.id,
    stored: async (text) => (await call(origin, 'GET', `/v1/projects/p1/conversations/${conv.id}/messages?limit=200`, undefined, token))
      .messages.filter((m) => m.text === text),
  };
}

test('a reply typed in the program is stored and shown once, by the gateway or by HTTP when its socket closes', () =>
  withDevOrigin(async (standin) => {
    const session = await Session.start();
    let driven;
    try {
      await startKeyring(session);
      driven = await startDriven({ session });
      const { driver, run } = driven;
      const { cid, stored } = await reader(standin.httpOrigin);

      // Signed in through the page's own session code, then the program's page loads with it.
      await driver.executeScript(await probeScript());
      await run(async (demo) => window.__session.applyLogin(await window.__session.api.identity.login({ body: demo })), DEMO);
      await driver.navigate().refresh();
      await waitFor(() => run(() => document.readyState === 'complete' && !!window.__VELMOR_ROUTER__), { what: 'the reload' });
      // The test's network namespace has only loopback, which WebKit reports as offline.
      const online = () => run(() => {
        Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true, configurable: true });
        window.dispatchEvent(new Event('online'));
      });
      await online();
      // The start page moves on to the inbox by itself; a way asked for before it settles is overtaken.
      await waitFor(() => run(() => location.pathname === '/projects/p1/conversations' && !!document.querySelector('.inbox-row')),
        { what: 'the inbox after the reload', timeout: 60000 });
      await run((path) => window.__VELMOR_ROUTER__.navigateTo(path), `/projects/p1/conversations/${cid}`);
      await waitFor(() => run(() => !!document.querySelector('.composer textarea')), { what: 'the composer', timeout: 60000 })
        .catch(async (error) => {
          mkdirSync(ARTIFACTS, { recursive: true });
          await driven.screenshot(join(ARTIFACTS, 'reply-program-failed.png'));
          error.message += ` at ${await run(() => location.pathname)}`;
          throw error;
        });
      await waitFor(() => run(() => document.querySelectorAll('[data-message-id]').length > 0), { what: 'the feed' });

      const rowsWith = (text) => run((t) => [...document.querySelectorAll('.msg')].filter((row) => row.textContent.includes(t))
        .map((row) => (row.classList.contains('msg-outbox') ? 'outbox' : 'row')), text);
      // The page's socket is up again after a close (it reconnects by itself).
      const gatewayUp = () => waitFor(async () => (await standin.control('realtime/log')).connections
        .some((c) => c.closed_by === null && c.project_id === 'p1'), { what: 'the gateway connection' }).catch(async (error) => {
        error.message += `\n${JSON.stringify(await standin.control('realtime/log'))}\n${driven.output().slice(-3000)}`;
        await driven.screenshot(join(ARTIFACTS, 'reply-program-failed.png'));
        throw error;
      });
      const send = async (text) => {
        await gatewayUp();
        const field = await driver.findElement(By.css('.composer textarea'));
        await field.click();
        await field.sendKeys(text, Key.ENTER);
        await waitFor(async () => (await stored(text)).length === 1, { what: `"${text}" stored` });
        await waitFor(async () => JSON.stringify(await rowsWith(text)) === '["row"]', { what: `"${text}" shown once` });
        assert.equal(await run(() => document.querySelector('.composer textarea').value), '');
        const [message] = await stored(text);
        return message;
      };
      const posts = async () => (await standin.log()).filter((entry) => entry.method === 'POST' && entry.path === `/v1/projects/p1/conversations/${cid}/messages`);
      const sendFrames = async () => (await standin.control('realtime/log')).frames.filter((frame) => frame.t === 'message.send').length;

      // The gateway takes it.
      const first = await send('Добрый день! Заказ уже в пути.');
      assert.equal(first.direction, 'out');
      assert.equal((await posts()).length, 0);
      assert.equal(await sendFrames(), 1);
      mkdirSync(ARTIFACTS, { recursive: true });
      await driven.screenshot(join(ARTIFACTS, 'reply-program.png'));

      // The socket closes as the frame arrives, before or after the gateway stores it: HTTP with the frame's client id.
      for (const [when, text] of [['before', 'Second reply, the socket closed first'], ['after', 'Third reply, stored before the socket closed']]) {
        await standin.control('realtime', { action: 'close_on', type: 'message.send', when });
        const frames = await sendFrames();
        const message = await send(text);
        assert.equal(await sendFrames(), frames + 1, 'the realtime attempt came first');
        const rest = (await posts()).filter((entry) => JSON.parse(entry.body).text === text);
        assert.equal(rest.length, 1, `one HTTP send (${when})`);
        assert.equal(rest[0].headers['idempotency-key'], JSON.parse(rest[0].body).client_id);
        assert.equal(message.client_id, JSON.parse(rest[0].body).client_id);
      }
      await driven.screenshot(join(ARTIFACTS, 'reply-program-fallback.png'));

      // The gateway stores the frame but its answer (and the echo) come 12 s late: after 10 s the
      // page asks HTTP with the same id, gets the stored message, and the late echo merges into it.
      await gatewayUp();
      await standin.control('realtime', { action: 'delay', ms: 12000 });
      const late = await send('Sixth reply, its ack held 12 s');
      const heldRest = (await posts()).filter((entry) => JSON.parse(entry.body).text === late.text);
      assert.deepEqual(heldRest.map((entry) => entry.headers['idempotency-key']), [late.client_id]);
      await standin.control('realtime', { action: 'delay', ms: 0 });
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.deepEqual(await rowsWith(late.text), ['row'], 'the late echo merged into the row');

      // Gateway down and the HTTP answer lost, once after storing and once before: "Didn't reach the
      // server" with "Send again", which repeats the same client id; an item kept through a reload
      // comes back unless the feed already holds it.
      const path = `/v1/projects/p1/conversations/${cid}/messages`;
      const outboxShown = () => run(() => [...document.querySelectorAll('.msg-outbox')].map((row) => row.textContent));
      const sendAgain = async () => {
        const button = await driver.findElement(By.xpath("//div[contains(@class,'msg-outbox')]//button[normalize-space()='Send again']"));
        await button.click();
      };
      // The gateway is down: it answers no frame, so nothing comes back by it, echoes included.
      await standin.control('realtime', { action: 'hold', what: 'all' });
      await standin.control('realtime', { action: 'drop' });
      for (const [drop, text] of [['after', 'Fourth reply, its answer lost'], ['before', 'Fifth reply, kept through a reload']]) {
        // Twice: the page repeats a keyed write once after a network failure.
        await standin.control('script', { method: 'POST', path, answers: [{ drop }, { drop }] });
        const field = await driver.findElement(By.css('.composer textarea'));
        await field.sendKeys(text, Key.ENTER);
        await waitFor(async () => (await outboxShown()).some((row) => row.includes(text) && row.includes("Didn't reach the server")), { what: `"${text}" kept` })
          .catch(async (error) => {
            await driven.screenshot(join(ARTIFACTS, 'reply-program-failed.png'));
            error.message += `\n${JSON.stringify(await outboxShown())}\n${JSON.stringify((await posts()).map((e) => [e.body, e.headers['idempotency-key']]))}\n${JSON.stringify(await stored(text))}`;
            throw error;
          });
        await driven.screenshot(join(ARTIFACTS, `reply-program-network-${drop}.png`));
        assert.equal((await stored(text)).length, drop === 'after' ? 1 : 0);
        if (drop === 'before') {
          await driver.navigate().refresh();
          await waitFor(() => run(() => document.readyState === 'complete'), { what: 'the reload' });
          await online();
          await waitFor(() => run(() => !!document.querySelector('.composer textarea')), { what: 'the composer after the reload', timeout: 30000 });
          await waitFor(async () => (await outboxShown()).some((row) => row.includes(text)), { what: `"${text}" restored` });
        }
        await sendAgain();
        await waitFor(async () => (await stored(text)).length === 1, { what: `"${text}" stored` });
        await waitFor(async () => JSON.stringify(await rowsWith(text)) === '["row"]', { what: `"${text}" shown once` });
        // "Send again" tries the gateway first; whichever way it went, the client id stayed.
        const keys = (await posts()).filter((entry) => JSON.parse(entry.body).text === text).map((entry) => entry.headers['idempotency-key']);
        assert.ok(keys.length >= 1);
        assert.deepEqual([...new Set(keys)], [(await stored(text))[0].client_id]);
      }
      await standin.control('realtime', { action: 'hold' });
      await gatewayUp();
      // The reconnection's catch-up draws the feed again: each still shows once when it has.
      for (const text of ['Fourth reply, its answer lost', 'Fifth reply, kept through a reload']) {
        await waitFor(async () => JSON.stringify(await rowsWith(text)) === '["row"]', { what: `"${text}" shown once after the reconnection` });
      }

      // A draft typed just before a real Ctrl+R is there after the reload.
      const draft = 'A draft typed just before the reload';
      await (await driver.findElement(By.css('.composer textarea'))).sendKeys(draft);
      const [windowId] = await session.visibleWindows();
      await session.x('xdotool', ['windowactivate', '--sync', windowId, 'key', 'ctrl+r']);
      await waitFor(() => run(() => !document.querySelector('.composer textarea')?.value), { what: 'the reload to start' });
      await waitFor(() => run(() => document.readyState === 'complete'), { what: 'the reload' });
      await online();
      await waitFor(() => run(() => document.querySelector('.composer textarea')?.value ?? null).then((value) => value === draft),
        { what: 'the draft after the reload', timeout: 30000 });
      assert.deepEqual(await stored(draft), []);
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }));
