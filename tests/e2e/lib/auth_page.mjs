// Builds the sign-in page of auth_page_entry.js with the page's own build tool into a folder that
// the stand-in serves at "/".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT } from './session.mjs';

export async function buildAuthPage(dir) {
  const web = join(ROOT, 'web');
  const { build } = await import(pathToFileURL(join(web, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  mkdirSync(dir, { recursive: true });
  await build({
    root: web,
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    // The entry lies outside the web project: its two bare imports are pointed into it.
    resolve: {
      alias: [
        { find: /^react$/, replacement: join(web, 'node_modules', 'react', 'index.js') },
        { find: /^react-dom\/client$/, replacement: join(web, 'node_modules', 'react-dom', 'client.js') },
      ],
    },
    // In a browser the page talks to its own origin: the stand-in that serves it.
    define: { __VELMOR_API_ORIGIN__: '""', __VELMOR_PANEL_ORIGIN__: '""', 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir: dir,
      emptyOutDir: false,
      minify: false,
      lib: { entry: join(ROOT, 'tests', 'e2e', 'lib', 'auth_page_entry.js'), name: 'authPage', formats: ['es'], fileName: () => 'auth.js', cssFileName: 'auth' },
    },
  });
  writeFileSync(join(dir, 'index.html'), [
    '<!doctype html><html lang="en"><head><meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<link rel="stylesheet" href="/global.css"><link rel="stylesheet" href="/auth.css">',
    '</head><body><div id="root"></div><script type="module" src="/auth.js"></script></body></html>',
  ].join(''));
  writeFileSync(join(dir, 'global.css'), readFileSync(join(web, 'public', 'global.css')));
}
