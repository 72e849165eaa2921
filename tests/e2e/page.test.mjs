// The embedded page as the real program serves it, checked from inside the page.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { ROOT, Session } from './lib/session.mjs';
import { WEB_DIST, startDriven } from './lib/webdriver.mjs';

function distFiles(dir = WEB_DIST) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? distFiles(join(dir, e.name)) : [join(dir, e.name)],
  );
}

describe('the page served from the asset table', () => {
  let driven;
  let startOutput;
  before(async () => {
    driven = await startDriven();
    startOutput = driven.output();
  });
  after(() => driven?.stop());

  test('shows the page (screenshot in build/artifacts/page.png)', async () => {
    const dir = join(ROOT, 'build', 'artifacts');
    mkdirSync(dir, { recursive: true });
    await driven.screenshot(join(dir, 'page.png'));
    // The start page's route has drawn (the splash while the session loads, or a page it went on to).
    const shown = await driven.run(() => new Promise((resolve) => {
      const look = () => {
        const start = document.querySelector('.app-stage > *');
        if (!start) return requestAnimationFrame(look);
        resolve({
          height: start.getBoundingClientRect().height,
          sheets: document.styleSheets.length,
          linked: document.querySelectorAll('link[rel=stylesheet]').length,
        });
      };
      look();
    }));
    assert.ok(shown.height > 0);
    // Every linked sheet and no other (no inline styles).
    assert.ok(shown.linked >= 2);
    assert.equal(shown.sheets, shown.linked);
  });

  test('the document runs three module scripts in order: the module runtime, the published packages, the entry', async () => {
    const index = readFileSync(join(WEB_DIST, 'index.html'), 'utf8');
    const scripts = [...index.matchAll(/<script type="module"[^>]*src="([^"]+)"/g)].map((m) => m[1]);
    assert.equal(scripts.length, 3, index);
    const [runtime, packages, entry] = scripts.map((src) => readFileSync(join(WEB_DIST, src), 'utf8'));
    const imports = (code) => [...code.matchAll(/\bfrom\s*"\.\/([^"]+)"/g)].map((m) => `/assets/${m[1]}`);
    assert.deepEqual(imports(runtime), [], 'the runtime needs nothing');
    assert.deepEqual(imports(packages), [scripts[0]], 'the packages need the runtime alone');
    assert.ok(imports(entry).includes(scripts[1]), 'the entry uses the packages');
    assert.match(scripts[2], /^\/assets\/index-/);
    // The page the program shows is this document, its scripts admitted by its policy.
    const running = await driven.run(() => [...document.scripts].map((s) => new URL(s.src).pathname));
    assert.deepEqual(running, scripts);
  });

  test('every file is served with the bytes of the page build', async () => {
    const files = distFiles().map((file) => ({
      path: '/' + relative(WEB_DIST, file).split('\\').join('/'),
      sha: createHash('sha256').update(readFileSync(file)).digest('hex'),
    }));
    const served = await driven.run(async (paths) => {
      const out = {};
      for (const path of paths) {
        const r = await fetch(path);
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()));
        out[path] = {
          sha: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''),
          type: r.headers.get('content-type'),
          encoding: r.headers.get('content-encoding'),
          allowOrigin: r.headers.get('access-control-allow-origin'),
        };
      }
      return out;
    }, files.map((f) => f.path));
    for (const { path, sha } of files) {
      assert.equal(served[path].sha, sha, path);
      assert.equal(served[path].encoding, null, path);
      assert.equal(served[path].allowOrigin, 'app://localhost', path);
    }
    assert.equal(served['/index.html'].type, 'text/html');
    assert.equal(served['/global.css'].type, 'text/css');
    for (const f of files.filter((f) => f.path.endsWith('.js'))) assert.equal(served[f.path].type, 'text/javascript');
  });

  test('paths resolve as the serving rules say, through WebKit', async () => {
    const index = readFileSync(join(WEB_DIST, 'index.html'), 'utf8');
    const global = readFileSync(join(WEB_DIST, 'global.css'), 'utf8');
    const cases = [
      ['/', index, 'text/html'],
      ['/projects/7/conversations?tab=all#x', index, 'text/html'],
      ['/global.css/', global, 'text/css'],
      ['/global.css//', index, 'text/html'],
      ['/%67lobal%2Ecss', global, 'text/css'],
      ['/Global.css', index, 'text/css'],
      ['/x.CSS', index, 'text/css'],
    ];
    const got = await driven.run(async (paths) => {
      const out = [];
      for (const p of paths) {
        const r = await fetch(p);
        out.push([r.status, await r.text(), r.headers.get('content-type')]);
      }
      return out;
    }, cases.map((c) => c[0]));
    cases.forEach(([path, body, type], i) => assert.deepEqual(got[i], [200, body, type], path));
  });

  test('the origin is a secure, non-opaque one with storage and UUIDs', async () => {
    const env = await driven.run(() => {
      localStorage.setItem('velmor.probe', '1');
      sessionStorage.setItem('velmor.probe', '2');
      return {
        origin: location.origin,
        secure: isSecureContext,
        local: localStorage.getItem('velmor.probe'),
        session: sessionStorage.getItem('velmor.probe'),
        uuid: crypto.randomUUID(),
      };
    });
    assert.equal(env.origin, 'app://localhost');
    assert.equal(env.secure, true);
    assert.equal(env.local, '1');
    assert.equal(env.session, '2');
    assert.match(env.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  test('the security policy lists every script hash and refuses what the page did not bring', async () => {
    const scripts = distFiles().filter((f) => f.endsWith('.js'));
    // Files with the same bytes (small route files) share one hash in the policy.
    const hashes = [...new Set(scripts.map((f) => `'sha256-${createHash('sha256').update(readFileSync(f)).digest('base64')}'`))];
    hashes.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    const policy = await driven.run(async () => (await fetch('/')).headers.get('content-security-policy'));
    const directives = Object.fromEntries(
      policy.split('; ').map((d) => [d.slice(0, d.indexOf(' ')), d.slice(d.indexOf(' ') + 1)]),
    );
    assert.equal(directives['script-src'], ["'self'", ...hashes].join(' '));
    assert.equal(directives['style-src'], "'self' 'unsafe-inline'");

    // Nothing the page loaded by itself broke the policy.
    assert.doesNotMatch(startOutput, /SECURITY ERROR|Content Security Policy/);

    let requests = 0;
    const server = createServer((_, res) => {
      requests += 1;
      res.setHeader('access-control-allow-origin', '*');
      res.end('reached');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const outcome = await driven.run(
        (url) =>
          new Promise((resolve) => {
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true';
            document.head.append(s);
            fetch(url).then(
              () => resolve({ fetched: true }),
              () =>
                setTimeout(() => resolve({ fetched: false, inline: window.__inlineRan === true, violations }), 200),
            );
          }),
        `http://127.0.0.1:${server.address().port}/`,
      );
      assert.equal(outcome.fetched, false);
      assert.equal(outcome.inline, false);
      assert.deepEqual(outcome.violations.map((v) => v.replace(/-elem$/, '')).sort(), ['connect-src', 'script-src']);
      assert.equal(requests, 0);
      // The console check above would have seen such refusals.
      assert.match(driven.output(), /SECURITY ERROR/);
    } finally {
      server.close();
    }
  });
});

test('a stored zoom of 1.25 is the page zoom once the window shows', async () => {
  const session = await Session.start();
  try {
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, 'settings.json'), '{"zoom":1.25}');
    const driven = await startDriven({ session });
    try {
      // The window's 1280 x 820 points hold 1024 x 656 CSS pixels at 1.25.
      assert.deepEqual(await driven.run(() => ({ width: innerWidth, height: innerHeight })), {
        width: 1024,
        height: 656,
      });
    } finally {
      await driven.stop();
    }
  } finally {
    await session.stop();
  }
});
