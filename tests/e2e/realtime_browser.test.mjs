// The page's realtime client in Chromium over the browser's own WebSocket, on a cookie session,
// against the stand-in's gateway on plain http.
import { after, before, describe } from 'node:test';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bundle } from './lib/page_bundle.mjs';
import { realtimeSteps } from './lib/realtime_scenario.mjs';
import { ROOT } from './lib/session.mjs';
import { startStandin } from './lib/standin.mjs';
import { launchChromium } from './lib/chromium.mjs';

describe('the realtime client in Chromium', () => {
  let standin;
  let browser;
  let page;
  let web;
  before(async () => {
    web = mkdtempSync(join(tmpdir(), 'velmor-rt-'));
    writeFileSync(join(web, 'index.html'), '<!doctype html><title>Velmor</title>');
    standin = await startStandin({ web });
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(`${standin.httpOrigin}/`);
    await page.addScriptTag({ content: await bundle(join(import.meta.dirname, 'lib', 'realtime_probe.ts'), '__probe') });
    await page.evaluate(async (base) => {
      window.__rt = window.__probe.start({ base, projectId: 'p1', desktop: false });
      await window.__rt.connect('demo@velmor.test', 'demo-password');
    }, standin.httpOrigin);
  });
  after(async () => {
    await browser?.close();
    await standin?.close();
    if (web) rmSync(web, { recursive: true, force: true });
  });

  realtimeSteps({ run: (fn, arg) => page.evaluate(fn, arg), standin: () => standin });
});
