// The device session inside the real program, against the stand-in on the development origin: the
// token goes to the keyring and nowhere else, survives a restart, a step-up is typed into the real
// window, and a sign-out the server failed is sent again after the next sign-in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { lookupSecret, startKeyring } from './lib/keyring.mjs';
import { ROOT, Session, waitFor } from './lib/session.mjs';
import { probeScript } from './lib/session_probe.mjs';
import { withDevOrigin } from './lib/standin.mjs';
import { startDriven } from './lib/webdriver.mjs';

const SESSION_KEY = 'velmor.session.https_localhost_47443';
const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };

// The stand-in's own code module and the sample user's secret: the code a user's app would show.
async function currentCode() {
  const dist = join(ROOT, 'standin', 'dist', 'src');
  const { totp } = await import(pathToFileURL(join(dist, 'totp.js')).href);
  const { TOTP_SECRETS } = await import(pathToFileURL(join(dist, 'state.js')).href);
  return totp(TOTP_SECRETS.u1, Date.now());
}

async function withProbe(session) {
  const driven = await startDriven({ session });
  await driven.driver.executeScript(await probeScript());
  return driven;
}

// The probe's state appears with its first render, which a busy page can put off.
const state = (driven) => driven.run(() => window.__session.state?.status);

describe('the device session in the program', () => {
  test('signs in, keeps the token in the keyring only, confirms a step-up typed with real keys, signs out', async () => {
    await withDevOrigin(async (standin) => {
      const session = await Session.start();
      let driven;
      try {
        await startKeyring(session);
        driven = await withProbe(session);
        await waitFor(async () => (await state(driven)) === 'anonymous', { what: 'the first load' });

        // Signing in through the page's API.
        const signedIn = await driven.run(async (demo) => {
          const { api, applyLogin } = window.__session;
          const answer = await api.identity.login({ body: demo });
          await applyLogin(answer);
          return { answer, storage: JSON.stringify({ ...localStorage }) };
        }, DEMO);
        await waitFor(async () => (await state(driven)) === 'ready', { what: 'the session after signing in' });
        // What the sign-in answered, less the token the device session kept.
        assert.deepEqual(Object.keys(signedIn.answer).sort(), ['level', 'methods', 'user_id']);
        const record = JSON.parse(await lookupSecret(session, SESSION_KEY));
        assert.deepEqual(Object.keys(record).sort(), ['issuedAt', 'level', 'token']);
        assert.equal(record.level, 'mfa');
        assert.ok(Math.abs(record.issuedAt - Date.now()) < 120_000, String(record.issuedAt));
        assert.ok(!signedIn.storage.includes(record.token), 'the token is not in the page storage');
        let log = await standin.log();
        assert.ok(!log.some((entry) => entry.path === '/v1/auth/login'));
        const { device } = JSON.parse(log.find((entry) => entry.path === '/v1/auth/device/login').body);
        assert.equal(device.platform, 'macos');
        assert.ok(typeof device.name === 'string' && device.name.length >= 1 && [...device.name].length <= 64, device.name);

        // A new API key needs a step-up: the dialog opens in the window and the code is typed.
        await driven.run(() => {
          window.__created = null;
          window.__session.api.tenancy
            .create_api_key({ project_id: 'p1', body: { name: 'CI export' } }, { idempotencyKey: crypto.randomUUID() })
            .then((key) => ({ key }), (e) => ({ error: e.code }))
            .then((outcome) => {
              window.__created = outcome;
            });
        });
        await waitFor(() => driven.run(() => document.activeElement?.className === 'kit-code-field'), {
          what: 'the step-up dialog',
        });
        mkdirSync(join(ROOT, 'build', 'artifacts'), { recursive: true });
        await driven.screenshot(join(ROOT, 'build', 'artifacts', 'step-up-program.png'));
        const [windowId] = await session.visibleWindows();
        await session.x('xdotool', ['windowactivate', '--sync', windowId, 'type', '--delay', '60', await currentCode()]);
        const created = await waitFor(() => driven.run(() => window.__created), { what: 'the API key' });
        assert.ok(created.key, JSON.stringify(created));
        assert.match(created.key.key, /^vk_/);
        log = await standin.log();
        const creations = log.filter((entry) => entry.path === '/v1/projects/p1/api-keys');
        assert.equal(creations.length, 2, 'refused once, repeated once');
        assert.notEqual(creations[0].headers.authorization, creations[1].headers.authorization, 'with a re-issued token');
        assert.equal(creations[0].headers['idempotency-key'], creations[1].headers['idempotency-key']);
        assert.equal(JSON.parse(log.find((entry) => entry.path === '/v1/auth/step-up/totp').body).scope, 'security');
        assert.equal(await driven.run(() => document.querySelector('[role=dialog]')), null);
        const output = driven.output();
        assert.ok(!output.includes(record.token), 'the token is in no console line');

        // A new start finds the session in the keyring.
        await driven.stop();
        driven = await withProbe(session);
        await waitFor(async () => (await state(driven)) === 'ready', { what: 'the session after a restart' });

        // The server fails the sign-out: signed out here at once, the token kept to send again.
        await standin.control('script', { method: 'POST', path: '/v1/auth/logout', answers: [{ status: 502 }] });
        await driven.run(() => window.__session.logout());
        await waitFor(async () => (await state(driven)) === 'anonymous', { what: 'the signed-out state' });
        assert.equal(await lookupSecret(session, SESSION_KEY), null);
        assert.equal(await lookupSecret(session, `${SESSION_KEY}.logout`), record.token);
        await driven.run((demo) => window.__session.api.identity.login({ body: demo }), DEMO);
        assert.equal(await lookupSecret(session, `${SESSION_KEY}.logout`), record.token, 'kept until a call succeeds');
        await driven.run(() => window.__session.api.identity.session_info());
        await waitFor(async () => (await lookupSecret(session, `${SESSION_KEY}.logout`)) === null, { what: 'the re-sent sign-out' });
        log = await standin.log();
        const signOuts = log.filter((entry) => entry.path === '/v1/auth/logout');
        assert.deepEqual(signOuts.map((entry) => entry.headers.authorization), [`Bearer ${record.token}`, `Bearer ${record.token}`]);
      } finally {
        await driven?.stop();
        await session.stop();
      }
    });
  });
});
