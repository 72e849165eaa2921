// Drives the real program's page through WebKitWebDriver and a standard WebDriver client.
//
//   const driven = await startDriven({ args, env, session, binary });  // binary: the program by default
//   await driven.run(async (a) => ..., a);        // an async function run inside the page
//   await driven.driver.executeAsyncScript(...);  // or the WebDriver client itself
//   await driven.stop();
//
// WebKitWebDriver starts the program (a development build, which allows automation) inside the
// Session's Xvfb, D-Bus bus and XDG folders, and the session drives its main webview.
import { createServer } from 'node:net';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { WebDriver, Capabilities, error as wdError } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { Session, PROGRAM, ROOT, deadline, waitFor } from './session.mjs';

export const WEB_DIST = process.env.VELMOR_WEB_DIST ?? join(ROOT, 'build', 'web-dist');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function answers(url) {
  try {
    return (await fetch(url)).ok;
  } catch {
    return false;
  }
}

// Starts a session (or uses the one given, which the caller then stops) and opens a WebDriver
// session on the program started with `args` and extra environment `env`. Resolves when the
// page has loaded and its bridge object is there.
export async function startDriven({ args = [], env = {}, session = null, timeout = 30000, binary = PROGRAM } = {}) {
  const own = !session;
  session ??= await Session.start();
  let driverProcess;
  let driver;
  const stop = async () => {
    // A program that hangs never lets the WebDriver session end: it is killed below instead.
    if (driver) await deadline(driver.quit(), 10000, 'the WebDriver session to end').catch(() => {});
    driverProcess?.kill();
    if (own) await session.stop();
  };
  try {
    const port = await freePort();
    driverProcess = session.spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env });
    const url = `http://127.0.0.1:${port}`;
    await waitFor(() => answers(`${url}/status`), { timeout, what: 'WebKitWebDriver' });
    const capabilities = new Capabilities({
      'webkitgtk:browserOptions': { binary, args },
    });
    driver = await WebDriver.createSession(new ReportingExecutor(url, driverProcess), capabilities);
    // WebKitWebDriver never answers the new session when the program dies while starting.
    await deadline(driver.manage().setTimeouts({ script: timeout }), timeout, 'the WebDriver session to start');
    // A program that stops answering must fail the test, not hang it.
    const run = (fn, ...values) => deadline(runInPage(driver, fn, ...values), timeout + 5000, 'the page to answer');
    await waitFor(() => run(() => document.readyState === 'complete' && !!window.__VELMOR_IPC__), {
      timeout,
      what: 'the page to load',
    });
    return {
      driver,
      session,
      run,
      // Everything the program (and WebKitWebDriver) wrote, the page's console included.
      output: () => driverProcess.output,
      // The processes WebKitWebDriver started: the program and WebKit's helpers.
      processes: () => groupProcesses(driverProcess.pid),
      // A PNG of the page, once it has painted.
      screenshot: async (file) => {
        await run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        writeFileSync(file, await driver.takeScreenshot(), 'base64');
      },
      loadModule: (file, name) => loadModule(driver, file, name),
      stop,
    };
  } catch (e) {
    const output = driverProcess?.output ?? '';
    await stop();
    e.message += output ? `\n--- program output ---\n${output}` : '';
    throw e;
  }
}

// The processes of a process group, from /proc: { pid, name, exited }. A process counts as exited
// once it has begun to (the kernel's PF_EXITING flag): a program killed a moment ago is torn down
// for a while, its connections already closed.
const PF_EXITING = 0x4;
function groupProcesses(pgid) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const exited = rest[0] === 'Z' || rest[0] === 'X' || (Number(rest[6]) & PF_EXITING) !== 0;
      if (Number(rest[2]) === pgid) found.push({ pid: Number(pid), name, exited });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// A failed command says which command it was. WebKitWebDriver answers a command that the
// program's end (or its web process's) cut short with an "unknown error" and no message, and a
// driver that is gone answers nothing at all: those failures also tell which of the program's
// processes are left and what the program wrote last.
class ReportingExecutor extends Executor {
  constructor(url, driverProcess) {
    super(new HttpClient(url));
    this.driverProcess = driverProcess;
  }

  async execute(command) {
    try {
      return await super.execute(command);
    } catch (e) {
      const script = command.getParameters()?.script;
      const what = script ? `${command.getName()} (${script.replace(/\s+/g, ' ').slice(0, 160)})` : command.getName();
      e.message = `WebDriver ${what}: ${e.message || `${e.name} without a message`}`;
      const broken = !(e instanceof wdError.WebDriverError) || e.constructor === wdError.WebDriverError ||
        e instanceof wdError.NoSuchWindowError || e instanceof wdError.NoSuchSessionError;
      if (broken) {
        const left = groupProcesses(this.driverProcess.pid).map((p) => `${p.name} ${p.pid}${p.exited ? ' (exited)' : ''}`);
        e.message += `\n--- processes left: ${left.join(', ') || 'none'}\n--- program output ---\n${this.driverProcess.output.slice(-4000)}`;
      }
      throw e;
    }
  }
}

// Runs `fn` (a function, async or not, written as if inside the page) with JSON `values` as its
// arguments; resolves with its JSON result or rejects with the text of what it threw.
export async function runInPage(driver, fn, ...values) {
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => (${fn})(...arguments[0]))
       .then((value) => done({ value: value === undefined ? null : value }),
             (e) => done({ error: e instanceof Error ? e.message : String(e) }));`,
    values,
  );
  if ('error' in outcome) throw new PageError(outcome.error);
  return outcome.value;
}

export class PageError extends Error {}

// Makes a page module of the web project (TypeScript, no imports) available in the page as
// `window[name]`, so that a test can use the page's own code against the real program.
export async function loadModule(driver, file, name) {
  const ts = createRequire(join(ROOT, 'web', 'package.json'))('typescript');
  const source = readFileSync(join(ROOT, 'web', file), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  await driver.executeScript(
    `const exports = {}; const module = { exports };
     ${outputText}
     window[arguments[0]] = module.exports;`,
    name,
  );
}
