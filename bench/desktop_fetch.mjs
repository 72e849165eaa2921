#!/usr/bin/env node
// Download benchmark: 64 MiB through the page's `desktopFetch` inside the real program (the HTTP
// exchange proxy, read batch by batch over IPC) beside the same download by curl from the same
// server on the development origin. Prints the medians and their throughput ratio (page / curl);
// the target is at least 0.5.
//
// usage: node bench/desktop_fetch.mjs [runs]     (after a development build: scripts/build.sh)
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { ROOT } from '../tests/e2e/lib/session.mjs';
import { startDriven } from '../tests/e2e/lib/webdriver.mjs';
import { loadBundle } from '../tests/e2e/lib/page_bundle.mjs';
import { ORIGIN, startOrigin } from '../tests/e2e/lib/origin_server.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const SIZE = 64 << 20;
const URL = `${ORIGIN}/v1/bytes?size=${SIZE}`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Asynchronous: the server answers from this same process.
async function curlSeconds() {
  const { stdout: out } = await promisify(execFile)('curl', [
    '--silent', '--show-error', '--fail', '--cacert', join(ROOT, '.dev', 'ca.pem'),
    '--output', '/dev/null', '--write-out', '%{time_total} %{size_download}', URL,
  ]);
  const [seconds, size] = out.trim().split(' ').map(Number);
  if (size !== SIZE) throw new Error(`curl received ${size} bytes`);
  return seconds;
}

const origin = await startOrigin();
const driven = await startDriven({ timeout: 120000 });
try {
  await loadBundle(driven.driver, join(ROOT, 'tests', 'e2e', 'lib', 'desktop_probe.ts'), '__desktop');
  const page = [];
  const curl = [];
  for (let run = 0; run < RUNS; run++) {
    // The body is read as the page reads it, without keeping it.
    const result = await driven.run(async (url) => {
      const start = performance.now();
      const response = await window.__desktop.desktopFetch(url);
      const reader = response.body.getReader();
      let length = 0;
      for (let next = await reader.read(); !next.done; next = await reader.read()) length += next.value.byteLength;
      return { seconds: (performance.now() - start) / 1000, length };
    }, URL);
    if (result.length !== SIZE) throw new Error(`the page received ${result.length} bytes`);
    page.push(result.seconds);
    curl.push(await curlSeconds());
  }
  const mib = SIZE / (1 << 20);
  const pageS = median(page);
  const curlS = median(curl);
  console.log(`64 MiB download, median of ${RUNS}:`);
  console.log(`  page desktopFetch  ${pageS.toFixed(3)} s  ${(mib / pageS).toFixed(1)} MiB/s`);
  console.log(`  curl               ${curlS.toFixed(3)} s  ${(mib / curlS).toFixed(1)} MiB/s`);
  console.log(`  ratio (page / curl throughput) ${(curlS / pageS).toFixed(2)}  (target at least 0.5)`);
} finally {
  await driven.stop();
  await origin.close();
}
