#!/usr/bin/env node
// Start-up benchmark: cold start to the first page script executed, and peak memory (all the
// program's processes together), for the real program serving its asset table beside a minimal
// WebKitGTK window that loads the same page build from files on disk. Prints medians; the target
// is the program within 1.15 times the minimal window on both.
//
// usage: node bench/startup.mjs [runs]     (after a development build: scripts/build.sh)
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PROGRAM, ROOT, Session, sleep } from '../tests/e2e/lib/session.mjs';

const RUNS = Number(process.argv[2] ?? 7);
const MARKER = '[core] страница запущена';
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
} finally {
  rmSync(page.dir, { recursive: true, force: true });
}
