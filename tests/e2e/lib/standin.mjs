// INTERIM (sign-in screens' branch): the shared stand-in helper for end-to-end files; the harness
// work replaces this file with the full version (same API). Only `startStandin` is here.
import { existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT } from './session.mjs';

const STANDIN = join(ROOT, 'standin');

async function standinModule() {
  const server = join(STANDIN, 'dist', 'src', 'server.js');
  if (!existsSync(server)) execFileSync('npx', ['tsc', '-p', '.'], { cwd: STANDIN, stdio: 'inherit' });
  return import(pathToFileURL(server).href);
}

/** A private stand-in on an ephemeral loopback port (plain http), serving `web` at "/" when given. */
export async function startStandin({ web } = {}) {
  const { startStandin: start } = await standinModule();
  const standin = await start({ http: { port: 0 }, ...(web ? { webRoot: web } : {}) });
  const httpOrigin = standin.httpUrl;
  const control = async (path, body) => {
    const response = await fetch(httpOrigin + path, body === undefined ? {} : {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    const text = await response.text();
    return text ? JSON.parse(text) : undefined;
  };
  return { httpOrigin, control, log: () => control('/_control/log'), close: () => standin.close() };
}
