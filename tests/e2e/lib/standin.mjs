// The stand-in API server for end-to-end files.
//
//   const standin = await startStandin({ web });   // private, plain http on an ephemeral port
//   await withDevOrigin(async (standin) => …);     // on the development origin, one file at a time
//
// Each answers { httpOrigin, control(path, body?), log(), close() }.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT, sleep } from './session.mjs';

const STANDIN = join(ROOT, 'standin');
export const DEV_ORIGIN = 'https://localhost:47443';

async function server() {
  const built = join(STANDIN, 'dist', 'src', 'server.js');
  if (!existsSync(built)) execFileSync('npx', ['--no-install', 'tsc', '-p', '.'], { cwd: STANDIN, stdio: 'inherit' });
  return import(pathToFileURL(built).href);
}

function handle(started) {
  const httpOrigin = started.httpUrl;
  return {
    httpOrigin,
    async control(path, body) {
      const answer = await fetch(`${httpOrigin}/_control/${path}`, {
        method: 'POST',
        body: JSON.stringify(body ?? {}),
      });
      if (!answer.ok) throw new Error(`control ${path}: ${answer.status} ${await answer.text()}`);
    },
    log: async () => (await fetch(`${httpOrigin}/_control/log`)).json(),
    close: () => started.close(),
  };
}

export async function startStandin({ web } = {}) {
  const { startStandin: start } = await server();
  return handle(await start({ http: { port: 0 }, ...(web ? { webRoot: web } : {}) }));
}

// One holder of the development origin at a time, across the test processes of this checkout.
const LOCK = join(ROOT, 'build', 'dev-origin.lock');

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function lock() {
  mkdirSync(join(ROOT, 'build'), { recursive: true });
  for (;;) {
    try {
      mkdirSync(LOCK);
      writeFileSync(join(LOCK, 'pid'), String(process.pid));
      return;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      const holder = Number(readFileSync(join(LOCK, 'pid'), { encoding: 'utf8', flag: 'a+' }) || 0);
      if (holder && !alive(holder)) rmSync(LOCK, { recursive: true, force: true });
      else await sleep(250);
    }
  }
}

export async function withDevOrigin(fn) {
  await lock();
  let standin;
  try {
    const { startStandin: start } = await server();
    const dev = join(ROOT, '.dev');
    if (!existsSync(join(dev, 'localhost.pem'))) execFileSync(join(ROOT, 'scripts', 'dev-ca.sh'));
    standin = handle(await start({
      http: { port: 0 },
      https: { port: Number(new URL(DEV_ORIGIN).port), cert: join(dev, 'localhost.pem'), key: join(dev, 'localhost.key') },
    }));
    return await fn(standin);
  } finally {
    await standin?.close();
    rmSync(LOCK, { recursive: true, force: true });
  }
}
