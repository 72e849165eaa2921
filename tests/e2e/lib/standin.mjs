// INTERIM minimal stand-in helpers for end-to-end files; the shared version replaces this file.
//   startStandin({ web? })        a private stand-in on an ephemeral loopback port (plain http)
//   withDevOrigin(async (s) => …) the fixed development origin, one test file at a time
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, sleep } from './session.mjs';

const STANDIN = join(ROOT, 'standin');

async function serverModule() {
  const file = join(STANDIN, 'dist', 'src', 'server.js');
  if (!existsSync(file)) execFileSync('npx', ['tsc', '-p', '.'], { cwd: STANDIN, stdio: 'inherit' });
  return import(pathToFileURL(file).href);
}

function handle(server, origin) {
  return {
    control: async (path, body) => {
      const response = await fetch(`${origin}/_control/${path.replace(/^\/+/, '')}`, {
        method: body === undefined && !/^(reset|script)/.test(path) ? 'GET' : 'POST',
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return response.status === 204 ? null : response.json();
    },
    log: async () => (await fetch(`${origin}/_control/log`)).json(),
    close: () => server.close(),
  };
}

export async function startStandin({ web } = {}) {
  const { startStandin: start } = await serverModule();
  const server = await start({ http: { port: 0 }, webRoot: web });
  return { httpOrigin: server.httpUrl, ...handle(server, server.httpUrl) };
}

// Files in one test run share the fixed port: a lock folder naming its holder's process.
const LOCK = join(ROOT, 'build', 'dev-origin.lock');

function holderAlive() {
  try {
    process.kill(Number(readFileSync(join(LOCK, 'pid'), 'utf8')), 0);
    return true;
  } catch {
    return false;
  }
}

export async function withDevOrigin(fn) {
  for (;;) {
    try {
      mkdirSync(LOCK);
      writeFileSync(join(LOCK, 'pid'), String(process.pid));
      break;
    } catch {
      if (!holderAlive()) rmSync(LOCK, { recursive: true, force: true });
      else await sleep(200);
    }
  }
  let server;
  try {
    const { startStandin: start } = await serverModule();
    server = await start({
      https: { port: 47443, cert: join(ROOT, '.dev', 'localhost.pem'), key: join(ROOT, '.dev', 'localhost.key') },
      // The test's own control calls go over plain http.
      http: { port: 0 },
    });
    return await fn({ httpsOrigin: server.httpsUrl, httpOrigin: server.httpUrl, ...handle(server, server.httpUrl) });
  } finally {
    await server?.close();
    rmSync(LOCK, { recursive: true, force: true });
  }
}
