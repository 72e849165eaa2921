// Letters in the real program under Xvfb (the desktop branch: the frame is given its document
// inline). Each hostile letter is shown and every link clicked, middle-clicked and activated with
// Enter: the stand-in sees no canary request, the system's opener gets only web and mail addresses,
// the page stays, the sandbox is exact; pictures load only where both the letter's and the page's
// policies allow; a letter that grows resizes its frame. Screenshots in both languages go to build/artifacts/mail/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Button, By, Key } from 'selenium-webdriver';
import { signedIn } from './lib/inbox.mjs';
import { letterLinkPoint, letterViolations } from './lib/letter_safety.mjs';
import { ROOT, Session, waitFor } from './lib/session.mjs';
import { withDevOrigin } from './lib/standin.mjs';

const SHOTS = join(ROOT, 'build', 'artifacts', 'mail');
const SANDBOX = 'allow-same-origin allow-popups allow-popups-to-escape-sandbox';
const HOSTILE = '0e0e0e0e-0000-4000-8000-00000000a002';
const NEWSLETTER = '0e0e0e0e-0000-4000-8000-00000000a001';

const go = (run, path) => run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);

async function shot(driven, name) {
  mkdirSync(SHOTS, { recursive: true });
  await driven.run(() => document.fonts.ready.then(() => true));
  await driven.screenshot(join(SHOTS, `${name}.png`));
}

/** A default handler for web and mail links that writes down what it was given. */
function recorder(session) {
  const opened = join(session.dir, 'opened');
  mkdirSync(join(session.dir, 'data', 'applications'), { recursive: true });
  writeFileSync(join(session.dir, 'data', 'applications', 'recorder.desktop'),
    '[Desktop Entry]\nType=Application\nName=Recorder\n'
    + `Exec=sh -c 'printf "%%s\\\\n" "$1" >> ${opened}' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n`);
  mkdirSync(join(session.dir, 'config'), { recursive: true });
  writeFileSync(join(session.dir, 'config', 'mimeapps.list'), '[Default Applications]\n'
    + 'x-scheme-handler/https=recorder.desktop\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n');
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
}

/** The shown letters' message ids, each once its frame holds its letter. */
const shownLetters = (run) => run(() => [...document.querySelectorAll('iframe.mail-frame')]
  .filter((f) => f.contentDocument?.getElementById('velmor-letter'))
  .map((f) => f.closest('[data-message-id]').getAttribute('data-message-id')));

/** Scrolls the feed towards its start; answers whether it moved. */
const scrollUp = (run) => run(() => {
  let box = document.querySelector('[data-message-id]');
  while (box && !(box.scrollHeight > box.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
  if (!box) return false;
  const before = box.scrollTop;
  box.scrollTop = Math.max(0, before - 300);
  return box.scrollTop !== before;
});

/**
 * Link `k` of letter `id` scrolled into view, once the feed has stopped moving it (letters above
 * settle their heights as they are drawn) and the letter's frame is what lies at that point: a
 * press at a point taken earlier would land on whatever moved there.
 */
async function steadyPoint(run, id, k) {
  let last = null;
  let point = null;
  await waitFor(async () => {
    point = await run(letterLinkPoint, { id, k });
    const steady = last !== null && last.x === point.x && last.y === point.y && await run((id, { x, y }) =>
      document.elementFromPoint(x, y) === document.querySelector(`[data-message-id="${id}"] iframe.mail-frame`), id, point);
    last = point;
    return steady;
  }, { what: `link ${k} of ${id} to hold still`, interval: 300 });
  return point;
}

for (const language of ['en', 'ru']) {
  test(`letters in the program (${language}): hostile letters stay inert, pictures only where both policies allow`, () =>
    withDevOrigin(async (standin) => {
      const session = await Session.start();
      const recorded = recorder(session);
      let driven;
      try {
        driven = await signedIn(session, language);
        const { run, driver } = driven;

        await go(run, `/projects/p1/conversations/${HOSTILE}`);
        await waitFor(async () => (await shownLetters(run)).length > 0, { what: 'a letter', timeout: 30_000 });
        const where = await run(() => location.href);
        const title = await run(() => document.title);
        await shot(driven, `program-hostile-${language}`);

        // The feed draws the letters near the view: each is checked and pressed as it comes, going up.
        const done = new Set();
        for (let moved = true; done.size < 4;) {
          for (const id of await shownLetters(run)) {
            if (done.has(id)) continue;
            done.add(id);
            const [sandbox, violations] = await driver.executeScript(`const f = document.querySelector('[data-message-id="${id}"] iframe.mail-frame');`
              + `return [f.getAttribute('sandbox'), (${letterViolations})(f.contentDocument)];`);
            assert.equal(sandbox, SANDBOX);
            assert.deepEqual(violations, []);
            const { count } = await run(letterLinkPoint, { id, k: -1 });
            for (let k = 0; k < count; k += 1) {
              const { x, y } = await steadyPoint(run, id, k);
              await driver.actions({ async: true }).move({ x, y, origin: 'viewport' }).click().perform();
              await driver.actions({ async: true }).move({ x, y, origin: 'viewport' }).press(Button.MIDDLE).release(Button.MIDDLE).perform();
              await run((id, k) => document.querySelector(`[data-message-id="${id}"] iframe.mail-frame`).contentDocument.querySelectorAll('a, area')[k].focus(), id, k);
              await driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
            }
          }
          if (done.size === 4) break;
          if (!moved) {
            // At the start of the feed: the letters left are still being drawn.
            await waitFor(async () => (await shownLetters(run)).some((id) => !done.has(id)), { what: `the letters after ${done.size}` });
          }
          moved = await scrollUp(run);
        }
        // The image map's good area opens as links do.
        const good = ['https://example.com/area', 'https://example.com/handlers', 'https://example.com/ping', 'mailto:team@example.com', 'http://example.com/colon', 'https://example.com/last'];
        // Every press of a good link reaches the opener; by then any payload would have run too.
        await waitFor(() => good.every((url) => recorded().filter((u) => u === url).length >= 3), { what: 'each good link opened three times' })
          .catch((error) => { error.message += `: ${JSON.stringify(recorded())}`; throw error; });
        const opened = recorded();
        assert.deepEqual(opened.filter((url) => !/^(?:https?|mailto):/i.test(url)), []);
        for (const url of good) {
          assert.equal(opened.filter((u) => u === url).length, 3, `${url} by click, middle click and Enter: ${JSON.stringify(opened)}`);
        }
        assert.equal(await run(() => location.href), where);
        assert.equal(await run(() => document.title), title);
        assert.equal((await driver.getAllWindowHandles()).length, 1);
        assert.deepEqual((await standin.log()).filter((entry) => entry.path.startsWith('/v1/canary')), []);

        // The newsletter: the page's own policy admits pictures from the API origin only.
        await go(run, `/projects/p1/conversations/${NEWSLETTER}`);
        await waitFor(async () => (await shownLetters(run)).length === 1, { what: 'the newsletter', timeout: 30_000 });
        await waitFor(() => run(() => [...document.querySelector('iframe.mail-frame').contentDocument.images].every((i) => i.complete)), { what: 'the pictures settle' });
        const pictures = await run(() => [...document.querySelector('iframe.mail-frame').contentDocument.images]
          .map((i) => ({ origin: new URL(i.src).origin, loaded: i.naturalWidth > 0 })));
        const api = new URL(await run(() => document.querySelector('iframe.mail-frame').contentDocument.images[0].src)).origin;
        // The API origin's pictures load; nothing loads from an origin the page's policy leaves out.
        assert.ok(pictures.some((p) => p.origin === api), JSON.stringify(pictures));
        for (const picture of pictures.filter((p) => p.origin !== 'null')) {
          assert.equal(picture.loaded, picture.origin === api, `${picture.origin}: ${JSON.stringify(pictures)}`);
        }
        assert.deepEqual((await standin.control('mail-images')).filter((path) => !path.startsWith('/canary')), []);
        await shot(driven, `program-newsletter-${language}`);

        // The letter grows when its details block opens and shrinks when it closes (no script runs in
        // the frame to say so): the page's own observer keeps the frame at the letter's height.
        const heights = () => run(() => {
          const frame = document.querySelector('iframe.mail-frame');
          return { frame: frame.getBoundingClientRect().height, letter: frame.contentDocument.body.scrollHeight };
        });
        const fitted = async () => {
          const { frame, letter } = await heights();
          return Math.abs(frame - letter) <= 1 ? frame : null;
        };
        await waitFor(fitted, { what: 'the frame at its letter\'s height' });
        const before = await fitted();
        await driver.findElement(By.css('.mail-toggle')).click();
        const toggle = async () => {
          let last = null;
          let point = null;
          await waitFor(async () => {
            point = await run(() => {
              const frame = document.querySelector('iframe.mail-frame');
              const summary = frame.contentDocument.querySelector('summary');
              summary.scrollIntoView({ block: 'center' });
              const outer = frame.getBoundingClientRect();
              const inner = summary.getBoundingClientRect();
              return { x: Math.round(outer.left + inner.left + 12), y: Math.round(outer.top + inner.top + inner.height / 2) };
            });
            const steady = last !== null && last.x === point.x && last.y === point.y && await run(({ x, y }) =>
              document.elementFromPoint(x, y) === document.querySelector('iframe.mail-frame'), point);
            last = point;
            return steady;
          }, { what: 'the details block to hold still', interval: 300 });
          await driver.actions({ async: true }).move({ x: point.x, y: point.y, origin: 'viewport' }).click().perform();
        };
        const open = () => run(() => document.querySelector('iframe.mail-frame').contentDocument.querySelector('details').open);
        const settled = (what, check) => waitFor(async () => check(await fitted()), { what })
          .catch(async (error) => { error.message += `: ${before} → ${JSON.stringify(await heights())}`; throw error; });
        await toggle();
        await waitFor(open, { what: 'the details block open' });
        await settled('the frame grown to the opened letter', (height) => height > before + 40);
        await toggle();
        await waitFor(async () => !(await open()), { what: 'the details block closed' });
        await settled('the frame back to the closed letter', (height) => height !== null && Math.abs(height - before) <= 1);
      } catch (error) {
        if (driven) await shot(driven, `program-failed-${language}`).catch(() => {});
        throw error;
      } finally {
        await driven?.stop();
        await session.stop();
      }
    }));
}
