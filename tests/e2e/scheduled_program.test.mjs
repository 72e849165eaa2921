// Scheduled messages in the real program against the stand-in: one is scheduled from the composer,
// shown in the conversation's strip and the project's list, edited; another is cancelled; the first
// goes out once the stand-in's clock passes its time (into the feed, off the strip, onto "Sent"), and
// the page stays signed in with the server's clock an hour ahead of its own.
// Screenshots go to build/artifacts/scheduled/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { callApi, demoToken, signedIn } from './lib/inbox.mjs';
import { ROOT, Session, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'scheduled');
const FIRST = 'Program check: parcel 77 ships tomorrow.';
const EDITED = 'Program check: parcel 77 ships on Friday.';
const SECOND = 'Program check: this one is cancelled.';

test('scheduled messages in the program: schedule, list, edit, cancel, and out when the time comes', () =>
  withDevOrigin(async (standin) => {
    const session = await Session.start();
    let driven;
    try {
      driven = await signedIn(session, 'en');
      const { driver, run } = driven;
      const shot = async (name) => {
        mkdirSync(SHOTS, { recursive: true });
        await run(() => document.fonts.ready.then(() => true));
        await driven.screenshot(join(SHOTS, `program-${name}.png`));
      };
      const token = await demoToken(standin.httpOrigin);
      const records = (state) => callApi(standin.httpOrigin, 'GET', `/v1/projects/p1/scheduled?state=${state}`, undefined, token);
      const [sample] = await records('scheduled');
      const cid = sample.conversation_id;
      const go = (path) => run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);

      /** The element `find` answers in the page, once it is there (WebDriver presses it as a user would). */
      const element = async (what, find, ...args) => {
        let found = null;
        await waitFor(async () => (found = await driver.executeScript(find, ...args)) !== null, { what, timeout: 30_000 });
        return found;
      };
      // Buttons by their visible name (or label), inside the first element of `scope`.
      const button = (scope, name) => element(`"${name}" in ${scope}`, (scope, name) => {
        const root = document.querySelector(scope);
        return [...root?.querySelectorAll('button') ?? []]
          .find((b) => !b.disabled && (b.getAttribute('aria-label') ?? b.textContent).trim() === name) ?? null;
      }, scope, name);
      const press = async (scope, name) => (await button(scope, name)).click();
      const seen = (what, fn, ...args) => waitFor(() => run(fn, ...args), { what, timeout: 30_000 });
      const toast = (text) => seen(`the toast "${text}"`, (text) => document.body.innerText.includes(text), text);
      const stripTitle = (n) => seen(`"${n} scheduled"`, (n) => [...document.querySelectorAll('.sched-strip:not(.sched-strip-approval) strong')]
        .some((s) => s.textContent === `${n} scheduled`), n);
      const stripRow = (text) => `[...document.querySelectorAll('.sched-strip [data-scheduled-id]')].find((r) => r.textContent.includes(${JSON.stringify(text)}))`;
      // In a conversation the client panel lists its scheduled messages too: the strip's rows are asked for there.
      const rowIn = (text, where = '') => seen(`a row "${text}"`, (text, where) => [...document.querySelectorAll(`${where} [data-scheduled-id]`)]
        .some((r) => r.textContent.includes(text)), text, where);
      /** Fills the open dialog's text field over what it holds. */
      const dialogText = async (text) => {
        // The dialog moves focus into itself once open: a field focused before that would lose it.
        await seen('the dialog to take focus', () => !!document.activeElement?.closest('[role="dialog"]'));
        const field = await element('the dialog\'s text', () => document.querySelector('[role="dialog"] textarea'));
        await field.click();
        await run(() => {
          const area = document.querySelector('[role="dialog"] textarea');
          Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, '');
          area.dispatchEvent(new Event('input', { bubbles: true }));
        });
        await seen('the emptied field', () => document.querySelector('[role="dialog"] textarea').value === '');
        await field.sendKeys(text);
        await seen('the typed text', (text) => document.querySelector('[role="dialog"] textarea').value === text, text);
      };
      const schedule = async (text) => {
        const field = await element('the composer', () => document.querySelector('.composer textarea'));
        await field.sendKeys(text);
        await press('.composer', 'Schedule');
        // The dialog takes the composer's text; the time is the default one.
        await seen('the dialog with the text', (text) => document.querySelector('[role="dialog"] textarea')?.value === text, text);
        await press('[role="dialog"]', 'Schedule');
        await toast('Will be sent ');
        await seen('the composer emptied', () => document.querySelector('.composer textarea').value === '');
      };

      await go(`/projects/p1/conversations/${cid}`);
      await stripTitle(2);

      // Scheduled from the composer: in the strip, at the top (the soonest).
      await schedule(FIRST);
      await stripTitle(3);
      await press('.sched-strip:not(.sched-strip-approval)', 'Show scheduled');
      await rowIn(FIRST, '.sched-strip');
      const [posted] = (await standin.log()).filter((r) => r.method === 'POST' && r.path === `/v1/projects/p1/conversations/${cid}/scheduled`);
      assert.equal(JSON.parse(posted.body).text, FIRST);
      assert.match(JSON.parse(posted.body).send_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:00[+-]\d\d:\d\d$/);
      await shot('strip-en');

      // Edited: the dialog holds its text and time; a new text and a time three minutes ahead are
      // stored and shown.
      const stored = (await records('scheduled')).find((r) => r.text === FIRST);
      (await element('the row\'s "Edit"', `return [...${stripRow(FIRST)}.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Edit')`)).click();
      await seen('the edit dialog', (text) => document.querySelector('[role="dialog"] textarea')?.value === text, FIRST);
      await dialogText(EDITED);
      const target = Math.floor((Date.now() + 180_000) / 60_000) * 60_000;
      await run((stored, target) => {
        // The field shows local time: the zone's offset is what it adds to the stored instant.
        const input = document.querySelector('[role="dialog"] input[type="datetime-local"]');
        const offset = Date.parse(`${input.value}:00Z`) - Date.parse(stored);
        const value = new Date(target + offset).toISOString().slice(0, 16);
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }, stored.send_at, target);
      await press('[role="dialog"]', 'Save');
      await toast('Rescheduled: ');
      await rowIn(EDITED, '.sched-strip');
      const first = (await records('scheduled')).find((r) => r.text === EDITED);
      assert.equal(Date.parse(first?.send_at), target, 'the edit is stored');

      // A second one, cancelled from the strip after the confirmation.
      await schedule(SECOND);
      await stripTitle(4);
      await rowIn(SECOND, '.sched-strip');
      (await element('the row\'s "Cancel"', `return [...${stripRow(SECOND)}.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel')`)).click();
      await press('[role="alertdialog"]', 'Cancel sending');
      await toast('Sending cancelled');
      await stripTitle(3);
      assert.deepEqual((await records('cancelled')).filter((r) => r.text === SECOND).length, 1);

      // The project's list holds the edited one.
      await go('/projects/p1/conversations/scheduled');
      await rowIn(EDITED);
      assert.equal(await run((text) => document.body.innerText.includes(text), SECOND), false);
      await shot('list-en');

      // The stand-in's clock passes its time by an hour, so the server's clock is an hour ahead of the
      // page's and the project token the page holds has run out there: it goes out into the feed and
      // leaves the strip, and the page renews its token and stays signed in.
      await go(`/projects/p1/conversations/${cid}`);
      await stripTitle(3);
      const moved = (await standin.log()).length;
      await standin.control('clock', { seconds: Math.ceil((Date.parse(first.send_at) - Date.now()) / 1000) + 3600 });
      await stripTitle(2);
      await seen('the message in the feed', (text) => [...document.querySelectorAll('[data-message-id]')].some((m) => m.textContent.includes(text)), EDITED);
      await shot('sent-en');
      await go('/projects/p1/conversations/scheduled?tab=sent');
      await rowIn(EDITED);
      const after = (await standin.log()).slice(moved);
      assert.ok(after.some((r) => r.method === 'POST' && r.path === '/v1/auth/token'), 'a token renewal was sent');
      assert.equal(await run(() => location.pathname), '/projects/p1/conversations/scheduled');

      // At the window's narrowest the sub-tab row shows an arrow exactly at each clipped edge, and
      // "Sent", the chosen one, whole and clear of them.
      await driver.manage().window().setRect({ width: 820, height: 900 });
      const row = () => run(() => {
        const tabs = document.querySelector('[role="tablist"]');
        const box = tabs.getBoundingClientRect();
        const edge = (side) => tabs.parentElement.querySelector(`.kit-tabs-more-${side}`)?.getBoundingClientRect() ?? null;
        const chosen = tabs.querySelector('[aria-selected="true"]').getBoundingClientRect();
        return {
          clipStart: tabs.scrollLeft > 1, clipEnd: tabs.scrollLeft < tabs.scrollWidth - tabs.clientWidth - 1,
          start: edge('start'), end: edge('end'), box: { left: box.left, right: box.right }, chosen: { left: chosen.left, right: chosen.right },
        };
      });
      await waitFor(async () => {
        const now = await row();
        return !!now.start === now.clipStart && !!now.end === now.clipEnd;
      }, { what: 'the tab row with an arrow at each clipped edge', timeout: 15_000 });
      const narrow = await row();
      assert.ok(narrow.chosen.left >= (narrow.start?.right ?? narrow.box.left) - 0.5
        && narrow.chosen.right <= (narrow.end?.left ?? narrow.box.right) + 0.5, 'the chosen tab is whole and clear of the arrows');
      await shot('list-narrow-en');
    } catch (error) {
      if (driven) await driven.screenshot(join(SHOTS, 'program-failed.png')).catch(() => {});
      throw error;
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }));
