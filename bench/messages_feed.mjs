#!/usr/bin/env node
// The message feed with its real rows in the program, on the sample's 5,000-message conversation
// with every page cached: opening it to the first painted frame (as a ratio to a 60-message one),
// frame times scrolling from the newest message to the oldest, an arrival to its painted row, and
// the web process's memory growth. Prints figures; proposed budget: 200 ms and 1.5× to open,
// p95 16.7 ms and no frame over 50 ms scrolling, one frame for an arrival, 50 MB of growth.
//
// usage: node bench/messages_feed.mjs [--chromium | --js-heap] [opening rounds] [seconds of scrolling at most]
//   (after a development build, in a network namespace; --chromium runs the page in Chromium on a
//   private stand-in instead of the real program, and memory is then the page's JavaScript heap;
//   --js-heap also prints the program's JavaScript heap as JavaScriptCore's log gives it after each
//   collection, with every collection a full one, so that each figure is what the page holds: the
//   web process's growth is mostly garbage the generational collector has not reached yet)
import { readFileSync, readdirSync } from 'node:fs';
import { waitFor } from '../tests/e2e/lib/session.mjs';
import { benchPage, paintFloor } from '../tests/e2e/lib/inbox.mjs';

const args = process.argv.slice(2);
const chromium = args.includes('--chromium');
const jsHeap = !chromium && args.includes('--js-heap');
if (jsHeap) Object.assign(process.env, { JSC_logGC: 'true', JSC_useGenerationalGC: 'false' });
const [ROUNDS = 5, SCROLL_S = 120] = args.filter((a) => !a.startsWith('--')).map(Number);

/** Resident memory (bytes) of the WebKit web processes started under this session's processes. */
function webProcessMemory(session) {
  const parent = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      // The parent's pid is the fourth field, after the command's name in parentheses.
      parent.set(Number(pid), Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]));
    } catch {
      // a process that ended meanwhile
    }
  }
  const roots = new Set(session.children.map((child) => child.pid));
  const ours = (pid) => {
    for (let at = pid; at > 1; at = parent.get(at) ?? 0) if (roots.has(at)) return true;
    return false;
  };
  let total = 0;
  for (const pid of parent.keys()) {
    try {
      if (!ours(pid) || !readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      total += Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    } catch {
      // a process that ended meanwhile
    }
  }
  return total;
}

/** The heap after the last collection JavaScriptCore has logged in the session's output, in bytes. */
function loggedHeap(session) {
  const sizes = [...session.children.map((child) => child.output).join('\n').matchAll(/=> (\d+)kb, p=/g)];
  return sizes.length ? Number(sizes[sizes.length - 1][1]) * 1024 : NaN;
}

/** The Chromium page's JavaScript heap and DOM nodes after a full collection. */
async function pageMemory(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const value = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { bytes: value('JSHeapUsedSize'), nodes: value('Nodes') };
}

/** Goes to a conversation through the page's router; answers the ms to the first frame painted with its newest rows. */
function openTime(run, id) {
  return run(async (cid) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    await frame();
    const began = performance.now();
    window.__VELMOR_ROUTER__.navigateTo(`/projects/p1/conversations/${cid}`);
    for (;;) {
      await frame();
      const list = document.querySelector('.feed .kit-list');
      if (location.pathname.endsWith(cid) && list && document.querySelector('.feed [data-message-id]')
        && list.scrollHeight - list.clientHeight - list.scrollTop < 2) break;
    }
    // The frame that paints what the last callback saw.
    await frame();
    return performance.now() - began;
  }, id);
}

/** Pages the open feed back to its first message (every page then stays in the cache), a few seconds per script. */
async function loadAll(run) {
  const step = () => run(async () => {
    const list = document.querySelector('.feed .kit-list');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const until = performance.now() + 10_000;
    while (!document.querySelector('.feed-top.feed-start') && performance.now() < until) {
      list.scrollTop = 0;
      await frame();
    }
    return !!document.querySelector('.feed-top.feed-start');
  });
  while (!(await step()));
}

/**
 * Scrolls the open feed from its end towards its start, 240 px a frame, for at most `seconds`
 * (a few seconds per script); answers the frame intervals, the share of the feed covered and the
 * main thread's busy time (gaps over 1 ms in a chain of posted messages, which run whenever the
 * thread is free: the page's script, style, layout and painting, not the compositor's; on a loaded
 * machine also the time the system ran other processes instead).
 */
async function scrollIntervals(run, seconds) {
  await run(async () => {
    const list = document.querySelector('.feed .kit-list');
    list.scrollTop = list.scrollHeight;
    for (let i = 0; i < 10; i += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
  });
  const intervals = [];
  let busy = 0;
  const began = Date.now();
  for (;;) {
    const part = await run(async () => {
      const list = document.querySelector('.feed .kit-list');
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const out = [];
      const stopProbe = busyProbe();
      let last = await frame();
      const until = last + 10_000;
      while (list.scrollTop > 0 && last < until) {
        list.scrollTop = Math.max(0, list.scrollTop - 240);
        const now = await frame();
        out.push(now - last);
        last = now;
      }
      return { out, top: list.scrollTop, height: list.scrollHeight, busy: stopProbe() };

      function busyProbe() {
        const channel = new MessageChannel();
        let at = performance.now();
        let sum = 0;
        let going = true;
        channel.port1.onmessage = () => {
          const now = performance.now();
          if (now - at > 1) sum += now - at;
          at = now;
          if (going) channel.port2.postMessage(0);
        };
        channel.port2.postMessage(0);
        return () => {
          going = false;
          channel.port1.close();
          return sum;
        };
      }
    });
    intervals.push(...part.out);
    busy += part.busy;
    if (part.top === 0 || Date.now() - began > seconds * 1000) return { intervals, busy, covered: 1 - part.top / part.height };
  }
}


/** Pushes a message through the stand-in and answers the ms and animation frames until its row is painted. */
async function arrival(run, standin, cid, text) {
  await run((t) => {
    // A row present when a frame's callbacks run is painted in that frame.
    window.__arrival = { frames: [], painted: null };
    const tick = (now) => {
      window.__arrival.frames.push(performance.timeOrigin + now);
      if ([...document.querySelectorAll('.feed .msg')].some((el) => el.textContent.includes(t))) window.__arrival.painted = performance.timeOrigin + now;
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, text);
  const sent = performance.timeOrigin + performance.now();
  await standin.control('realtime', { project_id: 'p1', action: 'message_created', conversation_id: cid, text });
  const { frames, painted } = await waitFor(() => run(() => (window.__arrival.painted === null ? null : window.__arrival)),
    { what: 'the arrived row', timeout: 30_000 }).catch(async (error) => {
    error.message += ` ${JSON.stringify(await run(() => {
      const list = document.querySelector('.feed .kit-list');
      const rows = [...document.querySelectorAll('.feed [data-message-id]')];
      return { fromEnd: list.scrollHeight - list.clientHeight - list.scrollTop, rows: rows.length, last: rows.at(-1)?.textContent.slice(0, 80), path: location.pathname };
    }))}`;
    throw error;
  });
  return { ms: painted - sent, frames: frames.filter((at) => at > sent && at <= painted).length };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const idsOf = (run) => run(() => [...document.querySelectorAll('a.inbox-row-link')]
  .map((a) => decodeURIComponent(a.getAttribute('href').split('?')[0].split('/').pop())));

await benchPage(chromium, async ({ run, standin, session, tab }) => {
  let memory;
  let busy = async () => null;
  if (tab) {
    const cdp = await tab.context().newCDPSession(tab);
    await cdp.send('Performance.enable');
    memory = () => pageMemory(cdp);
    busy = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  } else memory = async () => ({ bytes: webProcessMemory(session), heap: jsHeap ? loggedHeap(session) : undefined });
  const { longest } = await standin.control('inbox/bulk', { project_id: 'p1', total: 0 });
  await run((p) => window.__VELMOR_ROUTER__.navigateTo(p), '/projects/p1/conversations?tab=all');
  await waitFor(() => run(() => document.querySelectorAll('a.inbox-row-link').length > 10), { what: 'the list', timeout: 60_000 });
  const ids = await idsOf(run);
  const short = ids.find((id) => id !== longest);
  const other = ids.find((id) => id !== longest && id !== short);
  for (let i = 0; i < 59; i += 1) await standin.control('realtime', { project_id: 'p1', action: 'message_created', conversation_id: short, text: `Baseline ${i}` });
  // The view's code loaded and the memory's starting point taken on another conversation.
  await openTime(run, other);
  const memoryBefore = await memory();

  await openTime(run, longest);
  const began = Date.now();
  await loadAll(run);
  const rows = await run(() => document.querySelectorAll('.feed [data-message-id]').length);
  const phases = [['every page loaded', await memory()]];
  console.log(`${chromium ? 'Chromium' : 'the program (WebKitGTK)'}, 5,000-message conversation: every page loaded in ${((Date.now() - began) / 1000).toFixed(1)} s (${rows} rows drawn at its start)`);
  await openTime(run, short);

  const opening = { long: [], short: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const [key, id] of [['long', longest], ['short', short]]) {
      await openTime(run, other);
      opening[key].push(await openTime(run, id));
    }
  }
  phases.push(['openings', await memory()]);
  const [long, base] = [median(opening.long), median(opening.short)];
  console.log(`opening from the cache to the first painted frame: ${long.toFixed(0)} ms for 5,000 messages, ${base.toFixed(0)} ms for 60, ratio ${(long / base).toFixed(2)} (median of ${ROUNDS}; budget 200 ms and 1.5×)`);

  await openTime(run, longest);
  const busyBefore = await busy();
  const { intervals, covered, busy: mainBusy } = await scrollIntervals(run, SCROLL_S);
  const busyAfter = await busy();
  phases.push(['scrolling', await memory()]);
  const floor = await paintFloor(run);
  console.log(`scrolling newest → oldest (${(covered * 100).toFixed(0)} % of the feed in at most ${SCROLL_S} s): ${intervals.length} frames, p50 ${quantile(intervals, 0.5).toFixed(1)} ms, p95 ${quantile(intervals, 0.95).toFixed(1)} ms, `
    + `max ${Math.max(...intervals).toFixed(1)} ms, ${intervals.filter((v) => v > 50).length} frames over 50 ms (budget p95 16.7 ms, none over 50 ms)`);
  console.log(`  the engine's paint floor in this window (a 20 px square repainted each frame, nothing else): p50 ${quantile(floor, 0.5).toFixed(1)} ms, p95 ${quantile(floor, 0.95).toFixed(1)} ms; `
    + `the page's main thread busy ${(mainBusy / intervals.length).toFixed(1)} ms per scrolling frame (with any time the system ran other processes)`);
  // Frame intervals follow the machine's load; the page's own work per frame much less so.
  if (busyBefore) {
    const per = (name) => (((busyAfter[name] - busyBefore[name]) * 1000) / intervals.length).toFixed(1);
    console.log(`  the page's main thread per frame: ${per('TaskDuration')} ms busy, of it ${per('ScriptDuration')} ms script, ${per('LayoutDuration')} ms layout, ${per('RecalcStyleDuration')} ms style`);
  }

  // Opened again, the feed is at its end, where arrivals show.
  await openTime(run, other);
  await openTime(run, longest);
  const arrivals = [];
  for (let i = 0; i < 10; i += 1) arrivals.push(await arrival(run, standin, longest, `Arrival ${i} ${Date.now()}`));
  console.log(`arrival to painted row: median ${median(arrivals.map((a) => a.ms)).toFixed(0)} ms from the stand-in's push, `
    + `median ${median(arrivals.map((a) => a.frames))} frames, most ${Math.max(...arrivals.map((a) => a.frames))} (budget one frame)`);

  const memoryAfter = await memory();
  phases.push(['arrivals', memoryAfter]);
  const mb = (bytes) => (bytes / 2 ** 20).toFixed(0);
  console.log(`${chromium ? 'JavaScript heap' : 'web process memory'}: ${mb(memoryBefore.bytes)} MB before, ${mb(memoryAfter.bytes)} MB after, `
    + `growth ${((memoryAfter.bytes - memoryBefore.bytes) / 2 ** 20).toFixed(1)} MB (budget 50 MB)`
    + (chromium ? `; DOM nodes ${memoryBefore.nodes} before, ${memoryAfter.nodes} after` : ''));
  const steps = (key) => phases.map(([name, m], i) => `${name} ${((m[key] - (i ? phases[i - 1][1] : memoryBefore)[key]) / 2 ** 20).toFixed(1)} MB`).join(', ');
  console.log(`  growth by step: ${steps('bytes')}`);
  if (jsHeap) {
    console.log(`the page's JavaScript heap after the last collection (every collection full): ${mb(memoryBefore.heap)} MB before, ${mb(memoryAfter.heap)} MB after, `
      + `growth ${((memoryAfter.heap - memoryBefore.heap) / 2 ** 20).toFixed(1)} MB; the frame figures above ran under that collector, not the engine's own`);
    console.log(`  growth by step: ${steps('heap')}`);
  }
});
