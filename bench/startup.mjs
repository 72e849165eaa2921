#!/usr/bin/env node
// Start-up benchmark: cold start to the first page script executed, and peak memory (all the
// program's processes together), for the real program serving its asset table beside a minimal
// WebKitGTK window that loads the same page build from files on disk. Prints medians; the target
// is the program within 1.15 times the minimal window on both. Then a signed-in cold start (a
// stored session, the stand-in on the development origin) to the project shell painted, beside
// its start to the first page script, so that the page's own start-up cost shows as a ratio.
//
// usage: node bench/startup.mjs [runs]     (after a development build: scripts/build.sh)
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { startKeyring } from '../tests/e2e/lib/keyring.mjs';
import { PROGRAM, ROOT, Session, sleep } from '../tests/e2e/lib/session.mjs';
import { DEV_ORIGIN, withDevOrigin } from '../tests/e2e/lib/standin.mjs';

const RUNS = Number(process.argv[2] ?? 7);
const MARKER = '[core] страница запущена';
const SHELL_MARKER = '[core] проект открыт';
const SESSION_KEY = `velmor.session.${DEV_ORIGIN.replace(/[^A-Za-z0-9]+/g, '_')}`;
const DIST = process.env.VELMOR_WEB_DIST ?? join(ROOT, 'build', 'web-dist');
const MINIMAL = join(ROOT, 'build', 'bench', 'minimal_window');

function buildMinimal() {
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1']).toString().trim().split(/\s+/);
  execFileSync('mkdir', ['-p', join(ROOT, 'build', 'bench')]);
  execFileSync('cc', ['-O2', '-o', MINIMAL, join(ROOT, 'bench', 'minimal_window.c'), ...flags]);
}

// The page build in a folder of its own, its root-relative links made relative to that folder
// (from a file URL, "/assets/..." would mean the file system's root).
function pageOnDisk() {
  const dir = mkdtempSync(join(tmpdir(), 'velmor-bench-page-'));
  cpSync(DIST, dir, { recursive: true });
  const index = join(dir, 'index.html');
  writeFileSync(index, readFileSync(index, 'utf8').replace(/(src|href)="\//g, '$1="./'));
  return { url: `file://${index}`, dir };
}

// Resident memory of every process in the process group, in KiB.
function groupRss(pgid) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) !== pgid) continue;
      const rss = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
      if (rss) total += Number(rss[1]);
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

// One cold start in a fresh session: milliseconds to the marker line and peak memory until the
// page has settled (one second after the marker).
async function measure(program, args) {
  const session = await Session.start();
  try {
    const started = performance.now();
    const child = session.spawn(program, args);
    let firstScript = null;
    let peak = 0;
    const deadline = started + 30000;
    while (performance.now() < deadline) {
      peak = Math.max(peak, groupRss(child.pid));
      if (firstScript === null && child.output.includes(MARKER)) firstScript = performance.now() - started;
      if (firstScript !== null && performance.now() - started > firstScript + 1000) break;
      if (child.exitCode !== null) throw new Error(`${program} ended early:\n${child.output}`);
      await sleep(5);
    }
    if (firstScript === null) throw new Error(`${program} never ran the page's script:\n${child.output}`);
    return { ms: firstScript, mib: peak / 1024 };
  } finally {
    await session.stop();
  }
}

// Stores a device session of the sample user in the session's keyring, as the program keeps it.
async function storeSession(session, standin) {
  const answer = await fetch(`${standin.httpOrigin}/v1/auth/device/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'demo@velmor.test', password: 'demo-password', device: { name: 'Bench', platform: 'macos' } }),
  });
  const { session_token: token, level } = await answer.json();
  const tool = spawn('secret-tool', ['store', '--label', 'Velmor', 'service', 'app.velmor.desktop', 'account', SESSION_KEY], {
    env: session.env, stdio: ['pipe', 'ignore', 'inherit'],
  });
  tool.stdin.end(JSON.stringify({ token, level, issuedAt: Date.now() }));
  await new Promise((resolve, reject) => tool.once('exit', (code) => (code === 0 ? resolve() : reject(new Error('secret-tool failed')))));
}

// One signed-in cold start: milliseconds to the first page script and to the project shell painted.
async function measureSignedIn(standin) {
  const session = await Session.start();
  try {
    await startKeyring(session);
    await storeSession(session, standin);
    const started = performance.now();
    const child = session.spawn(PROGRAM, []);
    let firstScript = null;
    while (performance.now() < started + 60000) {
      if (firstScript === null && child.output.includes(MARKER)) firstScript = performance.now() - started;
      if (child.output.includes(SHELL_MARKER)) return { first: firstScript, shell: performance.now() - started };
      if (child.exitCode !== null) throw new Error(`the program ended early:\n${child.output}`);
      await sleep(5);
    }
    throw new Error(`the project shell never showed:\n${child.output}`);
  } finally {
    await session.stop();
  }
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

buildMinimal();
const page = pageOnDisk();
try {
  const results = { program: [], minimal: [] };
  for (let i = 0; i < RUNS; i += 1) {
    // Alternate, so that both see the same machine load.
    results.program.push(await measure(PROGRAM, []));
    results.minimal.push(await measure(MINIMAL, [page.url]));
    process.stdout.write('.');
  }
  process.stdout.write('\n');
  const row = (name, runs) => ({ name, ms: median(runs.map((r) => r.ms)), mib: median(runs.map((r) => r.mib)) });
  const program = row('program (asset table)', results.program);
  const minimal = row('minimal window (files)', results.minimal);
  console.log(`median of ${RUNS} cold starts`);
  for (const r of [program, minimal])
    console.log(`${r.name.padEnd(24)} first script ${r.ms.toFixed(0).padStart(5)} ms   peak memory ${r.mib.toFixed(1).padStart(6)} MiB`);
  const ratioMs = program.ms / minimal.ms;
  const ratioMib = program.mib / minimal.mib;
  console.log(`ratio                    first script ${ratioMs.toFixed(2)}x   peak memory ${ratioMib.toFixed(2)}x   (target <= 1.15x)`);

  const signedIn = await withDevOrigin(async (standin) => {
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) {
      runs.push(await measureSignedIn(standin));
      process.stdout.write('.');
    }
    process.stdout.write('\n');
    return runs;
  });
  const first = median(signedIn.map((r) => r.first));
  const shell = median(signedIn.map((r) => r.shell));
  console.log(`signed-in start          first script ${first.toFixed(0).padStart(5)} ms   project shell painted ${shell.toFixed(0).padStart(5)} ms   `
    + `ratio ${(shell / first).toFixed(2)}x`);
} finally {
  rmSync(page.dir, { recursive: true, force: true });
}
