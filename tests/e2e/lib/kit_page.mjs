// The kit's gallery in real Chromium: a private static server for the built page and a browser.

import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium as launchBrowser } from './chromium.mjs';

export const root = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const webRequire = createRequire(join(root, 'web/package.json'));

/** The page as the development build made it (it carries the gallery). */
export function galleryDist() {
  const dist = process.env.VELMOR_WEB_DIST ?? join(root, 'build/web-dist');
  if (!existsSync(join(dist, 'src/kit/gallery/gallery.html'))) {
    throw new Error(`no gallery in ${dist}: build with scripts/build.sh (a development build) first`);
  }
  return dist;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.woff2': 'font/woff2', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon',
};

/** Serves a folder on an ephemeral loopback port; answers { origin, close }. */
export async function serveFolder(folder) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(folder, path);
    if (!file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** Chromium with precise memory figures, for the kit's benchmark. */
export const launchChromium = () => launchBrowser({ args: ['--enable-precise-memory-info'] });

export const axeSource = () => webRequire.resolve('axe-core/axe.min.js');

/**
 * The gallery in Chromium for one test file: a server and a browser started before its tests and
 * stopped after them; `open(query, viewport)` answers a page that keeps its errors in `page.errors`.
 */
export function galleryInChromium({ before, after }) {
  let server;
  let browser;
  before(async () => {
    server = await serveFolder(galleryDist());
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  // `init` runs in the page before its own scripts.
  return async function open(query, { width = 1280, height = 800, scale = 1, init } = {}) {
    const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: scale });
    if (init) await page.addInitScript(init);
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(`${server.origin}/src/kit/gallery/gallery.html?${query}`);
    await page.waitForSelector('.gallery');
    await page.evaluate(() => document.fonts.ready);
    page.errors = errors;
    return page;
  };
}
