// Debian's Chromium driven by the page's playwright-core, with the switches this closed machine needs
// (no background connections, no component updates).
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { ROOT } from './session.mjs';

const { chromium } = createRequire(join(ROOT, 'web', 'package.json'))('playwright-core');

export function launchChromium({ args = [] } = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...args],
  });
}
