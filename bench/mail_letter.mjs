#!/usr/bin/env node
// Letter benchmark in the real program: cleaning a 1 MB newsletter with `reclean` and showing it in
// a sandboxed frame (the program's own frame document around it: parsed and laid out, and again once
// its pictures have loaded), against a bare DOMParser parse of the same text, all in the program's
// engine. Prints figures; target: at most 3 times the bare parse. WebKit paints on the CPU here (under
// Xvfb it would otherwise draw through software GL at a frame every few seconds).
//
// usage: node bench/mail_letter.mjs [rounds]   (after a development build, in a network namespace)
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { ROOT, Session, waitFor } from '../tests/e2e/lib/session.mjs';
import { signedIn } from '../tests/e2e/lib/inbox.mjs';
import { withDevOrigin } from '../tests/e2e/lib/standin.mjs';
import { newsletter } from '../standin/dist/src/inbox/letters.js';

// The page's own bundler, from the page's packages.
const { build } = createRequire(join(ROOT, 'web', 'package.json'))('rolldown');
const ROUNDS = Number(process.argv[2] ?? 7);
const NEWSLETTER = '0e0e0e0e-0000-4000-8000-00000000a001';
const SIZE = 1_000_000;

/** `reclean` alone, as a script that names it on the window. */
async function recleanScript() {
  const out = await build({
    input: join(ROOT, 'web', 'src', 'inbox', 'mail', 'reclean.ts'), write: false, logLevel: 'silent',
    output: { format: 'iife', name: '__benchMail' },
  });
  return out.output[0].code;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

await withDevOrigin(async (standin) => {
  const session = await Session.start();
  let driven;
  try {
    driven = await signedIn(session, 'en', { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
    const { run, driver } = driven;
    // The program's own frame document, taken from the newsletter it shows.
    await run((p) => window.__VELMOR_ROUTER__.navigateTo(p), `/projects/p1/conversations/${NEWSLETTER}`);
    await waitFor(() => run(() => !!document.querySelector('iframe.mail-frame')?.contentDocument?.getElementById('velmor-letter')),
      { what: 'the newsletter', timeout: 30_000 });
    const one = newsletter({ api: standin.origin, images: standin.origin });
    const html = one.repeat(Math.ceil(SIZE / one.length));
    await driver.executeScript(`${await recleanScript()}; window.__benchMail = __benchMail;`);

    const figures = await run(async (text, rounds) => {
      const shown = document.querySelector('iframe.mail-frame');
      const source = shown.getAttribute('srcdoc');
      const mark = '<div id="velmor-letter">';
      const head = source.slice(0, source.indexOf(mark) + mark.length);
      const tail = source.slice(source.lastIndexOf('</div>'));
      const parse = [];
      const clean = [];
      const cleanShown = [];
      const cleanLoaded = [];
      const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
      for (let i = 0; i < rounds; i += 1) {
        let began = performance.now();
        new DOMParser().parseFromString(text, 'text/html');
        parse.push(performance.now() - began);

        began = performance.now();
        const body = window.__benchMail.reclean(text);
        clean.push(performance.now() - began);
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', shown.getAttribute('sandbox'));
        frame.setAttribute('srcdoc', head + body + tail);
        frame.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:400px;visibility:hidden';
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        document.body.append(frame);
        // Shown: the letter's document parsed and laid out (pictures come in after).
        for (;;) {
          const doc = frame.contentDocument;
          if (doc?.getElementById('velmor-letter') && doc.readyState !== 'loading') {
            void doc.documentElement.getBoundingClientRect().height;
            break;
          }
          await tick();
        }
        cleanShown.push(performance.now() - began);
        await loaded;
        cleanLoaded.push(performance.now() - began);
        frame.remove();
      }
      return { parse, clean, cleanShown, cleanLoaded };
    }, html, ROUNDS);

    const parse = median(figures.parse);
    const clean = median(figures.clean);
    const shownMs = median(figures.cleanShown);
    const loadedMs = median(figures.cleanLoaded);
    const pictures = (html.match(/<img/g) ?? []).length;
    console.log(`letter of ${(html.length / 1e6).toFixed(2)} MB, ${ROUNDS} rounds, medians:`);
    console.log(`  bare DOMParser parse                 ${parse.toFixed(1)} ms`);
    console.log(`  reclean                              ${clean.toFixed(1)} ms (${(clean / parse).toFixed(2)}x the parse)`);
    console.log(`  reclean + frame shown (laid out)     ${shownMs.toFixed(1)} ms: ${(shownMs / parse).toFixed(2)}x the parse (target at most 3x)`);
    console.log(`  reclean + frame loaded (${pictures} pictures) ${loadedMs.toFixed(1)} ms: ${(loadedMs / parse).toFixed(2)}x the parse`);
  } finally {
    await driven?.stop();
    await session.stop();
  }
});
