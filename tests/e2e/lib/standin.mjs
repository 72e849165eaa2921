// The stand-in API server (standin/) for end-to-end files, which run several at a time.
//
//   const standin = await startStandin({ web });   // a private one on free loopback ports, plain http
//   await standin.control('script', { method, path, answers });
//   await standin.log();  await standin.close();
//
//   await withDevOrigin(async (standin) => { ... });
//
// The development build talks to one fixed origin, https://localhost:47443. `withDevOrigin` holds
// an exclusive lock on it (flock on build/dev-origin.lock, shared by every process of the run) while
// a fresh stand-in serves there, so that no scripted fault, reset or clock change of one file
// reaches another's program. Anything else that listens on that origin takes the same lock
// (`holdDevOrigin`).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { deadline, firstLine, ROOT } from './session.mjs';

export const DEV_ORIGIN = 'https://localhost:47443';
const DEV_PORT = 47443;
const MAIN = join(ROOT, 'standin', 'dist', 'src', 'main.js');
const LOCK = join(ROOT, 'build', 'dev-origin.lock');

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  return gone;
}

async function launch(args) {
  if (!existsSync(MAIN)) throw new Error(`the stand-in is not built: run "npx tsc -p ." in ${join(ROOT, 'standin')}`);
  const child = spawn(process.execPath, [MAIN, '--http-port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const line = await firstLine(child, 'the stand-in');
  // "stand-in: API on https://localhost:N and http://127.0.0.1:N; ..."
  const httpOrigin = /http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0];
  if (!httpOrigin) {
    await stopChild(child);
    throw new Error(`the stand-in did not report its port: ${line}`);
  }
  child.stdout.resume();
  child.stderr.resume();
  // GET without a body, POST with one; the answer's JSON (null when it has none). A refused control
  // call fails the test that made it.
  const control = async (path, body) => {
    const answer = await fetch(`${httpOrigin}/_control/${path}`, body === undefined ? {} : {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`control ${path}: ${answer.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  return {
    httpOrigin,
    control,
    log: () => control('log'),
    close: () => stopChild(child),
  };
}

/** A private stand-in on a free loopback port, plain http; `web` is a built page served at "/". */
export function startStandin({ web } = {}) {
  return launch(web ? ['--web', web] : []);
}

/**
 * Waits for the exclusive hold on the development origin; resolves with its release. The hold is
 * a `flock` child: it ends, and the lock with it, when released or when this process dies.
 */
export async function holdDevOrigin() {
  mkdirSync(join(ROOT, 'build'), { recursive: true });
  const holder = spawn('flock', ['--exclusive', LOCK, 'sh', '-c', 'echo held; exec cat >/dev/null'], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  await firstLine(holder, 'flock');
  return () => {
    const gone = new Promise((resolve) => holder.once('exit', resolve));
    holder.stdin.end();
    return gone;
  };
}

/**
 * Runs `fn` with a fresh stand-in on the development origin (with the development certificate),
 * holding the origin for this file alone; stops the stand-in and lets go of the origin afterwards,
 * whatever `fn` does. A `timeout` counts from the moment the origin is held: waiting for other
 * files, which can take minutes on a slow machine, is no part of a test's time. The origin is let
 * go only once `fn` has ended, also after the timeout.
 */
export async function withDevOrigin(fn, { timeout } = {}) {
  const release = await holdDevOrigin();
  const work = (async () => {
    let standin;
    try {
      standin = await launch([
        '--https-port', String(DEV_PORT),
        '--cert', join(ROOT, '.dev', 'localhost.pem'),
        '--key', join(ROOT, '.dev', 'localhost.key'),
      ]);
      return await fn({ ...standin, origin: DEV_ORIGIN });
    } finally {
      await standin?.close();
      await release();
    }
  })();
  return timeout ? deadline(work, timeout, `the test to end within ${timeout} ms of holding the origin`) : work;
}
