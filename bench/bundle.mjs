#!/usr/bin/env node
// Page bundle benchmark: the page's JavaScript files and their brotli size (quality 11) against
// the original build (185 files, 1,836,010 bytes), each route's own chunk, and the JavaScript
// Chromium fetches from "/" until the first route screen has drawn, for an anonymous start, a start
// on a project page and a signed-in start to the project shell (budget 160,000 brotli bytes each). Builds the page itself, with a
// manifest, into a temporary folder.
//
// usage: node bench/bundle.mjs     (run inside its own network namespace on a shared machine)
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { constants, brotliCompressSync } from 'node:zlib';
import { ROOT } from '../tests/e2e/lib/session.mjs';
import { startStandin } from '../tests/e2e/lib/standin.mjs';

const ORIGINAL = { files: 185, bytes: 1_836_010 };
const BUDGET = 160_000;
const WEB = join(ROOT, 'web');
const out = mkdtempSync(join(tmpdir(), 'velmor-bundle-'));

const brotli = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const percent = (part, whole) => `${((100 * part) / whole).toFixed(1)}%`;
const size = (file) => brotli(readFileSync(join(out, file)));

try {
  const { build } = await import(pathToFileURL(join(WEB, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  process.env.VELMOR_API_ORIGIN ??= 'https://localhost:47443';
  process.env.VELMOR_PANEL_ORIGIN ??= 'https://localhost:47443';
  await build({ root: WEB, logLevel: 'error', build: { outDir: out, emptyOutDir: true, manifest: true } });

  const js = readdirSync(join(out, 'assets')).filter((file) => file.endsWith('.js')).map((file) => `assets/${file}`);
  const total = js.reduce((sum, file) => sum + size(file), 0);
  console.log(`JavaScript: ${js.length} files, ${total} brotli bytes `
    + `(original ${ORIGINAL.files} files, ${ORIGINAL.bytes} bytes: ${percent(total, ORIGINAL.bytes)})`);

  const manifest = JSON.parse(readFileSync(join(out, '.vite', 'manifest.json'), 'utf8'));
  const routes = Object.entries(manifest).filter(([source]) => source.startsWith('src/app/'));
  const entry = Object.values(manifest).find((chunk) => chunk.isEntry);
  console.log('\nroute chunks (brotli bytes):');
  for (const [source, chunk] of routes.sort(([a], [b]) => a.localeCompare(b))) {
    console.log(`  ${String(size(chunk.file)).padStart(6)}  ${source.slice('src/app/'.length)}  ${chunk.isDynamicEntry ? '' : '(in the entry)'}`);
  }
  const own = routes.filter(([, chunk]) => chunk.isDynamicEntry && !chunk.isEntry);
  const entryFiles = new Set([entry.file, ...(entry.imports ?? []).map((key) => manifest[key].file)]);
  const inEntry = own.filter(([, chunk]) => entryFiles.has(chunk.file));
  console.log(`\n${own.length} route files are their own dynamic chunks (99 expected, all but the root layout); `
    + `${inEntry.length} of them in the entry or its static imports (0 expected); `
    + `root layout ${manifest['src/app/_layout.tsx'] ? 'has a chunk of its own' : 'is in the entry'}`);

  // What Chromium fetches until the first route screen has drawn.
  const { chromium } = createRequire(join(WEB, 'package.json'))('playwright-core');
  const standin = await startStandin({ web: out });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
  try {
    // A route screen has drawn: a placeholder of a route (not a layout), the sign-in form, or the
    // project shell with its navigation.
    const drawn = () => [...document.querySelectorAll('[data-route]')].some((e) => !e.dataset.route.endsWith('_layout.tsx'))
      || !!document.querySelector('form') || !!document.querySelector('.shell .shell-nav-item');
    const starts = [
      ['anonymous start', '/', false],
      ['start on a project page', '/projects/p1/conversations', false],
      ['signed-in start', '/', true],
    ];
    for (const [name, path, signedIn] of starts) {
      const context = await browser.newContext();
      if (signedIn) {
        // The session cookie of the sample user, set before the page's first script runs.
        const answer = await fetch(`${standin.httpOrigin}/v1/auth/login`, {
          method: 'POST', headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ email: 'demo@velmor.test', password: 'demo-password' }),
        });
        const cookie = /velmor_session=([^;]+)/.exec(answer.headers.get('set-cookie') ?? '')?.[1];
        await context.addCookies([{ name: 'velmor_session', value: cookie, url: standin.httpOrigin }]);
      }
      const page = await context.newPage();
      const fetched = new Set();
      page.on('request', (request) => {
        const url = new URL(request.url());
        if (url.pathname.endsWith('.js')) fetched.add(url.pathname.slice(1));
      });
      await page.goto(standin.httpOrigin + path);
      await page.waitForFunction(signedIn ? () => !!document.querySelector('.shell .shell-nav-item') : drawn);
      const bytes = [...fetched].reduce((sum, file) => sum + size(file), 0);
      console.log(`${name} (${path}): ${fetched.size} files, ${bytes} brotli bytes, `
        + `${percent(bytes, ORIGINAL.bytes)} of the original (budget ${BUDGET}, ${percent(BUDGET, ORIGINAL.bytes)}); shows ${await page.evaluate(() => location.pathname)}`);
      await context.close();
    }
  } finally {
    await browser.close();
    await standin.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
