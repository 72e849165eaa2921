#!/usr/bin/env node
// Conversation feed benchmark in the real program: from pressing a conversation's row to its newest
// messages painted, cold and from the cache, and the frame intervals while scrolling its whole feed
// (older pages loading on the way). The 5,000-message sample conversation against a baseline of 60
// messages. Prints figures; targets: 200 ms to paint, frame intervals within 1.5 times the baseline.
//
// usage: node bench/inbox_feed.mjs [--chromium] [seconds of scrolling]
//   (after a development build, in a network namespace; --chromium runs the page in Chromium on a
//   private stand-in instead of the real program)
import { waitFor } from '../tests/e2e/lib/session.mjs';
import { benchPage, paintFloor } from '../tests/e2e/lib/inbox.mjs';

const args = process.argv.slice(2);
const chromium = args.includes('--chromium');
const SCROLL_S = Number(args.find((a) => !a.startsWith('--')) ?? 20);

/**
 * Presses the row of `id` and answers the ms until the feed shows its end, two frames later, and
 * where it went by the page's own marks: the view mounted, its first page answered, its rows drawn.
 */
function openTime(run, id) {
  return run(async (cid) => {
    const link = [...document.querySelectorAll('a.inbox-row-link')].find((a) => a.getAttribute('href').includes(cid));
    const began = performance.now();
    performance.clearMarks();
    link.click();
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (;;) {
      await frame();
      const list = document.querySelector('.feed .kit-list');
      if (list && document.querySelector('[data-message-id]') && list.scrollHeight - list.clientHeight - list.scrollTop < 2) break;
    }
    await frame();
    await frame();
    const at = (name) => performance.getEntriesByName(name, 'mark')[0]?.startTime - began;
    return { ms: performance.now() - began, view: at('inbox:view'), page: at('inbox:page'), rows: at('inbox:rows') };
  }, id);
}

// A mark that was not made reads NaN, which WebDriver hands over as null.
const moments = (o) => `view ${o.view?.toFixed(0)}, first page answered ${o.page == null || Number.isNaN(o.page) ? 'cached' : o.page.toFixed(0)}, rows drawn ${o.rows?.toFixed(0)}, painted ${o.ms.toFixed(0)} ms`;

/** Scrolls the open feed upwards for `seconds`; answers the frame intervals. */
function scrollIntervals(run, seconds) {
  return run(async (limit) => {
    const list = document.querySelector('.feed .kit-list');
    const intervals = [];
    let last = performance.now();
    const end = last + limit * 1000;
    await new Promise((resolve) => {
      const step = (now) => {
        intervals.push(now - last);
        last = now;
        list.scrollTop = Math.max(0, list.scrollTop - 240);
        if (now < end && (list.scrollTop > 0 || document.querySelector('.feed-top button, .feed-top[role="status"]'))) requestAnimationFrame(step);
        else resolve();
      };
      requestAnimationFrame(step);
    });
    return { intervals, rows: document.querySelectorAll('[data-message-id]').length };
  }, seconds);
}

function figures(intervals) {
  const sorted = [...intervals].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const median = at(0.5);
  return { frames: sorted.length, p50: at(0.5), p95: at(0.95), p99: at(0.99), over: intervals.filter((v) => v > 1.5 * median).length };
}

const fmt = (label, f) => console.log(`${label}: ${f.frames} frames, p50 ${f.p50.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, p99 ${f.p99.toFixed(1)} ms, over 1.5 intervals ${f.over}`);

const idsOf = (run) => run(() => [...document.querySelectorAll('a.inbox-row-link')]
  .map((a) => decodeURIComponent(a.getAttribute('href').split('?')[0].split('/').pop())));

/** Runs the measurements through `run(fn, arg)` on a signed-in page showing the inbox. */
async function measure(run, standin) {
  // The sample's longest feed (5,000 messages) and a short one filled to 60 for the baseline, both
  // brought to the top of the list by a new message.
  const { longest } = await standin.control('inbox/bulk', { project_id: 'p1', total: 0 });
  await run((p) => window.__VELMOR_ROUTER__.navigateTo(p), '/projects/p1/conversations?tab=all');
  await waitFor(() => run(() => document.querySelectorAll('a.inbox-row-link').length > 10), { what: 'the list' });
  const short = (await idsOf(run)).find((id) => id !== longest);
  for (let i = 0; i < 59; i += 1) await standin.control('realtime', { project_id: 'p1', action: 'message_created', conversation_id: short, text: `Baseline ${i}` });
  // Pushed again while the page's realtime connection may still be on its way.
  await waitFor(async () => {
    if ((await idsOf(run)).slice(0, 2).includes(longest)) return true;
    await standin.control('realtime', { project_id: 'p1', action: 'message_created', conversation_id: longest, text: 'Bench' });
    return false;
  }, { what: 'the long conversation on top', interval: 3_000, timeout: 60_000 }).catch(async (error) => {
    error.message += ` (the list begins ${(await idsOf(run)).slice(0, 3).join(', ')}; ${longest} pushed)`;
    throw error;
  });
  // Another conversation first, so that the view's code is loaded and "cold" means an empty cache.
  const other = (await idsOf(run)).find((id) => id !== longest && id !== short);
  await openTime(run, other);
  console.log(`${chromium ? 'Chromium' : 'the program (WebKitGTK)'}:`);
  const opened = {};
  const scrolled = {};
  for (const [label, id] of [['5,000 messages', longest], ['60 messages (baseline)', short]]) {
    const cold = await openTime(run, id);
    await openTime(run, other);
    const cached = await openTime(run, id);
    console.log(`  ${label}: to the newest painted ${cold.ms.toFixed(0)} ms cold, ${cached.ms.toFixed(0)} ms from the cache (target 200 ms)`);
    console.log(`    cold: ${moments(cold)}`);
    console.log(`    cached: ${moments(cached)}`);
    opened[label] = { cold, cached };
    const { intervals, rows } = await scrollIntervals(run, SCROLL_S);
    scrolled[label] = figures(intervals);
    fmt(`  ${label}, scrolling the feed (${rows} rows drawn at the end)`, scrolled[label]);
  }
  const floor = figures(await paintFloor(run));
  // An opening waits for the frame that shows the feed's end and two more: each a painted frame.
  console.log(`  the engine's paint floor in this window (a 20 px square repainted each frame, nothing else): p50 ${floor.p50.toFixed(1)} ms, p95 ${floor.p95.toFixed(1)} ms`);
  const [long, base] = ['5,000 messages', '60 messages (baseline)'];
  console.log(`  against the targets: cold ${opened[long].cold.ms.toFixed(0)} ms and cached ${opened[long].cached.ms.toFixed(0)} ms (200 ms); `
    + `scrolling p95 ${(scrolled[long].p95 / scrolled[base].p95).toFixed(2)}x the baseline's (1.5x)`);
}

await benchPage(chromium, ({ run, standin }) => measure(run, standin));
