// A page made of one entry's source, built with the page's own build setup into a fresh folder
// with an index.html, for a stand-in to serve: screens and components shown on their own.
import { mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT } from './session.mjs';

const WEB = join(ROOT, 'web');

/** Builds `source` (TSX) as the page's entry `name`; answers the folder. */
export async function buildGallery(name, source) {
  const out = mkdtempSync(join(tmpdir(), `velmor-${name}-`));
  const { build } = await import(pathToFileURL(join(WEB, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  const entry = join(WEB, `${name}-entry.tsx`);
  await build({
    root: WEB,
    configFile: join(WEB, 'vite.config.ts'),
    logLevel: 'warn',
    plugins: [{
      name: 'gallery',
      resolveId: (id) => (id.endsWith(`${name}-entry.tsx`) ? entry : null),
      // The page's own faces, so that what the screenshots show wraps as the page does.
      load: (id) => (id === entry ? `import ${JSON.stringify(join(WEB, 'src', 'styles', 'fonts.css'))};\n${source}` : null),
    }],
    build: { outDir: out, emptyOutDir: false, rollupOptions: { input: entry } },
  });
  const files = readdirSync(join(out, 'assets'));
  const head = files.filter((f) => f.endsWith('.css')).map((f) => `<link rel="stylesheet" href="/assets/${f}">`).join('')
    + files.filter((f) => f.startsWith(`${name}-entry`) && f.endsWith('.js')).map((f) => `<script type="module" src="/assets/${f}"></script>`).join('');
  writeFileSync(join(out, 'index.html'), `<!doctype html><html><head><meta charset="utf-8">
    <link rel="stylesheet" href="/global.css">${head}</head><body><div id="root"></div></body></html>`);
  return out;
}
