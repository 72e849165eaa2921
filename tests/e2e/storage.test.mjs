// The page's stores inside the real program: the secret store over a real keyring on the session's
// own bus, the platform flags, local storage across a quit and a new start, and the resources that
// the page document names.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { startKeyring } from './lib/keyring.mjs';
import { ROOT, Session, waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';

const SERVICE = 'app.velmor.desktop';
const API_ORIGIN = 'https://api.velmor.app:8443';
const run = promisify(execFile);

// What another program on the bus sees under the service: the secret of one account (null when
// there is no item) and the accounts that have items.
async function keyring(session, account) {
  const secret = await session.x('secret-tool', ['lookup', 'service', SERVICE, 'account', account]).catch(() => null);
  // The search writes the attributes of what it found to its error stream.
  const { stderr } = await run('secret-tool', ['search', '--all', 'service', SERVICE], { env: session.env });
  const accounts = [...stderr.matchAll(/^attribute\.account = (.*)$/gm)].map((m) => m[1]).sort();
  return { secret, accounts };
}

// Page modules that import others are bundled by the page's own build tool and installed as
// `window[name]`.
async function loadBundle(driven, file, name) {
  const web = join(ROOT, 'web');
  const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
  const built = await vite.build({
    configFile: false,
    root: web,
    logLevel: 'silent',
    build: { write: false, minify: false, lib: { entry: join(web, file), formats: ['iife'], name } },
  });
  const [chunk] = (Array.isArray(built) ? built[0] : built).output;
  await driven.driver.executeScript(`${chunk.code}\nwindow[arguments[0]] = ${name};`, name);
}

// A process's state, parent and process group (the fields after its command name); null once it
// has gone.
function processStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// The live processes of a process group other than its leader.
function groupMembers(leader) {
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid) || Number(pid) === leader) return false;
    const [state, , group] = processStat(pid) ?? [];
    return Number(group) === leader && state !== 'Z';
  });
}

// The program quits the way a user quits it (Ctrl+Q); resolves once it and WebKit's helper
// processes, which write local storage out as they end, are gone.
async function quit(driven) {
  const { session } = driven;
  // WebKitWebDriver leads the process group that the program and its helpers run in.
  const driver = session.children.filter((c) => c.spawnfile === 'WebKitWebDriver').at(-1);
  const [id] = await session.visibleWindows();
  await session.x('xdotool', ['windowactivate', '--sync', id, 'key', 'ctrl+q']);
  await waitFor(() => groupMembers(driver.pid).length === 0, { timeout: 20000, what: 'the program to end' });
  await driven.stop();
}

describe('the page stores in the real program', () => {
  let session;
  let driven;
  before(async () => {
    session = await Session.start();
    await startKeyring(session);
    driven = await startDriven({ session });
    await driven.loadModule('src/core/storage.ts', '__storage');
    await driven.loadModule('src/core/platform.ts', '__platform');
    await loadBundle(driven, 'src/core/secure.ts', '__secure');
  });
  after(async () => {
    await driven?.stop();
    await session?.stop();
  });

  const sessionKey = 'velmor.session.https_api_velmor_app_8443';
  const token = JSON.stringify({ token: 'ключ-Ω-🔑', level: 'полный', issuedAt: 1_700_000_000_000 });

  test('the secret store keeps the session under its origin key in the keyring and removes it', async () => {
    const secure = (op, ...args) =>
      driven.run(
        async (op, args) => {
          try {
            return { value: await window.__secure.secure[op](...args) };
          } catch (e) {
            return { error: String(e) };
          }
        },
        op,
        args,
      );
    const keys = await driven.run(
      (origin) => ({
        session: window.__storage.KEYS.session(origin),
        logout: window.__storage.KEYS.sessionLogout(origin),
        desktop: window.__secure.secure === window.__secure.desktopSecure,
      }),
      API_ORIGIN,
    );
    assert.deepEqual(keys, { session: sessionKey, logout: `${sessionKey}.logout`, desktop: true });

    assert.deepEqual(await secure('get', keys.session), { value: null });
    assert.deepEqual(await secure('set', keys.session, 'первый'), { value: null });
    assert.deepEqual(await secure('set', keys.session, token), { value: null });
    assert.deepEqual(await secure('set', keys.logout, 'выход ✓'), { value: null });
    assert.deepEqual(await secure('get', keys.session), { value: token });
    assert.deepEqual(await keyring(session, keys.session), { secret: token, accounts: [keys.session, keys.logout] });

    assert.deepEqual(await secure('remove', keys.session), { value: null });
    assert.deepEqual(await secure('get', keys.session), { value: null });
    assert.deepEqual(await secure('remove', keys.session), { value: null });
    assert.deepEqual(await keyring(session, keys.session), { secret: null, accounts: [keys.logout] });
    assert.deepEqual(await secure('get', keys.logout), { value: 'выход ✓' });
  });

  test('the platform flags name the Linux desktop', async () => {
    const { userAgent, flags } = await driven.run(() => {
      const { isDesktop, isNative, isWebBrowser, platform, isApple, hasWebAuthn, isCoarsePointer } = window.__platform;
      return {
        userAgent: navigator.userAgent,
        flags: { isDesktop, isNative, isWebBrowser, platform, isApple, hasWebAuthn, coarse: isCoarsePointer() },
      };
    });
    assert.deepEqual(
      flags,
      {
        isDesktop: true,
        isNative: false,
        isWebBrowser: false,
        platform: 'linux',
        isApple: false,
        hasWebAuthn: false,
        coarse: false,
      },
      userAgent,
    );
  });

  test('the page document loads every resource it names within the security policy', async () => {
    const outcome = await driven.run(async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        violations.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
      // An image passes when it decodes, at the size it is named with if it is named with one.
      const image = (src, named) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => {
            const size = `${img.naturalWidth}x${img.naturalHeight}`;
            resolve(!named || named === size ? 'loaded' : `${size}, named ${named}`);
          };
          img.onerror = () => resolve('failed');
          img.src = src;
        });
      const sheet = (href) => {
        const found = [...document.styleSheets].find((s) => s.href === new URL(href, location.href).href);
        return found && found.cssRules.length > 0 ? 'loaded' : 'missing';
      };
      // How the browser loads what each link names, and what it got.
      const load = {
        stylesheet: (href) => sheet(href),
        'preload style': (href) => sheet(href),
        'preload font': (href) =>
          new FontFace('probe', `url(${href})`).load().then(
            (face) => face.status,
            () => 'failed',
          ),
        // Chunks shared by code that loads on demand.
        modulepreload: async (href) => {
          const answer = await fetch(href);
          return answer.ok && answer.headers.get('content-type') === 'text/javascript' ? 'loaded' : `${answer.status}`;
        },
        icon: (href, el) => image(href, el.getAttribute('sizes')),
        'apple-touch-icon': (href, el) => image(href, el.getAttribute('sizes')),
        manifest: async (href) => {
          const icons = await fetch(href)
            .then((r) => r.json())
            .then((m) => m.icons, () => []);
          const got = await Promise.all(icons.map((icon) => image(icon.src, icon.sizes)));
          return icons.length > 0 && got.every((g) => g === 'loaded') ? 'loaded' : `icons: ${JSON.stringify(got)}`;
        },
      };
      const page = new DOMParser().parseFromString(await (await fetch('/index.html')).text(), 'text/html');
      const got = [];
      for (const el of page.querySelectorAll('link')) {
        const kind = [el.rel, el.getAttribute('as')].filter(Boolean).join(' ');
        const href = el.getAttribute('href');
        got.push([kind, href, load[kind] ? await load[kind](href, el) : 'no check for this kind']);
      }
      // The style sheets' own faces of the text font: one for Cyrillic, one for Latin.
      const faces = (await document.fonts.load('400 16px Onest', 'Привет, Velmor')).map((f) => f.status);
      // Events of the last loads may still be on their way.
      await new Promise((r) => setTimeout(r, 200));
      return { got, faces, violations };
    });
    for (const [kind, href, result] of outcome.got) assert.equal(result, 'loaded', `${kind} ${href}`);
    assert.deepEqual(
      [...new Set(outcome.got.map(([kind]) => kind))].sort(),
      ['apple-touch-icon', 'icon', 'manifest', 'modulepreload', 'preload font', 'preload style', 'stylesheet'],
    );
    assert.deepEqual(outcome.faces, ['loaded', 'loaded']);
    assert.deepEqual(outcome.violations, []);
  });

  // Last: it quits the program and starts it again.
  test('local storage and the keyring outlive a quit and a new start', async () => {
    const kept = { 'velmor.lastProject': 'проект-7', 'velmor.emoji.recent': '["👍","🎉"]' };
    await driven.run((kept) => {
      for (const [key, value] of Object.entries(kept)) window.__storage.kv.set(key, value);
    }, kept);
    await quit(driven);
    driven = await startDriven({ session });
    await driven.loadModule('src/core/storage.ts', '__storage');
    await loadBundle(driven, 'src/core/secure.ts', '__secure');
    const after = await driven.run(
      async (keys, logout) => ({
        kv: Object.fromEntries(keys.map((key) => [key, window.__storage.kv.get(key)])),
        logout: await window.__secure.secure.get(logout),
      }),
      Object.keys(kept),
      `${sessionKey}.logout`,
    );
    assert.deepEqual(after, { kv: kept, logout: 'выход ✓' });
  });
});

/** True while `pid` runs (a process that has ended but is not yet reaped does not). */
function running(pid) {
  const stat = processStat(pid);
  return stat !== null && stat[0] !== 'Z';
}

// With no keyring started by the test, the first lookup has the bus start one by itself: it must
// keep out of the user's folders and end with the session, not outlive the run.
test('a keyring the session bus starts by itself keeps to the session folders and ends with it', async () => {
  const session = await Session.start({ wm: false });
  let pid;
  try {
    await session.x('secret-tool', ['lookup', 'service', SERVICE, 'account', 'probe']).catch(() => null);
    const owner = await session.x('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.freedesktop.secrets']);
    pid = Number(/uint32 (\d+)/.exec(owner)[1]);
    const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    assert.equal(env.find((v) => v.startsWith('HOME=')), `HOME=${session.dir}`);
  } finally {
    await session.stop();
  }
  await waitFor(() => !running(pid), { what: 'the keyring to end with the session' });
});
