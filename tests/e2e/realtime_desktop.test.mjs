// The page's realtime client inside the real program: through the program's WebSocket bridge and
// HTTP exchange to the stand-in's gateway on the development origin.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadBundle } from './lib/page_bundle.mjs';
import { realtimeSteps } from './lib/realtime_scenario.mjs';
import { Session, sleep, waitFor } from './lib/session.mjs';
import { DEV_ORIGIN, withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

describe('the realtime client in the program', () => {
  let standin;
  let driven;
  let release;
  let holding;
  before(async () => {
    let ready;
    const started = new Promise((done) => { ready = done; });
    holding = withDevOrigin((s) => {
      ready(s);
      return new Promise((done) => { release = done; });
    });
    standin = await Promise.race([started, holding]);
    const session = await Session.start();
    // Closing the window hides it to the tray without the first-close dialog.
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify({ tray_explained: true }));
    driven = await startDriven({ session, timeout: 60000 });
    driven.ownSession = session;
    await loadBundle(driven.driver, join(import.meta.dirname, 'lib', 'realtime_probe.ts'), '__probe');
    await driven.run(async (base) => {
      window.__rt = window.__probe.start({ base, projectId: 'p1', desktop: true });
      await window.__rt.connect('demo@velmor.test', 'demo-password');
    }, DEV_ORIGIN);
  });
  after(async () => {
    await driven?.stop();
    await driven?.ownSession.stop();
    release?.();
    await holding;
  });

  realtimeSteps({
    run: (fn, arg) => driven.run(fn, arg),
    standin: () => standin,
    whileOpen: ({ until, gatewayLog }) => {
      test('with the window hidden to the tray the pings go on', async () => {
        await standin.control('realtime', { action: 'heartbeat', seconds: 1 });
        await standin.control('realtime', { action: 'close', code: 4009 });
        await until('open again', (r) => r.statuses.at(-1) === 'open' && r.statuses.filter((s) => s === 'open').length >= 4);
        const [id] = await waitFor(() => driven.session.visibleWindows().then((w) => w.length === 1 && w), { what: 'the window' });
        await driven.session.x('xdotool', ['windowactivate', '--sync', id]);
        await driven.session.x('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
        await waitFor(() => driven.session.visibleWindows().then((w) => w.length === 0), { what: 'the window to hide' });
        const pings = async () => (await gatewayLog()).frames.filter((f) => f.t === 'ping').length;
        const before = await pings();
        await sleep(4500);
        assert.ok(await pings() >= before + 3, 'a ping a second while hidden');
        assert.equal(await driven.run(() => window.__rt.connection.status), 'open');
      });
    },
  });
});
