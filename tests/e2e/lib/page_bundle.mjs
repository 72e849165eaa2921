// Bundles page modules of the web project, imports included, with the page's own build tool, so
// that a test can load them into the real program's page (`loadBundle`) and drive them there.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT } from './session.mjs';

/** The code of `entry` as one script that sets `window[name]` to the entry's exports. */
export async function bundle(entry, name) {
  const web = join(ROOT, 'web');
  const { build } = await import(pathToFileURL(join(web, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  const [output] = await build({
    root: web,
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      minify: false,
      lib: { entry, name, formats: ['iife'], fileName: name },
    },
  });
  return `${output.output[0].code}\nwindow[${JSON.stringify(name)}] = ${name};`;
}

/** Loads the bundle of `entry` into the page driven by `driver` as `window[name]`. */
export async function loadBundle(driver, entry, name) {
  await driver.executeScript(await bundle(entry, name));
}
