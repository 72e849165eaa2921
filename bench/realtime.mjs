#!/usr/bin/env node
// Realtime benchmark: a flood of events from the stand-in's gateway through the whole road inside
// the real program (the WebSocket bridge, the page's client, de-duplication, a "*" listener) beside
// the same flood into a bare WebSocket that parses each frame in a minimal WebKitGTK window.
// Prints events per second for both and their ratio (target at least 0.5); then the page client's
// state and the program's resident memory after 100,000 and after 1,000,000 events.
//
// usage: node bench/realtime.mjs [events] [conversations]   (after a development build)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { callApi, demoToken } from '../tests/e2e/lib/inbox.mjs';
import { loadBundle } from '../tests/e2e/lib/page_bundle.mjs';
import { PROGRAM, ROOT, Session, waitFor } from '../tests/e2e/lib/session.mjs';
import { DEV_ORIGIN, withDevOrigin } from '../tests/e2e/lib/standin.mjs';
import { startDriven } from '../tests/e2e/lib/webdriver.mjs';

const EVENTS = Number(process.argv[2] ?? 200_000);
const CONVERSATIONS = Number(process.argv[3] ?? 1_000);
const MINIMAL = join(ROOT, 'build', 'bench', 'minimal_window');
const MiB = 1 << 20;

function buildMinimal() {
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1']).toString().trim().split(/\s+/);
  execFileSync('mkdir', ['-p', join(ROOT, 'build', 'bench')]);
  execFileSync('cc', ['-O2', '-o', MINIMAL, join(ROOT, 'bench', 'minimal_window.c'), ...flags]);
}

// A gateway ticket of the demo member for p1, asked as the program asks it.
async function ticket(standin) {
  const answer = await callApi(standin.httpOrigin, 'POST', '/v1/realtime/tickets', {}, await demoToken(standin.httpOrigin));
  if (!answer.ticket) throw new Error(`no gateway ticket: ${JSON.stringify(answer)}`);
  return answer.ticket;
}

// The comparison: a page that connects, subscribes and parses every event frame.
const BARE = `<!doctype html><meta charset="utf-8"><script>
const [url, ticket, expected] = decodeURIComponent(location.hash.slice(1)).split(' ');
const socket = new WebSocket(url, ['velmor.v1']);
let count = 0;
socket.onopen = () => socket.send(JSON.stringify({ t: 'auth', id: 'a1', d: { ticket } }));
// Says why, should the gateway close it before the flood has been counted.
socket.onclose = (e) => console.log('CLOSED ' + e.code + ' ' + e.reason);
socket.onmessage = (message) => {
  const frame = JSON.parse(message.data);
  if (frame.t === 'hello') socket.send(JSON.stringify({ t: 'subscribe', id: 'c2', d: { topic: 'inbox' } }));
  else if (frame.t === 'ack') console.log('READY');
  else if (frame.t === 'event' && ++count === Number(expected)) console.log('DONE');
};
</script>`;

async function bare(standin) {
  buildMinimal();
  const dir = mkdtempSync(join(tmpdir(), 'velmor-bench-rt-'));
  const page = join(dir, 'bare.html');
  writeFileSync(page, BARE);
  const session = await Session.start();
  try {
    const url = `${DEV_ORIGIN.replace('https', 'wss')}/v1/realtime?cell=cell-p1`;
    const hash = encodeURIComponent(`${url} ${await ticket(standin)} ${EVENTS}`);
    const child = session.spawn(MINIMAL, [`file://${page}#${hash}`, join(ROOT, '.dev', 'localhost.pem')]);
    await waitFor(() => child.output.includes('READY'), { timeout: 180000, what: 'the bare page to subscribe' }).catch((e) => {
      e.message += `\n--- minimal window ---\n${child.output}`;
      throw e;
    });
    const start = performance.now();
    await standin.control('realtime', { action: 'push', count: EVENTS, conversations: CONVERSATIONS });
    await waitFor(() => child.output.includes('DONE'), { timeout: 600000, interval: 20, what: 'the bare page to count' });
    return EVENTS / ((performance.now() - start) / 1000);
  } finally {
    await session.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

// Resident memory of the program and every process under it (its web and network processes), by
// process name.
function programRss() {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,rss=,args=']).toString().trim().split('\n')
    .map((line) => line.trim().split(/\s+/)).map(([pid, ppid, rss, ...args]) => ({ pid, ppid, rss: Number(rss) * 1024, args }));
  const inTree = new Set(rows.filter((row) => row.args[0] === PROGRAM).map((row) => row.pid));
  for (let grew = true; grew;) {
    grew = false;
    for (const row of rows) if (inTree.has(row.ppid) && !inTree.has(row.pid)) grew = inTree.add(row.pid);
  }
  const byName = {};
  for (const row of rows.filter((r) => inTree.has(r.pid))) {
    const name = row.args[0].split('/').at(-1);
    byName[name] = (byName[name] ?? 0) + row.rss;
  }
  return byName;
}

const total = (byName) => Object.values(byName).reduce((sum, rss) => sum + rss, 0);
const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;

async function program(standin) {
  const driven = await startDriven({ timeout: 120000 });
  try {
    await loadBundle(driven.driver, join(ROOT, 'tests', 'e2e', 'lib', 'realtime_probe.ts'), '__probe');
    await driven.run(async (base) => {
      window.__rt = window.__probe.start({ base, projectId: 'p1', desktop: true, keep: false });
      await window.__rt.connect('demo@velmor.test', 'demo-password');
    }, DEV_ORIGIN);
    const state = () => driven.run(() => ({
      delivered: window.__rt.record.delivered,
      queued: window.__rt.record.published - window.__rt.record.delivered,
      ids: window.__rt.tracker.seen.size,
      status: window.__rt.connection.status,
    }));
    await waitFor(async () => (await state()).status === 'open', { timeout: 60000, what: 'the gateway to open' });
    const flood = async (count) => {
      const before = (await state()).delivered;
      const start = performance.now();
      await standin.control('realtime', { action: 'push', count, conversations: CONVERSATIONS });
      await waitFor(async () => (await state()).delivered >= before + count, { timeout: 1200000, interval: 50, what: `${count} events` });
      return count / ((performance.now() - start) / 1000);
    };
    const memory = [];
    const measure = async () => {
      await new Promise((done) => setTimeout(done, 2000));
      const now = await state();
      memory.push({ ...now, rss: programRss() });
    };
    await flood(100_000);
    await measure();
    const rate = await flood(EVENTS);
    await flood(Math.max(0, 1_000_000 - 100_000 - EVENTS));
    await measure();
    return { rate, memory };
  } finally {
    await driven.stop();
  }
}

await withDevOrigin(async (standin) => {
  const page = await program(standin);
  console.log(`${EVENTS} events over ${CONVERSATIONS} conversations:`);
  console.log(`  program (bridge, client, de-duplication, "*" listener)  ${page.rate.toFixed(0)} events/s`);
  for (const m of page.memory) {
    const parts = Object.entries(m.rss).map(([name, rss]) => `${name} ${mib(rss)}`).join(', ');
    console.log(`after ${m.delivered} events: tracker ids ${m.ids}, bus queue ${m.queued}, program RSS ${mib(total(m.rss))} (${parts})`);
  }
  const [first, second] = page.memory.map((m) => total(m.rss));
  console.log(`RSS second / first ${(second / first).toFixed(3)} (${mib(second - first)} more; goal: flat within a few MiB)`);
  await standin.control('reset', {});
  const bareRate = await bare(standin);
  console.log(`  bare WebSocket in a minimal WebKitGTK window            ${bareRate.toFixed(0)} events/s`);
  console.log(`  ratio ${(page.rate / bareRate).toFixed(2)}  (target at least 0.5)`);
});
