#!/usr/bin/env node
// Letter benchmark in the real program: cleaning a 1 MB newsletter with `reclean` and showing it in
// the program's sandboxed frame, against a bare DOMParser parse of the same text, all in the
// program's engine. "Shown" is what the page waits for before it has the letter's height: the empty
// frame (the letter's policies first) loaded, the letter put in, style and layout, the height read,
// and the frame set to that height. The letter is put in by the page's own code (`fillLetter`:
// parsed inert, adopted and moved in whole), beside the one other way that skips the adoption
// (parsed in place with innerHTML), to show what that would save. The two alternate within each
// round, so load on the machine falls on both alike. Prints figures; target: at most 3 times the bare
// parse. WebKit paints on the CPU here (under Xvfb it would otherwise draw through software GL at a
// frame every few seconds).
//
// usage: node bench/mail_letter.mjs [rounds]   (after a development build, in a network namespace)
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { ROOT, Session, waitFor } from '../tests/e2e/lib/session.mjs';
import { signedIn } from '../tests/e2e/lib/inbox.mjs';
import { withDevOrigin } from '../tests/e2e/lib/standin.mjs';
import { newsletter } from '../standin/dist/src/inbox/letters.js';

// The page's own bundler, from the page's packages.
const { build } = createRequire(join(ROOT, 'web', 'package.json'))('rolldown');
const ROUNDS = Number(process.argv[2] ?? 7);
const NEWSLETTER = '0e0e0e0e-0000-4000-8000-00000000a001';
const SIZE = 1_000_000;

/** `reclean` and `fillLetter`, as a script that names them on the window. */
async function pageScript() {
  const mail = join(ROOT, 'web', 'src', 'inbox', 'mail');
  const entry = `export { reclean } from ${JSON.stringify(join(mail, 'reclean.ts'))};`
    + `export { fillLetter } from ${JSON.stringify(join(mail, 'fill.ts'))};`;
  const out = await build({
    input: 'bench-entry', write: false, logLevel: 'silent',
    plugins: [{ name: 'entry', resolveId: (id) => (id === 'bench-entry' ? id : null), load: (id) => (id === 'bench-entry' ? entry : null) }],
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
    await driver.executeScript(`${await pageScript()}; window.__benchMail = __benchMail;`);

    // One round per script: a round takes seconds.
    const figures = {};
    for (let round = 0; round < ROUNDS; round += 1) {
      const one = await run(async (text, order) => {
        const shown = document.querySelector('iframe.mail-frame');
        const srcdoc = shown.getAttribute('srcdoc');
        const width = shown.clientWidth;
        const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
        const figures = {};
        const add = (name, value) => (figures[name] ??= []).push(value);
        const ways = {
          page: (doc, body) => window.__benchMail.fillLetter(doc, body),
          inPlace(doc, body) {
            doc.getElementById('velmor-letter').innerHTML = body;
          },
        };

        let began = performance.now();
        new DOMParser().parseFromString(text, 'text/html');
        add('parse', performance.now() - began);

        began = performance.now();
        const body = window.__benchMail.reclean(text);
        const clean = performance.now() - began;
        add('clean', clean);

        for (const way of order) {
          began = performance.now();
          const frame = document.createElement('iframe');
          frame.setAttribute('sandbox', shown.getAttribute('sandbox'));
          frame.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:160px;visibility:hidden`;
          const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
          frame.srcdoc = srcdoc;
          document.body.append(frame);
          await loaded;
          const doc = frame.contentDocument;
          add(`${way}Empty`, performance.now() - began);
          let step = performance.now();
          ways[way](doc, body);
          add(`${way}Put`, performance.now() - step);
          step = performance.now();
          void doc.documentElement.getBoundingClientRect().height;
          add(`${way}Layout`, performance.now() - step);
          step = performance.now();
          const height = doc.body.scrollHeight;
          add(`${way}Measure`, performance.now() - step);
          step = performance.now();
          frame.style.height = `${height}px`;
          void doc.documentElement.getBoundingClientRect().height;
          add(`${way}Resize`, performance.now() - step);
          add(`${way}Shown`, clean + performance.now() - began);
          // No listener runs in the frame: the pictures are watched from here.
          while (![...doc.images].every((image) => image.complete)) await tick();
          add(`${way}Loaded`, clean + performance.now() - began);
          frame.remove();
        }
        return figures;
      }, html, round % 2 ? ['inPlace', 'page'] : ['page', 'inPlace']);
      for (const [name, values] of Object.entries(one)) (figures[name] ??= []).push(...values);
    }

    const m = Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
    const spread = (name) => `${Math.min(...figures[name]).toFixed(0)}–${Math.max(...figures[name]).toFixed(0)} ms`;
    const pictures = (html.match(/<img/g) ?? []).length;
    const row = (label, ms) => console.log(`  ${label.padEnd(46)} ${ms.toFixed(1).padStart(8)} ms  ${(ms / m.parse).toFixed(2).padStart(6)}x`);
    console.log(`letter of ${(html.length / 1e6).toFixed(2)} MB, ${pictures} pictures, ${ROUNDS} rounds, medians (x = the bare parse); load ${loadavg()[0].toFixed(2)}:`);
    row('bare DOMParser parse of the letter', m.parse);
    row('reclean', m.clean);
    for (const [way, label] of [['page', 'the page\'s way: parsed inert, adopted and moved in'], ['inPlace', 'for comparison: parsed in place']]) {
      console.log(`  ${label}`);
      row('  the empty frame loaded', m[`${way}Empty`]);
      row('  the letter put in', m[`${way}Put`]);
      row('  then style and layout', m[`${way}Layout`]);
      row('  then the height read', m[`${way}Measure`]);
      row('  then the frame at that height', m[`${way}Resize`]);
      row('  reclean + shown (target at most 3x)', m[`${way}Shown`]);
      console.log(`      (rounds from ${spread(`${way}Shown`)})`);
      row('  reclean + loaded with its pictures', m[`${way}Loaded`]);
    }
  } finally {
    await driven?.stop();
    await session.stop();
  }
});
