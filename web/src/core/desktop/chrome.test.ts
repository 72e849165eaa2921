import { afterEach, describe, expect, test, vi } from 'vitest';
import { FakeNative, LINUX, loadFresh, MAC, WINDOWS, type LoadOptions } from './fakeNative';

let native: FakeNative;
let uninstall = () => {};
async function load(options: LoadOptions) {
  const loaded = await loadFresh(() => Promise.all([import('./chrome'), import('./state')]), options);
  native = loaded.native;
  const [chrome, state] = loaded.module;
  await state.ready;
  uninstall = chrome.installChrome();
  native.calls = [];
  return { chrome, state };
}

afterEach(() => {
  uninstall();
  document.body.replaceChildren();
  delete window.__VELMOR_IPC__;
  vi.restoreAllMocks();
});

function key(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(event);
  return event.defaultPrevented;
}

function mouse(type: string, target: Element, init: MouseEventInit) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientY: 10, detail: 1, ...init });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

function element(html: string): Element {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.append(holder);
  return holder.querySelector('[data-target]') ?? holder.firstElementChild!;
}

describe('titlebarInset', () => {
  test('ceil(84 / zoom) on macOS out of full screen; 0 in full screen and on the other desktops', async () => {
    const { chrome } = await load({ userAgent: MAC });
    const seen: number[] = [];
    chrome.onTitlebarInsetChange((inset) => seen.push(inset));
    expect(chrome.titlebarInset()).toBe(84);
    native.emit('desktop', { kind: 'zoom', value: 1.25 });
    expect(chrome.titlebarInset()).toBe(68);
    native.emit('desktop', { kind: 'zoom', value: 1.26 });
    native.emit('desktop', { kind: 'fullscreen', value: true });
    expect(chrome.titlebarInset()).toBe(0);
    expect(seen).toEqual([68, 67, 0]);

    for (const userAgent of [LINUX, WINDOWS]) {
      uninstall();
      const other = await load({ userAgent });
      expect(other.chrome.titlebarInset()).toBe(0);
    }
  });
});

describe('keys', () => {
  const linuxCases: [string, KeyboardEventInit, number | 'settings' | null][] = [
    ['Ctrl+=', { ctrlKey: true, key: '=' }, 1],
    ['Ctrl++', { ctrlKey: true, shiftKey: true, key: '+' }, 1],
    ['Ctrl+-', { ctrlKey: true, key: '-' }, -1],
    ['Ctrl+_', { ctrlKey: true, shiftKey: true, key: '_' }, -1],
    ['Ctrl+0', { ctrlKey: true, key: '0' }, 0],
    ['Ctrl+Alt+=', { ctrlKey: true, altKey: true, key: '=' }, null],
    ['= alone', { key: '=' }, null],
    ['Command-+', { metaKey: true, key: '+' }, null],
    ['Ctrl+Comma', { ctrlKey: true, code: 'Comma', key: ',' }, 'settings'],
    ['Ctrl+Shift+Comma', { ctrlKey: true, shiftKey: true, code: 'Comma', key: '<' }, null],
    ['Ctrl+Alt+Comma', { ctrlKey: true, altKey: true, code: 'Comma', key: ',' }, null],
  ];
  const macCases: [string, KeyboardEventInit, number | 'settings' | null][] = [
    ['Command-+', { metaKey: true, shiftKey: true, key: '+' }, 1],
    // The menu's accelerators take these on macOS.
    ['Command-=', { metaKey: true, key: '=' }, null],
    ['Command-0', { metaKey: true, key: '0' }, null],
    ['Ctrl+=', { ctrlKey: true, key: '=' }, null],
    ['Command-Alt-+', { metaKey: true, altKey: true, key: '+' }, null],
    ['Ctrl+Comma', { ctrlKey: true, code: 'Comma', key: ',' }, null],
  ];

  test.each([
    ['linux', LINUX, linuxCases],
    ['windows', WINDOWS, linuxCases],
    ['macos', MAC, macCases],
  ] as const)('on %s', async (_, userAgent, cases) => {
    const { state } = await load({ userAgent });
    let settings = 0;
    state.settingsRequests.subscribe(() => (settings += 1));
    for (const [name, init, expected] of cases) {
      native.calls = [];
      const before = settings;
      const consumed = key(init);
      const outcome = settings > before ? 'settings' : (native.argsOf('zoom')[0]?.step ?? null);
      expect([outcome, consumed], name).toEqual([expected, expected !== null]);
    }
  });
});

describe('the drag band on macOS', () => {
  const cases: [string, string, MouseEventInit, boolean][] = [
    ['an empty spot at the top', '<div></div>', {}, true],
    ['59 pixels down', '<div></div>', { clientY: 59 }, true],
    ['60 pixels down', '<div></div>', { clientY: 60 }, false],
    ['the secondary button', '<div></div>', { button: 2 }, false],
    ['a second click', '<div></div>', { detail: 2 }, false],
    ['a button', '<button>Send</button>', {}, false],
    ['text inside a link', '<a href="/x"><span data-target>x</span></a>', {}, false],
    ['a focusable element', '<div tabindex="0"></div>', {}, false],
    ['inside a dialog', '<div role="dialog"><p data-target>x</p></div>', {}, false],
    ['text with the text cursor', '<p style="cursor: text">x</p>', {}, false],
    ['an element with the pointer cursor', '<div style="cursor: pointer"></div>', {}, false],
    ['a bar the window script already moves', '<header data-drag-region></header>', {}, false],
  ];

  test.each(cases)('mouse-down on %s', async (_, html, init, drags) => {
    await load({ userAgent: MAC });
    const consumed = mouse('mousedown', element(html), init);
    expect([native.commandNames(), consumed]).toEqual([drags ? ['plugin:window|start_dragging'] : [], drags]);
  });

  test('a double-click in the band zooms the window; elsewhere, and on Linux, nothing happens', async () => {
    await load({ userAgent: MAC });
    mouse('dblclick', element('<div></div>'), { detail: 2 });
    mouse('dblclick', element('<button>x</button>'), { detail: 2 });
    expect(native.commandNames()).toEqual(['plugin:window|internal_toggle_maximize']);

    uninstall();
    await load({ userAgent: LINUX });
    mouse('mousedown', element('<div></div>'), {});
    mouse('dblclick', element('<div></div>'), { detail: 2 });
    expect(native.calls).toEqual([]);
  });
});
