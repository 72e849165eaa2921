#!/usr/bin/env node
// Letter benchmark in the real program: cleaning a 1 MB newsletter with `reclean` and showing it in
// a sandboxed frame (the program's own frame document around it: parsed and laid out, and again once
// its pictures have loaded), against a bare DOMParser parse of the same text, all in the program's
// engine. Prints where the time goes, for the letter given as the frame's whole document (as before)
// and for an empty frame that the letter is then moved into (as now), with and without the frame's
// style sheet. Prints figures; target: at most 3 times the bare parse. WebKit paints on the CPU here (under
// Xvfb it would otherwise draw through software GL at a frame every few seconds).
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

    // One round per script: a round of the slow path alone takes seconds.
    const figures = {};
    for (let round = 0; round < ROUNDS; round += 1) {
      const one = await run(async (text, rounds) => {
      const shown = document.querySelector('iframe.mail-frame');
      const source = shown.getAttribute('srcdoc');
      const mark = '<div id="velmor-letter">';
      const head = source.slice(0, source.indexOf(mark) + mark.length);
      const tail = source.slice(source.lastIndexOf('</div>'));
      const unstyled = head.replace(/<style>[^<]*<\/style>/, '');
      const width = shown.clientWidth;
      const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
      const frameOf = (srcdoc) => {
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', shown.getAttribute('sandbox'));
        frame.setAttribute('srcdoc', srcdoc);
        frame.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:400px;visibility:hidden`;
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        document.body.append(frame);
        return { frame, loaded };
      };
      const figures = {};
      const add = (name, value) => (figures[name] ??= []).push(value);
      for (let i = 0; i < rounds; i += 1) {
        let began = performance.now();
        new DOMParser().parseFromString(text, 'text/html');
        add('parse', performance.now() - began);

        began = performance.now();
        const body = window.__benchMail.reclean(text);
        const clean = performance.now() - began;
        add('clean', clean);

        began = performance.now();
        new DOMParser().parseFromString(head + body + tail, 'text/html');
        add('parseClean', performance.now() - began);

        // The whole document handed to the frame as its srcdoc.
        began = performance.now();
        const whole = frameOf(head + body + tail);
        for (;;) {
          const doc = whole.frame.contentDocument;
          if (doc?.getElementById('velmor-letter') && doc.readyState !== 'loading') break;
          await tick();
        }
        add('srcdocParsed', performance.now() - began);
        let step = performance.now();
        void whole.frame.contentDocument.documentElement.getBoundingClientRect().height;
        add('srcdocLayout', performance.now() - step);
        step = performance.now();
        void whole.frame.contentDocument.documentElement.scrollHeight;
        add('srcdocMeasure', performance.now() - step);
        add('srcdocShown', clean + performance.now() - began);
        await whole.loaded;
        add('srcdocLoaded', clean + performance.now() - began);
        whole.frame.remove();

        // As the program shows it: the frame's empty document first, then the letter parsed inert and
        // moved in at once.
        for (const [name, shell] of [['fill', head], ['fillUnstyled', unstyled]]) {
          began = performance.now();
          const empty = frameOf(shell + tail);
          await empty.loaded;
          const doc = empty.frame.contentDocument;
          add(`${name}Empty`, performance.now() - began);
          step = performance.now();
          const parsed = doc.adoptNode(new DOMParser().parseFromString(body, 'text/html').body);
          const content = doc.createDocumentFragment();
          while (parsed.firstChild) content.appendChild(parsed.firstChild);
          doc.getElementById('velmor-letter').appendChild(content);
          add(`${name}Parsed`, performance.now() - step);
          step = performance.now();
          void doc.documentElement.getBoundingClientRect().height;
          add(`${name}Layout`, performance.now() - step);
          step = performance.now();
          void doc.body.scrollHeight;
          add(`${name}Measure`, performance.now() - step);
          add(`${name}Shown`, clean + performance.now() - began);
          // No listener runs in the frame: the pictures are watched from here.
          while (![...doc.images].every((image) => image.complete)) await tick();
          add(`${name}Loaded`, clean + performance.now() - began);
          empty.frame.remove();
        }
      }
      return figures;
    }, html, 1);
      for (const [name, values] of Object.entries(one)) (figures[name] ??= []).push(...values);
    }

    const m = Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]));
    const pictures = (html.match(/<img/g) ?? []).length;
    const row = (label, ms) => console.log(`  ${label.padEnd(46)} ${ms.toFixed(1).padStart(8)} ms  ${(ms / m.parse).toFixed(2).padStart(6)}x`);
    console.log(`letter of ${(html.length / 1e6).toFixed(2)} MB, ${pictures} pictures, ${ROUNDS} rounds, medians (x = the bare parse); load ${loadavg()[0].toFixed(2)}:`);
    row('bare DOMParser parse of the letter', m.parse);
    row('reclean', m.clean);
    row('DOMParser parse of the cleaned frame document', m.parseClean);
    console.log('  before: the whole letter given as the frame\'s srcdoc');
    row('  parsed in the frame (to readyState)', m.srcdocParsed);
    row('  then style and layout', m.srcdocLayout);
    row('  then the height read', m.srcdocMeasure);
    row('  reclean + shown (target at most 3x)', m.srcdocShown);
    row('  reclean + loaded with its pictures', m.srcdocLoaded);
    for (const [name, label] of [['fill', 'now: an empty frame, the letter moved in at once'], ['fillUnstyled', 'the same without the frame\'s style sheet']]) {
      console.log(`  ${label}`);
      row('  the empty frame loaded', m[`${name}Empty`]);
      row('  the letter parsed inert and moved in', m[`${name}Parsed`]);
      row('  then style and layout', m[`${name}Layout`]);
      row('  then the height read', m[`${name}Measure`]);
      row('  reclean + shown (target at most 3x)', m[`${name}Shown`]);
      row('  reclean + loaded with its pictures', m[`${name}Loaded`]);
    }
  } finally {
    await driven?.stop();
    await session.stop();
  }
});
