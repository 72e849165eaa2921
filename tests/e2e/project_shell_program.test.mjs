// The project scope and the shell inside the real program, against the stand-in on the development
// origin: the start page opens the last project (or the first), a project taken away shows the
// unavailable screen until the window comes back after the membership returned, projects switch
// through the shell, the member photo loads from the API origin, a resync reads the directory again,
// and the collapsed navigation outlasts a restart. Screens kept in build/artifacts/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startKeyring } from './lib/keyring.mjs';
import { ROOT, Session, sleep, waitFor } from './lib/session.mjs';
import { probeScript } from './lib/session_probe.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

const ARTIFACTS = join(ROOT, 'build', 'artifacts');
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };

const where = (driven) => driven.run(() => location.pathname);
const shellShown = (driven, projectId) => waitFor(async () => driven.run((id) =>
  location.pathname.startsWith(`/projects/${id}/`) && !!document.querySelector('.shell .shell-nav-item'), projectId),
{ what: `the shell of ${projectId}`, timeout: 30000 }).catch(async (error) => {
  await driven.screenshot(join(ARTIFACTS, 'project-shell-failed.png'));
  error.message += ` at ${await where(driven)}\n${driven.output().slice(-2000)}`;
  throw error;
});
const texted = (driven, text) => waitFor(() => driven.run((t) => document.body.innerText.includes(t), text),
  { what: `"${text}"`, timeout: 30000 });
const go = (driven, path) => driven.run((p) => window.__VELMOR_ROUTER__.navigateTo(p), path);
const setLocale = (driven, locale) => driven.run((value) => {
  localStorage.setItem('velmor.locale', value);
  location.reload();
}, locale);
const loaded = (driven) => waitFor(() => driven.run(() => document.readyState === 'complete' && !!window.__VELMOR_ROUTER__),
  { what: 'the page' });

test('start, unavailable project, switching and the collapsed navigation in the program', () =>
  withDevOrigin(async (standin) => {
    mkdirSync(ARTIFACTS, { recursive: true });
    const session = await Session.start();
    let driven;
    // WebKit writes local storage to disk a moment after a change: the restart waits for it.
    const restart = async () => {
      await sleep(2000);
      await driven.stop();
      driven = await startDriven({ session });
      await loaded(driven);
    };
    try {
      await startKeyring(session);
      driven = await startDriven({ session });
      // Signing in with the page's own modules; the page reads the stored session on its reload.
      await driven.driver.executeScript(await probeScript());
      await waitFor(() => driven.run(() => window.__session?.state?.status === 'anonymous'), { what: 'the first load' });
      await driven.run(async (demo) => {
        const { api, applyLogin } = window.__session;
        await applyLogin(await api.identity.login({ body: demo }));
        localStorage.setItem('velmor.locale', 'ru');
        history.replaceState(null, '', '/');
        location.reload();
      }, DEMO);
      await loaded(driven);

      // No last project: the first one.
      await shellShown(driven, 'p1');
      assert.equal(await driven.run(() => localStorage.getItem('velmor.lastProject')), 'p1');
      await texted(driven, 'Дана Демидова');
      // The stage's fade-in has ended.
      await sleep(1000);
      await driven.screenshot(join(ARTIFACTS, 'shell-owner-ru.png'));

      // The member photo comes straight from the API origin, through WebKit's own load.
      const photo = await waitFor(() => driven.run(() => {
        const img = document.querySelector('.shell-side .shell-account img');
        return img?.complete && img.naturalWidth > 0 ? img.src : null;
      }), { what: 'the member photo' });
      assert.ok(photo.startsWith(`${standin.origin}/v1/media/member-photos/p1/u1?`), photo);

      // A resync asked by the gateway reads profiles and photos again. The test's network namespace
      // has only loopback, which WebKit reports as offline: the page is told it is online.
      await driven.run(() => {
        Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true, configurable: true });
        window.dispatchEvent(new Event('online'));
      });
      await waitFor(async () => (await standin.control('realtime/log')).connections
        .some((c) => c.closed_by === null && c.project_id === 'p1'), { what: 'the gateway connection' });
      const beforeResync = (await standin.log()).length;
      await standin.control('realtime', { action: 'frame', frame: { t: 'resync_required', d: { reason: 'test' } } });
      await waitFor(async () => {
        const paths = (await standin.log()).slice(beforeResync).map((entry) => entry.path);
        return paths.includes('/v1/projects/p1/members/profiles') && paths.includes('/v1/projects/p1/files/photos/members');
      }, { what: 'profiles and photos read again' });

      // Switching projects through the shell's switcher.
      await driven.run(() => document.querySelector('.shell-side .shell-project').click());
      await waitFor(() => driven.run(() => [...document.querySelectorAll('[role=menuitemradio], [role=menuitem], [role=menuitemcheckbox]')]
        .some((item) => item.textContent.includes('Second Shop'))), { what: 'the project menu' });
      await driven.run(() => [...document.querySelectorAll('[role=menuitemradio], [role=menuitem], [role=menuitemcheckbox]')]
        .find((item) => item.textContent.includes('Second Shop')).click());
      await shellShown(driven, 'p2');
      assert.equal(await driven.run(() => localStorage.getItem('velmor.lastProject')), 'p2');

      // Collapsing the navigation, then a restart: the last project opens, collapsed.
      await driven.run(() => document.querySelector('.shell-collapse').click());
      await waitFor(() => driven.run(() => document.querySelector('.shell[data-collapsed]') !== null), { what: 'collapsed' });
      await restart();
      await shellShown(driven, 'p2');
      assert.ok(await driven.run(() => document.querySelector('.shell[data-collapsed]') !== null), 'still collapsed');
      await driven.run(() => document.querySelector('.shell-collapse').click());

      // The membership of p2 taken away: the start page falls back to the first project...
      await standin.control('membership', { project_id: 'p2', user_id: 'u1', member: false });
      await restart();
      await shellShown(driven, 'p1');

      // ...and p2 itself shows the unavailable screen, in both languages.
      await go(driven, '/projects/p2');
      await texted(driven, 'Проект недоступен');
      await driven.screenshot(join(ARTIFACTS, 'project-unavailable-ru.png'));
      await setLocale(driven, 'en');
      await loaded(driven);
      await texted(driven, 'Project unavailable');
      assert.equal(await where(driven), '/projects/p2');
      await texted(driven, 'Velmor Demo');
      await driven.screenshot(join(ARTIFACTS, 'project-unavailable-en.png'));

      // Given back, then the window hidden and shown again: the project returns.
      await standin.control('membership', { project_id: 'p2', user_id: 'u1', member: true });
      const mark = (await standin.log()).length;
      const [windowId] = await session.visibleWindows();
      await session.x('xdotool', ['windowminimize', '--sync', windowId]);
      await waitFor(() => driven.run(() => window.__VELMOR_IPC__ && document.visibilityState !== undefined), { what: 'the page' });
      await sleep(500);
      await session.x('xdotool', ['windowactivate', '--sync', windowId]);
      await shellShown(driven, 'p2');
      const after = (await standin.log()).slice(mark);
      assert.ok(after.some((entry) => entry.path === '/v1/auth/token' && JSON.parse(entry.body).project_id === 'p2'), 'a new token request');
      assert.ok(after.some((entry) => entry.method === 'GET' && entry.path === '/v1/projects'), 'the project list read again');

      // Remembered as archived on this device: the archive texts with the id to copy.
      await standin.control('membership', { project_id: 'p2', user_id: 'u1', member: false });
      await driven.run(() => localStorage.setItem('velmor.archivedProjects', JSON.stringify([{
        id: 'p2', name: 'Second Shop', archived_at: '2026-12-01T10:00:00Z', delete_at: new Date(Date.now() + 60 * 86_400_000).toISOString(),
      }])));
      await restart();
      await shellShown(driven, 'p1');
      await go(driven, '/projects/p2/conversations');
      await texted(driven, 'The project is archived');
      await driven.screenshot(join(ARTIFACTS, 'project-archived-en.png'));

      // The project list failing at the start: the start error with its retry.
      await standin.control('script', { method: 'GET', path: '/v1/projects', answers: [{ status: 500, code: 'internal' }] });
      // Past the start page's reuse of a list it read moments ago.
      await sleep(10_500);
      await go(driven, '/');
      await texted(driven, "Couldn't open the panel");
      await driven.screenshot(join(ARTIFACTS, 'start-error-en.png'));
      await driven.run(() => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Try again')).click());
      await shellShown(driven, 'p1');
    } finally {
      await driven?.stop();
      await session.stop();
    }
  }, { timeout: 240_000 }));
