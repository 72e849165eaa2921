#!/usr/bin/env node
// Conversation list benchmark: the inbox's "All" list with 10,000 conversations. Frame intervals
// (requestAnimationFrame) while every page loads, over a scripted pass from top to bottom, and over
// the same pass with 5 new messages a second arriving; the baseline is the kit's List of 10,000
// one-line rows (the gallery the development build carries) scrolled the same way in the same
// engine. Prints figures; targets: no frame over 1.5 intervals, p95 within 1.1 times the baseline.
//
// usage: node bench/inbox_list.mjs [--chromium] [px per frame] [frames per pass]
//   (after a development build, in a network namespace; --chromium runs the page in Chromium on a
//   private stand-in instead of the real program)
import { waitFor } from '../tests/e2e/lib/session.mjs';
import { benchPage } from '../tests/e2e/lib/inbox.mjs';

const args = process.argv.slice(2);
const chromium = args.includes('--chromium');
const [STEP = 600, FRAMES = 900] = args.filter((a) => !a.startsWith('--')).map(Number);
const TOTAL = 10_000;
const GALLERY = `/src/kit/gallery/gallery.html?lang=en&section=chat&chat=off&rows=${TOTAL}`;

// In the page: frame intervals while `mode` moves the list each frame.
//   "load": keeps the list at its end until it holds `total` items (every page loaded) or `limit` ms passed;
//   "pass": from the top down by `step` px a frame, until the end or `frames` frames.
async function framesWhile({ selector, mode, step, frames, total, fresh = true, limit = 20_000 }) {
  // Found again each frame: the list is replaced when its first page arrives.
  const list = () => document.querySelector(selector);
  const size = () => Number(list()?.querySelector('.kit-list-item')?.getAttribute('aria-setsize') ?? 0);
  if (mode === 'pass' && fresh) {
    list().scrollTop = 0;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }
  // The first entry runs from the call to the first frame, no frame interval: dropped at the end,
  // so a pass of `frames` frames stops at `frames` + 1 entries.
  const intervals = [];
  const began = performance.now();
  let last = began;
  await new Promise((resolve) => {
    const step_ = (now) => {
      intervals.push(now - last);
      last = now;
      const el = list();
      const end = el.scrollHeight - el.clientHeight;
      if (mode === 'load') {
        // Between the end and a screen above it, so that every frame moves it and reaches the end anew.
        el.scrollTop = intervals.length % 2 ? end : end - el.clientHeight;
        if (size() >= total || now - began > limit) return resolve();
      } else {
        if (el.scrollTop >= end - 1 || intervals.length > frames || now - began > limit) return resolve();
        el.scrollTop = Math.min(end, el.scrollTop + step);
      }
      requestAnimationFrame(step_);
    };
    requestAnimationFrame(step_);
  });
  const el = list();
  return { intervals: intervals.slice(1), items: size(), ms: performance.now() - began, at: el.scrollTop, end: el.scrollTop >= el.scrollHeight - el.clientHeight - 1 };
}

function figures(intervals) {
  const sorted = [...intervals].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  const median = at(0.5);
  return { frames: sorted.length, p50: median, p95: at(0.95), p99: at(0.99), over: intervals.filter((v) => v > 1.5 * median).length };
}

const fmt = (label, f) => console.log(`  ${label}: ${f.frames} frames, p50 ${f.p50.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, p99 ${f.p99.toFixed(1)} ms, over 1.5 intervals ${f.over}`);

/** New messages in random conversations, `perSecond`, until stopped. */
function arriving(standin, ids, perSecond) {
  let n = 0;
  const timer = setInterval(() => {
    const id = ids[(n * 7919) % ids.length];
    n += 1;
    void standin.control('realtime', { project_id: 'p1', action: 'message_created', conversation_id: id, text: `Bench ${n}` }).catch(() => {});
  }, 1000 / perSecond);
  return () => clearInterval(timer);
}

/** A pass top to bottom, in slices, so that no script outlives the driver's time limit. */
async function passIn(page, selector) {
  const pass = { intervals: [], at: 0 };
  for (let fresh = true; pass.intervals.length < FRAMES; fresh = false) {
    const slice = await page.run(framesWhile, { selector, mode: 'pass', step: STEP, frames: FRAMES - pass.intervals.length, fresh });
    pass.intervals.push(...slice.intervals);
    pass.at = slice.at;
    if (slice.end) break;
  }
  return pass;
}

/** Runs the measurements through `page`: {run(fn, arg), open(path), gallery()}. */
async function measure(page, standin) {
  const { conversations } = await standin.control('inbox/bulk', { project_id: 'p1', total: TOTAL });
  console.log(`${chromium ? 'Chromium' : 'the program (WebKitGTK)'}: ${conversations} conversations in "All", ${STEP} px a frame`);
  // The start page may still be moving on from "/" after sign-in: opened before it does, "All" would
  // be replaced by the start page's "Mine".
  await waitFor(() => page.run(() => location.pathname !== '/'), { what: 'the start page' });
  await page.open('/projects/p1/conversations?tab=all');
  await waitFor(() => page.run(() => location.search.includes('tab=all')
    && document.querySelector('[role="tab"][aria-selected="true"]')?.textContent?.startsWith('All')
    && document.querySelectorAll('a.inbox-row-link').length > 5), { what: 'the list', timeout: 60_000 });
  const selector = '.inbox-screen .kit-list';
  // In slices, so that no script outlives the driver's time limit.
  const load = { intervals: [], items: 0, ms: 0 };
  while (load.items < conversations && load.ms < 600_000) {
    const slice = await page.run(framesWhile, { selector, mode: 'load', total: conversations });
    load.intervals.push(...slice.intervals);
    load.items = slice.items;
    load.ms += slice.ms;
  }
  fmt(`while all pages load (${load.items} rows, ${(load.ms / 1000).toFixed(1)} s)`, figures(load.intervals));
  const ids = (await page.run(() => [...document.querySelectorAll('a.inbox-row-link')]
    .map((a) => decodeURIComponent(a.getAttribute('href').split('?')[0].split('/').pop()))));
  const pass = await passIn(page, selector);
  fmt(`pass top to bottom (to ${pass.at.toFixed(0)} px)`, figures(pass.intervals));
  const stop = arriving(standin, ids, 5);
  let live;
  try {
    live = await passIn(page, selector);
  } finally {
    stop();
  }
  fmt(`pass with 5 events a second (to ${live.at.toFixed(0)} px)`, figures(live.intervals));
  await page.gallery();
  await waitFor(() => page.run(() => document.querySelectorAll('.gallery-chat .kit-list-item').length > 5), { what: 'the gallery list' });
  const baseline = await passIn(page, '.gallery-chat .kit-list');
  fmt(`baseline: kit List, ${TOTAL} one-line rows (to ${baseline.at.toFixed(0)} px)`, figures(baseline.intervals));
  const base = figures(baseline.intervals).p95;
  for (const [label, f] of [['pass', figures(pass.intervals)], ['pass with events', figures(live.intervals)]]) {
    console.log(`  ${label}: p95 ${(f.p95 / base).toFixed(2)}x the baseline (target within 1.1x), frames over 1.5 intervals ${f.over} (target 0)`);
  }
}

await benchPage(chromium, ({ run, load, standin }) => measure({
  run,
  open: (path) => run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path),
  gallery: () => load(GALLERY),
}, standin));
