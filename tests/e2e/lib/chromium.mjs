// Debian's Chromium driven by the page's playwright-core, with the switches this closed machine needs
// (no background connections, no component updates).
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { ROOT } from './session.mjs';
import { startStandin } from './standin.mjs';
import { WEB_DIST } from './webdriver.mjs';

const { chromium } = createRequire(join(ROOT, 'web', 'package.json'))('playwright-core');

export function launchChromium({ args = [] } = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...args],
  });
}

/**
 * For one test file: a private stand-in serving the built page and a Chromium, both started before
 * the file's tests and closed after them; `build/artifacts/` exists for the screenshots.
 */
export function builtPageSuite() {
  const suite = { standin: null, browser: null };
  before(async () => {
    mkdirSync(join(ROOT, 'build', 'artifacts'), { recursive: true });
    suite.standin = await startStandin({ web: WEB_DIST });
    suite.browser = await launchChromium();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.standin?.close();
  });
  return suite;
}
