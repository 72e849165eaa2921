// Runs the real program under Xvfb with a window manager, its own D-Bus session bus and its
// own empty XDG folders.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const PROGRAM = process.env.VELMOR_PROGRAM ?? join(ROOT, 'build', 'src', 'velmor');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let buf = '';
    const onData = (d) => {
      buf += d;
      const nl = buf.indexOf('\n');
      if (nl >= 0) {
        child.stdout.off('data', onData);
        resolve(buf.slice(0, nl).trim());
      }
    };
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`${what} exited with ${code}`)));
  });
}

export async function waitFor(fn, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export class Session {
  static async start({ wm = true } = {}) {
    const s = new Session();
    try {
      await s.#begin(wm);
    } catch (e) {
      // Whatever did start must end, or the test process would never exit.
      await s.stop();
      throw e;
    }
    return s;
  }

  async #begin(wm) {
    this.dir = mkdtempSync(join(tmpdir(), 'velmor-e2e-'));
    for (const d of ['data', 'config', 'cache', 'runtime']) mkdirSync(join(this.dir, d), { mode: 0o700 });
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.children.push(xvfb);
    this.display = `:${await firstLine(xvfb, 'Xvfb')}`;
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.children.push(bus);
    this.bus = await firstLine(bus, 'dbus-daemon');
    this.env = {
      ...process.env,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.bus,
      XDG_DATA_HOME: join(this.dir, 'data'),
      XDG_CONFIG_HOME: join(this.dir, 'config'),
      XDG_CACHE_HOME: join(this.dir, 'cache'),
      XDG_RUNTIME_DIR: join(this.dir, 'runtime'),
      NO_AT_BRIDGE: '1',
      LANG: process.env.LANG ?? 'C.UTF-8',
    };
    if (wm) {
      const openbox = this.spawn('openbox');
      await waitFor(
        async () => (await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).catch(() => '')).includes('window id'),
        { what: 'the window manager' },
      ).catch((e) => {
        if (openbox.exitCode !== null) e.message += ` (openbox exited with ${openbox.exitCode})`;
        if (openbox.output) e.message += `\n--- openbox ---\n${openbox.output}`;
        throw e;
      });
    }
  }

  constructor() {
    this.children = [];
  }

  get dataDir() {
    return join(this.dir, 'data', 'app.velmor.desktop');
  }

  async x(cmd, args) {
    const { stdout } = await run(cmd, args, { env: this.env });
    return stdout;
  }

  // Starts the program; resolves with the child process (its exit as `child.exited`).
  launch(args = [], { env = {} } = {}) {
    return this.spawn(PROGRAM, args, { env });
  }

  // Starts any program in this session's environment; it ends with the session.
  spawn(program, args = [], { env = {} } = {}) {
    // Its own process group, so that WebKit's helper processes end with it.
    const child = spawn(program, args, {
      env: { ...this.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    child.kill = (sig = 'SIGTERM') => {
      try {
        process.kill(-child.pid, sig);
      } catch {}
    };
    child.output = '';
    child.stdout.on('data', (d) => (child.output += d));
    child.stderr.on('data', (d) => (child.output += d));
    child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    this.children.push(child);
    return child;
  }

  async visibleWindows(name = '^Velmor$') {
    const out = await this.x('xdotool', ['search', '--onlyvisible', '--name', name]).catch(() => '');
    return out.split('\n').filter(Boolean);
  }

  async windowGeometry(id) {
    const info = await this.x('xwininfo', ['-id', id]);
    const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { width: num('Width'), height: num('Height') };
  }

  async stop() {
    const alive = (c) => c.exitCode === null && c.signalCode === null;
    for (const c of [...this.children].reverse()) {
      if (!alive(c)) continue;
      const gone = new Promise((r) => c.once('exit', r));
      c.kill('SIGTERM');
      await Promise.race([gone, sleep(3000)]);
      if (alive(c)) c.kill('SIGKILL');
      await Promise.race([gone, sleep(1000)]);
    }
    try {
      rmSync(this.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch {
      // a late writer may still hold a folder; the temporary folder is left behind then
    }
  }
}

// Runs fn with a fresh session and stops the session afterwards, whatever happens.
export async function withSession(fn) {
  const s = await Session.start();
  try {
    await fn(s);
  } finally {
    await s.stop();
  }
}
