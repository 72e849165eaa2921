import { afterEach, describe, expect, test, vi } from 'vitest';
import { DESKTOP_STATE, FakeNative, LINUX, loadFresh, MAC, settle, type LoadOptions } from './fakeNative';

let native: FakeNative;
async function load(options: LoadOptions = {}) {
  const loaded = await loadFresh(() => Promise.all([import('./facade'), import('./device')]), options);
  native = loaded.native;
  const [{ desktop }, device] = loaded.module;
  return { desktop, device };
}

afterEach(() => {
  delete window.__VELMOR_IPC__;
  vi.restoreAllMocks();
});

const sized = (n: number) => new Blob([new Uint8Array(n)]);

describe('files.save', () => {
  test('2,500,000 bytes go in chunks of 1,048,576, 1,048,576 and 402,848, then the draft is kept', async () => {
    const { desktop } = await load({ setup: (n) => (n.commands.save_begin = () => 42) });
    expect(await desktop.files.save({ name: 'report.csv', data: sized(2_500_000) })).toBe(true);
    const saving = native.calls.filter((c) => c.command.startsWith('save_'));
    expect(saving.map((c) => [c.command, c.args instanceof Uint8Array ? c.args.length : c.args, c.headers['x-id']])).toEqual([
      ['save_begin', { name: 'report.csv' }, undefined],
      ['save_write', 1_048_576, '42'],
      ['save_write', 1_048_576, '42'],
      ['save_write', 402_848, '42'],
      ['save_finish', { id: 42, keep: true }, undefined],
    ]);
  });

  test('a cancelled dialog sends nothing more; empty data is still finished', async () => {
    const { desktop } = await load({ setup: (n) => (n.commands.save_begin = () => null) });
    expect(await desktop.files.save({ name: 'a.txt', data: sized(10) })).toBe(false);
    native.commands.save_begin = () => 0;
    expect(await desktop.files.save({ name: 'b.txt', data: sized(0) })).toBe(true);
    expect(native.calls.filter((c) => c.command.startsWith('save_')).map((c) => [c.command, c.args])).toEqual([
      ['save_begin', { name: 'a.txt' }],
      ['save_begin', { name: 'b.txt' }],
      ['save_finish', { id: 0, keep: true }],
    ]);
  });

  test('a failed write abandons the draft, whatever that answers, and fails with the write\'s error', async () => {
    const { desktop } = await load({
      setup: (n) => {
        n.commands.save_begin = () => 3;
        let writes = 0;
        n.commands.save_write = () => {
          writes += 1;
          if (writes === 2) throw 'No space left on device (os error 28)';
          return null;
        };
        n.commands.save_finish = () => {
          throw 'no such file';
        };
      },
    });
    await expect(desktop.files.save({ name: 'big.bin', data: sized(3_000_000) })).rejects.toBe(
      'No space left on device (os error 28)',
    );
    expect(native.commandNames().filter((c) => c.startsWith('save_'))).toEqual([
      'save_begin',
      'save_write',
      'save_write',
      'save_finish',
    ]);
    expect(native.argsOf('save_finish')).toEqual([{ id: 3, keep: false }]);
  });
});

describe('the facade\'s members', () => {
  test('each calls its command with its arguments', async () => {
    const { desktop } = await load({
      setup: (n) => {
        n.commands.notify_show = () => true;
        n.commands.notify_permission = () => 'undetermined';
        n.commands.update_check = () => null;
        n.commands.clipboard_read = () => 'copied';
        n.commands.secure_get = () => 'secret';
      },
    });
    await desktop.deviceName();
    native.calls = [];
    const note = { id: 'n1', title: 'New message', path: '/inbox', silent: false };
    expect(await desktop.notify.show(note)).toBeUndefined();
    expect(await desktop.notify.permission()).toBe('undetermined');
    expect(await desktop.system.updates.check()).toBeNull();
    expect(await desktop.clipboard.readText()).toBe('copied');
    expect(await desktop.secure.get('velmor.session.x')).toBe('secret');
    await desktop.badge.set(120);
    await desktop.system.setLanguage('en');
    await desktop.links.openExternal('https://example.com/');
    await desktop.notify.dismiss('n1');
    expect(native.calls.map((c) => [c.command, c.args])).toEqual([
      ['notify_show', { note }],
      ['notify_permission', {}],
      ['update_check', {}],
      ['clipboard_read', {}],
      ['secure_get', { key: 'velmor.session.x' }],
      ['set_badge', { count: 120 }],
      ['set_language', { language: 'en' }],
      ['open_external', { url: 'https://example.com/' }],
      ['notify_dismiss', { id: 'n1' }],
    ]);
  });

  test('the switches follow the state: do-not-disturb from the tray reaches subscribers', async () => {
    const { desktop } = await load();
    await desktop.deviceName();
    const seen: boolean[] = [];
    desktop.system.doNotDisturb.subscribe((on) => seen.push(on));
    native.emit('desktop', { kind: 'doNotDisturb', value: true });
    await desktop.system.autostart.set(true);
    expect([seen, desktop.system.doNotDisturb.get(), desktop.system.autostart.get()]).toEqual([[true], true, true]);
    expect(await desktop.system.updates.enabled()).toBe(false);
  });

  test('update progress: received / total at most 1, and nothing without a total', async () => {
    const { desktop } = await load({ setup: (n) => (n.commands.update_install = () => new Promise(() => {})) });
    const seen: number[] = [];
    void desktop.system.updates.install((fraction) => seen.push(fraction));
    await settle();
    const channel = native.argsOf('update_install')[0].progress;
    for (const message of [
      { received: 10, total: null },
      { received: 10, total: 0 },
      { received: 25, total: 100 },
      { received: 150, total: 100 },
    ]) native.send(channel, message);
    await settle();
    expect(seen).toEqual([0.25, 1]);
  });

  test('every progress message sent before the answer is delivered before the install settles', async () => {
    const { desktop } = await load({
      setup: (n) =>
        (n.commands.update_install = ({ progress }) => {
          for (let received = 1; received <= 8; received += 1) n.send(progress, { received, total: 8 });
          // A raw message too, which the page fetches before delivering.
          n.send(progress, new Uint8Array([1]));
          n.send(progress, { received: 8, total: 8 });
          return false;
        }),
    });
    const seen: number[] = [];
    expect(await desktop.system.updates.install((fraction) => seen.push(fraction))).toBe(false);
    expect(seen).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 8].map((n) => n / 8));
  });
});

describe('deviceName', () => {
  const cases: [string, string, string, string][] = [
    ['the computer\'s name, trimmed', LINUX, '  Work laptop \n', 'Work laptop'],
    ['blanks only: the platform\'s name', LINUX, '   ', 'Linux'],
    ['blanks only on macOS', MAC, ' ', 'Mac'],
    ['80 characters: the first 64', LINUX, 'ы'.repeat(80), 'ы'.repeat(64)],
    ['characters outside the basic plane count once', LINUX, '😀'.repeat(70), '😀'.repeat(64)],
  ];
  test.each(cases)('%s', async (_, userAgent, name, expected) => {
    const { device } = await load({ userAgent, setup: (n) => (n.commands.desktop_state = () => ({ ...DESKTOP_STATE, deviceName: name })) });
    expect(await device.deviceName()).toBe(expected);
  });

  test('a failure gives the fallback; a browser is "Browser"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = await load({
      userAgent: LINUX,
      setup: (n) => (n.commands.desktop_state = () => Promise.reject('no state')),
    });
    expect(await failing.device.deviceName()).toBe('Linux');
    const browser = await load({ desktop: false });
    expect(await browser.device.deviceName()).toBe('Browser');
    expect(browser.device.appVersion).toBe('0.1.0');
  });
});
