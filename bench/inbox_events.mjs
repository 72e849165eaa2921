#!/usr/bin/env node
// Inbox event benchmark: the cost of one realtime event from its frame to the rows the screens
// read (parse, duplicate and gap test, the event table over the caches, the lists flattened and a
// conversation read again), with 10,000 conversations in three cached lists and an open feed of
// 5,000 messages. Prints the median and p99 per event, a burst of 100 events beside the 16.7 ms of
// one frame, and the ratio to the baseline: parsing and the duplicate and gap test of the same
// frames alone (the realtime client's own tracker). In Node, and with --program in the real program's
// engine (JavaScriptCore, through the WebDriver harness).
//
// usage: node bench/inbox_events.mjs [--program] [events]   (--program: after a development build,
//   in a network namespace)
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from '../tests/e2e/lib/session.mjs';
import { bundle } from '../tests/e2e/lib/page_bundle.mjs';
import { startDriven } from '../tests/e2e/lib/webdriver.mjs';

const args = process.argv.slice(2);
const program = args.includes('--program');
const EVENTS = Number(args.find((a) => !a.startsWith('--')) ?? 3_000);
const src = join(ROOT, 'web', 'src', 'inbox', 'data');
// The entry sits in the web project for a moment, so that its packages resolve.
const entry = join(ROOT, 'web', `.inbox-bench-${process.pid}.ts`);
writeFileSync(entry, `
import { QueryClient } from '@tanstack/react-query';
import { applyInboxEvent } from '${src}/events';
import { findInLists, flatten } from '${src}/conversations';
import { filterOf, inboxKeys } from '${src}/keys';
import { noteKnown } from '${src}/stores';
import { FeedTracker } from '${join(ROOT, 'web', 'src', 'core', 'realtime', 'tracker')}';
import { runEventBench } from '${join(ROOT, 'bench', 'inbox_events_run.js')}';
const deps = { QueryClient, applyInboxEvent, findInLists, flatten, filterOf, inboxKeys, noteKnown, FeedTracker };
export const run = (events) => runEventBench(deps, { events, now: () => performance.now() });
`);
let code;
try {
  code = await bundle(entry, 'inbox');
} finally {
  rmSync(entry, { force: true });
}

let engine;
let figures;
if (program) {
  const driven = await startDriven({ timeout: 120_000 });
  try {
    // The build's settings, as the page build defines them (the packages' production mode too).
    const settings = `var __VELMOR_API_ORIGIN__ = 'https://api.velmor.test', __VELMOR_PANEL_ORIGIN__ = 'https://app.velmor.test', process = { env: { NODE_ENV: 'production' } };`;
    await driven.driver.executeScript(`${settings}\n${code}`);
    engine = `the program's page (JavaScriptCore of WebKitGTK ${execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1']).toString().trim()})`;
    figures = await driven.run((events) => window.inbox.run(events), EVENTS);
  } finally {
    await driven.stop();
  }
} else {
  globalThis.window = globalThis;
  // The build's settings, as the page build defines them.
  globalThis.__VELMOR_API_ORIGIN__ = 'https://api.velmor.test';
  globalThis.__VELMOR_PANEL_ORIGIN__ = 'https://app.velmor.test';
  globalThis.location ??= new URL('https://api.velmor.test/');
  // The page's modules listen for window events the benchmark never sends.
  globalThis.addEventListener ??= () => {};
  globalThis.removeEventListener ??= () => {};
  globalThis.document ??= { visibilityState: 'visible', addEventListener() {}, removeEventListener() {}, documentElement: {} };
  // eslint-disable-next-line no-eval
  (0, eval)(code);
  engine = `Node ${process.version}`;
  figures = globalThis.inbox.run(EVENTS);
}

const ms = (value) => `${value.toFixed(3)} ms`;
console.log(`inbox events in ${engine}: 10,000 conversations in 3 lists, a 5,000-message feed, ${figures.events} events`);
const line = (f) => `median ${ms(f.median)}, p99 ${ms(f.p99)}, mean ${ms(f.mean)}`;
console.log(`per event, frame to rows: ${line(figures.full)}`);
console.log(`baseline (parse, the realtime client's tracker): ${line(figures.baseline)}`);
console.log(`ratio of means: ${(figures.full.mean / figures.baseline.mean).toFixed(0)}x`);
console.log(`burst of 100 events, lists read once after: ${ms(figures.burst)} (one frame is 16.7 ms)`);

