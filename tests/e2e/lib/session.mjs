// Runs the real program under Xvfb with a window manager, its own D-Bus session bus and its
// own empty XDG folders.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const PROGRAM = process.env.VELMOR_PROGRAM ?? join(ROOT, 'build', 'src', 'velmor');

// The reports a sanitized program wrote (scripts/sanitize.sh): the files named by the log_path of
// ASAN_OPTIONS and UBSAN_OPTIONS, path and text. Empty for a plain build, which sets neither.
export function sanitizerReports() {
  const found = [];
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) {
    const path = process.env[name]?.match(/(?:^|:)log_path=([^:]+)/)?.[1];
    if (!path) continue;
    let files = [];
    try {
      files = readdirSync(dirname(path)).filter((f) => f.startsWith(`${basename(path)}.`));
    } catch {
      // no folder: nothing was written
    }
    for (const f of files) found.push({ path: join(dirname(path), f), text: readFileSync(join(dirname(path), f), 'utf8') });
  }
  return found;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the first line the child writes; rejects, with what it wrote to its error stream,
// when it exits first.
export function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let buf = '';
    let errors = '';
    const onError = (d) => (errors += d);
    const onData = (d) => {
      buf += d;
      const nl = buf.indexOf('\n');
      if (nl >= 0) {
        child.stdout.off('data', onData);
        child.stderr?.off('data', onError);
        child.off('exit', onExit);
        resolve(buf.slice(0, nl).trim());
      }
    };
    const onExit = (code) => reject(new Error(`${what} exited with ${code}${errors ? `\n${errors}` : ''}`));
    child.stderr?.on('data', onError);
    child.stdout.on('data', onData);
    child.once('exit', onExit);
  });
}

// `explain`, when given, adds what it finds to the error of a wait that timed out.
export async function waitFor(fn, { timeout = 15000, interval = 100, what = 'condition', explain } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) {
      const found = explain ? await explain().catch((e) => `(could not tell: ${e.message})`) : '';
      throw new Error(`timed out waiting for ${what}${found ? `\n${found}` : ''}`);
    }
    await sleep(interval);
  }
}

// Settles as `promise` does, or rejects once `ms` have passed.
export function deadline(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/** `child`, started `detached`, is killed with its whole process group. */
function killsGroup(child) {
  child.kill = (sig = 'SIGTERM') => {
    try {
      process.kill(-child.pid, sig);
    } catch {}
  };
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
    // -noreset: the server must not reset when a probe, the last client, disconnects while the
    // next one is still connecting. -r: no key repeats; a key's release that comes late on a busy
    // machine would otherwise press it again (a second Alt+F4 closes the dialog it opened).
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset', '-r'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.children.push(xvfb);
    this.display = `:${await firstLine(xvfb, 'Xvfb')}`;
    const folders = {
      XDG_DATA_HOME: join(this.dir, 'data'),
      XDG_CONFIG_HOME: join(this.dir, 'config'),
      XDG_CACHE_HOME: join(this.dir, 'cache'),
      XDG_RUNTIME_DIR: join(this.dir, 'runtime'),
    };
    // A service the bus starts by itself (the keyring, asked for before a test started its own)
    // gets the bus's environment and process group: it keeps to the session's folders, never the
    // user's, and ends with the bus instead of outliving the run.
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
      env: { ...process.env, ...folders, HOME: this.dir },
      detached: true,
    });
    killsGroup(bus);
    this.children.push(bus);
    this.bus = await firstLine(bus, 'dbus-daemon');
    this.env = {
      ...process.env,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.bus,
      ...folders,
      NO_AT_BRIDGE: '1',
      // No sound device here: every real audio sink is ranked out, so WebKit's player plays into
      // GStreamer's null sink (a clocked fakesink) instead of probing for a sound server.
      GST_PLUGIN_FEATURE_RANK: ['pulsesink', 'pipewiresink', 'alsasink', 'jackaudiosink', 'oss4sink', 'osssink', 'openalsink']
        .map((sink) => `${sink}:NONE`).join(','),
      LANG: process.env.LANG ?? 'C.UTF-8',
    };
    if (wm) {
      // openbox gives up at once when the display does not answer yet: it starts only once it does.
      await waitFor(() => this.x('xprop', ['-root']).then(() => true, () => false), { what: 'the display' });
      // The first key a test sends through XTEST moves the core keyboard onto XTEST's device, which
      // tells every client that the keyboard map changed. The window manager then drops and takes
      // again its key grabs: a key pressed meanwhile (the F4 of the first Alt+F4) went to the
      // focused window instead. Moved before the window manager starts, it has nothing to undo.
      await this.x('xdotool', ['key', 'shift']);
      const openbox = this.spawn('openbox');
      const managed = waitFor(
        async () => (await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'),
        { what: 'the window manager' },
      );
      const exited = openbox.exited.then(({ code }) => {
        throw new Error(`openbox exited with ${code}`);
      });
      await Promise.race([managed, exited]).catch((e) => {
        e.message += `\n--- openbox ---\n${openbox.output}`;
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
    killsGroup(child);
    child.output = '';
    child.stdout.on('data', (d) => (child.output += d));
    child.stderr.on('data', (d) => (child.output += d));
    child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    this.children.push(child);
    return child;
  }

  // The ids of the windows that `xdotool search` finds with `args`. It exits 1 with no output when
  // nothing matches. Its walk of the window tree is not atomic: a window destroyed meanwhile (a
  // menu, a tooltip) makes it fail with BadWindow, an answer about no state at all, so the walk is
  // made again. Any other failure fails the caller with its own error.
  async search(args) {
    for (;;) {
      try {
        return (await this.x('xdotool', ['search', ...args])).split('\n').filter(Boolean);
      } catch (e) {
        if (e.code === 1 && e.stdout === '' && e.stderr === '') return [];
        if (e.code !== 1 || !/^X Error of failed request: {2}BadWindow/.test(e.stderr)) throw e;
      }
    }
  }

  visibleWindows(name = '^Velmor$') {
    return this.search(['--onlyvisible', '--name', name]);
  }

  // The name of the pointer's cursor: the window manager shows "fleur" while it moves a window.
  async cursorName() {
    return (await this.x('python3', [join(dirname(fileURLToPath(import.meta.url)), 'cursor_name.py')])).trim();
  }

  // What the display shows and what the processes wrote: for the error of a wait that timed out.
  async describe() {
    const active = (await this.x('xprop', ['-root', '_NET_ACTIVE_WINDOW'])).trim();
    const shown = [];
    for (const id of await this.search(['--onlyvisible', '--name', '.'])) {
      shown.push(`${id} "${(await this.x('xdotool', ['getwindowname', id]).catch(() => '?')).trim()}"`);
    }
    const output = this.children
      .filter((c) => c.output)
      .map((c) => `--- ${basename(c.spawnfile)} ---\n${c.output.slice(-4000)}`);
    return [active, `shown: ${shown.join(', ') || 'none'}`, ...output].join('\n');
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
    // A process one of them started may outlive it, holding its output (a service the bus started
    // writes where the bus does): our ends are closed, or the test file could never end.
    for (const c of this.children) {
      c.stdout?.destroy();
      c.stderr?.destroy();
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
