// INTERIM, minimal: the shared way for end-to-end files to run the stand-in (the page-core issue's
// version replaces this file with the same API).
//   startStandin({ web? })  a private stand-in on an ephemeral loopback port (plain http)
//   withDevOrigin(fn)       the stand-in on the development origin https://localhost:47443, one
//                           file at a time (a lock across processes), stopped after `fn`
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, sleep } from './session.mjs';

export const DEV_ORIGIN = 'https://localhost:47443';
const STANDIN = join(ROOT, 'standin');

async function server() {
  const entry = join(STANDIN, 'dist', 'src', 'server.js');
  if (!existsSync(entry)) execFileSync('npx', ['--no-install', 'tsc', '-p', '.'], { cwd: STANDIN, stdio: 'inherit' });
  return import(pathToFileURL(entry).href);
}

function handle(standin, extra = {}) {
  const httpOrigin = standin.httpUrl;
  return {
    httpOrigin,
    ...extra,
    /** GET without a body, POST with one; `path` under /_control/ unless it starts with "/". */
    async control(path, body) {
      const url = `${httpOrigin}${path.startsWith('/') ? path : `/_control/${path}`}`;
      const response = await fetch(url, body === undefined ? {} : {
        method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
      });
      if (!response.ok) throw new Error(`control ${path}: ${response.status} ${await response.text()}`);
      return response.status === 204 ? null : response.json();
    },
    log: () => fetch(`${httpOrigin}/_control/log`).then((r) => r.json()),
    close: () => standin.close(),
  };
}

export async function startStandin({ web } = {}) {
  const { startStandin: start } = await server();
  return handle(await start({ http: { port: 0 }, ...(web ? { webRoot: web } : {}) }));
}

// A lock directory holding the owner's pid; one left by a process that died is taken over.
async function lock(dir) {
  mkdirSync(join(dir, '..'), { recursive: true });
  for (;;) {
    try {
      mkdirSync(dir);
      writeFileSync(join(dir, 'pid'), String(process.pid));
      return () => rmSync(dir, { recursive: true, force: true });
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
      let owner = 0;
      try {
        owner = Number(readFileSync(join(dir, 'pid'), 'utf8'));
        process.kill(owner, 0);
      } catch {
        if (owner) rmSync(dir, { recursive: true, force: true });
      }
      await sleep(200);
    }
  }
}

export async function withDevOrigin(fn) {
  const unlock = await lock(join(ROOT, 'build', 'locks', 'dev-origin'));
  try {
    const { startStandin: start } = await server();
    const tls = { port: 47443, cert: join(ROOT, '.dev', 'localhost.pem'), key: join(ROOT, '.dev', 'localhost.key') };
    let standin;
    // A server that does not take the lock may still hold the port for a while.
    for (let tries = 0; !standin; tries += 1) {
      try {
        standin = await start({ http: { port: 0 }, https: tls });
      } catch (e) {
        if (e.code !== 'EADDRINUSE' || tries > 600) throw e;
        await sleep(500);
      }
    }
    const handleOf = handle(standin, { origin: DEV_ORIGIN });
    try {
      return await fn(handleOf);
    } finally {
      await handleOf.close();
    }
  } finally {
    unlock();
  }
}
