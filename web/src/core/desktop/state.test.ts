import { afterEach, describe, expect, test, vi } from 'vitest';
import { DESKTOP_STATE, FakeNative, loadFresh, settle, type LoadOptions } from './fakeNative';

let native: FakeNative;
async function load(options: LoadOptions = {}) {
  const loaded = await loadFresh(() => import('./state'), options);
  native = loaded.native;
  return loaded.module;
}
async function loadReady(options: LoadOptions = {}) {
  const state = await load(options);
  await state.ready;
  native.calls = [];
  return state;
}

const desktopEvent = (kind: string, value: unknown = null) => native.emit('desktop', { kind, value });

function setDocumentHidden(hidden: boolean) {
  Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

afterEach(() => {
  delete window.__VELMOR_IPC__;
  Reflect.deleteProperty(document, 'visibilityState');
  vi.restoreAllMocks();
});

describe('ready', () => {
  test('subscribes to `desktop` first, reads the state once the subscription stands, then pulls both queues', async () => {
    let subscribed!: () => void;
    const state = await load({
      setup: (n) => {
        subscribed = n.gate('plugin:event|listen');
        n.commands.desktop_state = () => ({ ...DESKTOP_STATE, zoom: 1.25, deviceName: 'Work' });
        n.commands.take_links = () => ['velmor://projects/1'];
      },
    });
    await settle();
    expect(native.commandNames()).toEqual(['plugin:event|listen']);
    subscribed();
    const record = await state.ready;
    expect(record).toMatchObject({ zoom: 1.25, deviceName: 'Work', version: '0.1.0' });
    expect(state.current()).toBe(record);
    expect(native.commandNames()).toEqual(['plugin:event|listen', 'desktop_state', 'take_links', 'take_opened']);
    expect(native.argsOf('plugin:event|listen')[0]).toMatchObject({ event: 'desktop' });
  });

  test('a failing step rejects it for good', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const state = await load({
      setup: (n) => {
        n.commands.take_opened = () => {
          throw 'no state';
        };
      },
    });
    await expect(state.ready).rejects.toBe('no state');
    await expect(state.ready).rejects.toBe('no state');
    expect(logged).toHaveBeenCalled();
  });

  test('outside the desktop it never settles and nothing is asked', async () => {
    const state = await load({ desktop: false });
    const outcome = await Promise.race([state.ready.then(() => 'settled'), settle().then(() => 'pending')]);
    expect(outcome).toBe('pending');
    expect(native.calls).toEqual([]);
  });
});

describe('the desktop event', () => {
  test('other kinds change the state and wake the watchers of what changed, in the order they were added', async () => {
    const state = await loadReady();
    const seen: unknown[] = [];
    state.watch((s) => s.zoom, (zoom) => seen.push(['first', zoom]));
    state.watch((s) => s.zoom, (zoom) => seen.push(['second', zoom]));
    const stop = state.watch((s) => s.fullscreen, (on) => seen.push(['fullscreen', on]));
    const before = state.current();

    desktopEvent('zoom', 1.1);
    desktopEvent('visible', true);
    desktopEvent('zoom', 1.1);
    desktopEvent('zoom', NaN);
    desktopEvent('zoom', NaN);
    stop();
    desktopEvent('fullscreen', true);

    expect(seen).toEqual([['first', 1.1], ['second', 1.1], ['first', NaN], ['second', NaN]]);
    expect(state.current().fullscreen).toBe(true);
    // A new record on every change; the old one is left as it was.
    expect(before.zoom).toBe(1);
  });

  test('"settings" and "checkUpdates" run their request lists; "links" and "opened" pull their queues', async () => {
    const state = await loadReady();
    const runs: string[] = [];
    state.settingsRequests.subscribe(() => runs.push('settings'));
    const stop = state.updateRequests.subscribe(() => runs.push('updates'));
    desktopEvent('settings');
    desktopEvent('checkUpdates');
    stop();
    desktopEvent('checkUpdates');
    desktopEvent('links');
    desktopEvent('opened');
    await settle();
    expect(runs).toEqual(['settings', 'updates']);
    expect(native.commandNames()).toEqual(['take_links', 'take_opened']);
    expect(state.current()).not.toHaveProperty('settings');
  });
  test('a throwing watcher or request callback is logged and the others still run', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const state = await loadReady();
    const seen: unknown[] = [];
    const boom = () => {
      throw new Error('screen gone');
    };
    state.watch((s) => s.zoom, boom);
    state.watch((s) => s.zoom, (zoom) => seen.push(zoom));
    state.settingsRequests.subscribe(boom);
    state.settingsRequests.subscribe(() => seen.push('settings'));
    state.updateRequests.subscribe(boom);
    state.updateRequests.subscribe(() => seen.push('updates'));
    desktopEvent('zoom', 1.1);
    desktopEvent('settings');
    desktopEvent('checkUpdates');
    expect([seen, state.current().zoom]).toEqual([[1.1, 'settings', 'updates'], 1.1]);
    expect(logged).toHaveBeenCalledTimes(3);
    expect(logged.mock.calls.every(([text]) => String(text).startsWith('[core]'))).toBe(true);
  });
});

describe('arrival queues', () => {
  test('items wait for a subscriber, reach every subscriber present once, duplicates included', async () => {
    const state = await loadReady();
    native.commands.take_links = () => ['velmor://a', 'velmor://a'];
    desktopEvent('links');
    await settle();

    const first: string[] = [];
    const second: string[] = [];
    const stopFirst = state.links.subscribe((link) => first.push(link));
    state.links.subscribe((link) => second.push(link));
    expect(first).toEqual([]);
    await settle();
    expect([first, second]).toEqual([
      ['velmor://a', 'velmor://a'],
      ['velmor://a', 'velmor://a'],
    ]);

    // Delivered items are gone: a late subscriber gets only what arrives after it.
    const late: string[] = [];
    state.links.subscribe((link) => late.push(link));
    stopFirst();
    native.commands.take_links = () => ['velmor://b', 7];
    desktopEvent('links');
    await settle();
    expect([first.length, second.slice(2), late]).toEqual([2, ['velmor://b'], ['velmor://b']]);
  });

  test('a failing subscriber does not cost the others their items', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const state = await loadReady({ setup: (n) => (n.commands.take_opened = () => ['/inbox', '/crm']) });
    const got: string[] = [];
    state.opened.subscribe(() => {
      throw new Error('router gone');
    });
    state.opened.subscribe((path) => got.push(path));
    await settle();
    expect(got).toEqual(['/inbox', '/crm']);
    expect(logged).toHaveBeenCalledTimes(2);
  });
});

describe('changes the page makes', () => {
  test('`change` sets the field only once the program has done it; a failure leaves the state and rejects', async () => {
    const state = await loadReady();
    const seen: boolean[] = [];
    state.watch((s) => s.doNotDisturb, (on) => seen.push(on));
    const done = native.gate('set_do_not_disturb');
    const changing = state.change('doNotDisturb', true);
    await settle();
    expect(state.current().doNotDisturb).toBe(false);
    done();
    await changing;
    expect([state.current().doNotDisturb, seen]).toEqual([true, [true]]);

    native.commands.set_autostart = () => {
      throw 'the login item failed';
    };
    await expect(state.change('autostart', true)).rejects.toBe('the login item failed');
    expect(state.current().autostart).toBe(false);
    expect(native.calls.map((c) => [c.command, c.args])).toEqual([
      ['set_do_not_disturb', { on: true }],
      ['set_autostart', { on: true }],
    ]);
  });

  test('unsaved holds: the first hold sets the flag, the last release clears it, a second release is ignored', async () => {
    const state = await loadReady();
    const a = state.holdUnsaved();
    const b = state.holdUnsaved();
    a();
    a();
    expect(native.argsOf('set_unsaved')).toEqual([{ on: true }]);
    b();
    state.holdUnsaved()();
    expect(native.argsOf('set_unsaved')).toEqual([{ on: true }, { on: false }, { on: true }, { on: false }]);
  });

  test('`isVisible` is the window\'s visibility and the document\'s, and both wake its watchers', async () => {
    const state = await loadReady();
    const seen: boolean[] = [];
    state.watch(state.isVisible, (visible) => seen.push(visible));
    setDocumentHidden(true);
    setDocumentHidden(false);
    desktopEvent('visible', false);
    setDocumentHidden(true);
    desktopEvent('visible', true);
    expect([seen, state.isVisible()]).toEqual([[false, true, false], false]);
  });
});
