import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { FakeNative, loadFresh, type LoadOptions } from './fakeNative';

let native: FakeNative;
async function load(options: LoadOptions = {}) {
  const loaded = await loadFresh(() => Promise.all([import('./appState'), import('./clipboard'), import('./state')]), options);
  native = loaded.native;
  const [app, clipboard, state] = loaded.module;
  return { app, clipboard, state };
}

afterEach(() => {
  delete window.__VELMOR_IPC__;
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe('app state', () => {
  test('setPageLanguage sets the document\'s language and tells the program "ru" or "en"', async () => {
    const { app } = await load();
    for (const language of ['ru', 'en', 'de']) app.setPageLanguage(language);
    expect(document.documentElement.lang).toBe('de');
    expect(native.argsOf('set_language')).toEqual([{ language: 'ru' }, { language: 'en' }, { language: 'en' }]);
  });

  test('on the desktop the app is out of view while the window is hidden; onAppLeave hears it and the unload', async () => {
    const { app, state } = await load();
    await state.ready;
    const seen: boolean[] = [];
    let left = 0;
    app.onAppVisibleChange((visible) => seen.push(visible));
    const stop = app.onAppLeave(() => (left += 1));
    native.emit('desktop', { kind: 'visible', value: false });
    expect(app.isAppVisible()).toBe(false);
    window.dispatchEvent(new Event('pagehide'));
    native.emit('desktop', { kind: 'visible', value: true });
    stop();
    native.emit('desktop', { kind: 'visible', value: false });
    expect([seen, left]).toEqual([[false, true, false], 2]);
  });

  test('useLeaveWarning holds one unsaved hold and cancels unload while active', async () => {
    const { app, state } = await load();
    await state.ready;
    function Screen({ dirty }: { dirty: boolean }) {
      app.useLeaveWarning(dirty);
      return null;
    }
    const unload = () => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const view = render(<Screen dirty={false} />);
    expect(unload()).toBe(false);
    view.rerender(<Screen dirty />);
    expect(unload()).toBe(true);
    const other = state.holdUnsaved();
    view.rerender(<Screen dirty={false} />);
    expect(unload()).toBe(false);
    other();
    view.rerender(<Screen dirty />);
    view.unmount();
    expect(unload()).toBe(false);
    expect(native.argsOf('set_unsaved')).toEqual([{ on: true }, { on: false }, { on: true }, { on: false }]);
  });

  test('useAppVisible follows the window', async () => {
    const { app, state } = await load();
    await state.ready;
    let shown: boolean[] = [];
    function Probe() {
      shown.push(app.useAppVisible());
      return null;
    }
    render(<Probe />);
    shown = [];
    act(() => native.emit('desktop', { kind: 'visible', value: false }));
    expect(shown).toEqual([false]);
  });
});

describe('clipboard', () => {
  test('copyText falls back to the copy command and gives the focus back', async () => {
    const { clipboard } = await load({ setup: (n) => (n.commands.clipboard_write = () => Promise.reject('no clipboard')) });
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    let copied: string | undefined;
    document.execCommand = vi.fn(() => {
      copied = document.querySelector('textarea')?.value;
      return true;
    });
    expect(await clipboard.copyText('hello')).toBe(true);
    expect(copied).toBe('hello');
    expect(document.activeElement).toBe(input);
    expect(document.querySelector('textarea')).toBeNull();
    expect(native.argsOf('clipboard_write')).toEqual([{ text: 'hello' }]);
  });

  test('readText: the program\'s text; empty or failing gives null', async () => {
    const answers: (() => unknown)[] = [() => 'text', () => '', () => Promise.reject('the clipboard holds no text')];
    const { clipboard } = await load();
    const read = [];
    for (const answer of answers) {
      native.commands.clipboard_read = answer;
      read.push(await clipboard.readText());
    }
    expect(read).toEqual(['text', null, null]);
  });
});
