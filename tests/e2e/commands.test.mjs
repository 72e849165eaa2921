// The command table from inside the real page: names, argument binding and the shell's answers,
// called through the page's own IPC library.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, sleep, waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';

const VERSION = readFileSync(join(ROOT, 'CMakeLists.txt'), 'utf8').match(/project\(velmor VERSION (\S+)/)[1];

// The launcher-entry "Update" signals seen on the session's bus, as { app, count, visible }.
function launcherSignals(monitor) {
  return monitor.output
    .split(/^signal /m)
    .filter((block) => block.includes('interface=com.canonical.Unity.LauncherEntry; member=Update'))
    .map((block) => ({
      app: block.match(/string "(application:\/\/[^"]*)"/)?.[1],
      count: Number(block.match(/string "count"\s+variant\s+int64 (-?\d+)/)?.[1]),
      visible: block.match(/string "count-visible"\s+variant\s+boolean (\w+)/)?.[1] === 'true',
    }));
}

describe('the command table from the page', () => {
  let driven;
  let monitor;
  before(async () => {
    driven = await startDriven();
    await driven.loadModule('src/core/ipc.ts', '__ipc');
    monitor = driven.session.spawn('dbus-monitor', ['--session', "type='signal',interface='com.canonical.Unity.LauncherEntry'"]);
    // The monitor has taken its place on the bus once it reports losing its own name.
    await waitFor(() => monitor.output.includes('member=NameLost'), { what: 'dbus-monitor' });
  });
  after(() => driven?.stop());

  const call = (command, args) =>
    driven.run(
      async (command, args) => {
        try {
          return { value: await window.__ipc.invoke(command, args) };
        } catch (e) {
          return { error: String(e) };
        }
      },
      command,
      args,
    );

  test('desktop_state answers the record with its eight keys in order', async () => {
    const text = await driven.run(async () => {
      const r = await fetch('ipc://localhost/desktop_state', {
        method: 'POST',
        body: '{}',
        headers: { 'content-type': 'application/json' },
      });
      return r.text();
    });
    const state = JSON.parse(text);
    assert.deepEqual(Object.keys(state), [
      'visible', 'fullscreen', 'doNotDisturb', 'autostart', 'updates', 'zoom', 'version', 'deviceName',
    ]);
    const { deviceName, ...rest } = state;
    assert.deepEqual(rest, {
      visible: true,
      fullscreen: false,
      doNotDisturb: false,
      autostart: false,
      updates: false,
      zoom: 1,
      version: VERSION,
    });
    assert.ok(deviceName.length > 0 && [...deviceName].length <= 64, deviceName);
    // The page's library hands the same record over, keys in the same order (read in the page:
    // WebDriver's transport does not keep the order of an object's keys).
    assert.deepEqual(await driven.run(async () => Object.keys(await window.__ipc.invoke('desktop_state'))), Object.keys(state));
  });

  test('set_badge binds an exact i64 and ignores a page key named "app"', async () => {
    const invalid = (message) => ({ error: `invalid args \`count\` for command \`set_badge\`: ${message}` });
    const cases = [
      [{ count: 3.5 }, invalid('invalid type: floating point `3.5`, expected i64')],
      [{ count: '3' }, invalid('invalid type: string "3", expected i64')],
      [{ count: 2 ** 63 }, invalid('invalid value: integer `9223372036854776000`, expected i64')],
      [{}, { error: 'command set_badge missing required key count' }],
      [{ count: 3, app: 1 }, { value: null }],
    ];
    for (const [args, expected] of cases) assert.deepEqual(await call('set_badge', args), expected, JSON.stringify(args));

    // Only the good call reached the dock: the refused ones sent nothing before it.
    await waitFor(() => launcherSignals(monitor).length > 0, { what: 'the launcher signal' });
    await sleep(300);
    assert.deepEqual(launcherSignals(monitor), [
      { app: 'application://app.velmor.desktop.desktop', count: 3, visible: true },
    ]);
  });

  test('names match exactly; a bad argument stops the command before it runs', async () => {
    const notFound = (name) => ({ error: `Command ${name} not found` });
    const cases = [
      ['Zoom', { step: 1 }, notFound('Zoom')],
      ['desktop_state ', {}, notFound('desktop_state ')],
      ['desktop_stat', {}, notFound('desktop_stat')],
      ['desktop_state_x', {}, notFound('desktop_state_x')],
      // Bound in order: id, code, reason.
      ['socket_close', { id: 1, code: 1000 }, { error: 'command socket_close missing required key reason' }],
      ['socket_close', { code: 'x' }, { error: 'command socket_close missing required key id' }],
      [
        'socket_close',
        { id: 1, code: 65536 },
        { error: 'invalid args `code` for command `socket_close`: invalid value: integer `65536`, expected u16' },
      ],
    ];
    for (const [command, args, expected] of cases) assert.deepEqual(await call(command, args), expected, command);
  });
});
