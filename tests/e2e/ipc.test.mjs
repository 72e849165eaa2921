// The command layer from inside the real page: the page's own IPC library (web/src/core/ipc.ts)
// over the program's bridge object, IPC scheme and permission table.
import { before, after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { waitFor } from './lib/session.mjs';
import { startDriven } from './lib/webdriver.mjs';

describe('the command layer', () => {
  let driven;
  before(async () => {
    driven = await startDriven();
    await driven.loadModule('src/core/ipc.ts', '__ipc');
  });
  after(() => driven?.stop());

  // Calls a command from the page; raw bodies are given as arrays of byte values.
  const call = (command, args, headers) =>
    driven.run(
      async (command, args, headers) => {
        const body = args?.raw ? new Uint8Array(args.raw) : args;
        try {
          return { value: await window.__ipc.invoke(command, body, { headers }) };
        } catch (e) {
          return { error: String(e) };
        }
      },
      command,
      args ?? {},
      headers ?? {},
    );

  test('granted commands answer, others are refused with the layer texts', async () => {
    const cases = [
      ['plugin:event|listen', { event: 'probe', handler: 1 }, { value: null }],
      ['Zoom', {}, { error: 'Command Zoom not found' }],
      ['desktop_state ', {}, { error: 'Command desktop_state  not found' }],
      ['plugin:opener|open_url', { url: 'https://example.com' }, { error: 'Command plugin:opener|open_url not allowed by ACL' }],
      ['plugin:clipboard-manager|read_text', {}, { error: 'Command plugin:clipboard-manager|read_text not allowed by ACL' }],
      [
        'plugin:event|listen',
        { event: 5, handler: 1 },
        { error: 'invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a string' },
      ],
      ['plugin:event|unlisten', { event: 'probe' }, { error: 'command plugin:event|unlisten missing required key eventId' }],
      [
        'plugin:event|listen',
        { raw: [1, 2, 3] },
        { error: 'command plugin:event|listen expected a value for key event but the IPC call used a bytes payload' },
      ],
    ];
    for (const [command, args, expected] of cases) assert.deepEqual(await call(command, args, { 'x-id': '7' }), expected, command);
  });

  test('an event emitted to the window "main" reaches its listener until it unlistens', async () => {
    const events = await driven.run(async () => {
      const { listen, invoke } = window.__ipc;
      const got = [];
      const unlisten = await listen('probe', (e) => got.push(e));
      await invoke('plugin:automation|emit', { event: 'probe', payload: { kind: 'visible', value: true } });
      await invoke('plugin:automation|emit', { event: 'other', payload: 1 });
      for (let i = 0; i < 100 && got.length === 0; i += 1) await new Promise((r) => setTimeout(r, 20));
      unlisten();
      await invoke('plugin:automation|emit', { event: 'probe', payload: 'late' });
      await new Promise((r) => setTimeout(r, 200));
      return got.map(({ event, payload }) => ({ event, payload }));
    });
    assert.deepEqual(events, [{ event: 'probe', payload: { kind: 'visible', value: true } }]);
  });

  test('a channel delivers 1,000 messages in order, raw ones as bytes', async () => {
    const got = await driven.run(async () => {
      const { Channel, invoke } = window.__ipc;
      const messages = [];
      let channel;
      const all = new Promise((resolve) => {
        channel = new Channel((m) => {
          messages.push(m instanceof ArrayBuffer ? { bytes: [...new Uint8Array(m)] } : m);
          if (messages.length === 1000) resolve();
        });
      });
      await invoke('plugin:automation|channel', { channel, count: 1000 });
      await all;
      return messages;
    });
    const expected = Array.from({ length: 1000 }, (_, i) =>
      i % 4 === 3 ? { bytes: [i & 255, i >> 8, 0, 0] } : { n: i },
    );
    assert.deepEqual(got, expected);
  });

  test('raw answers of any size arrive whole, however many are in flight', async () => {
    // Sizes around what one shared slot holds (1 MiB + 64 KiB); 48 raw messages fetched at once.
    for (const size of [4, 1114112, 1114113, 3 << 20]) {
      const got = await driven.run(async (size) => {
        const { Channel, invoke } = window.__ipc;
        const sums = [];
        let channel;
        const all = new Promise((resolve) => {
          channel = new Channel((m) => {
            if (!(m instanceof ArrayBuffer)) return;
            const bytes = new Uint8Array(m);
            const index = bytes[0] | (bytes[1] << 8);
            let fill = true;
            for (let k = 4; k < bytes.length; k += 4093) fill &&= bytes[k] === (index & 255);
            sums.push([index, bytes.length, fill && bytes[bytes.length - 1] === (size > 4 ? index & 255 : 0)]);
            if (sums.length === 48) resolve();
          });
        });
        await invoke('plugin:automation|channel', { channel, count: 192, size });
        await all;
        return sums;
      }, size);
      assert.deepEqual(got, Array.from({ length: 48 }, (_, k) => [4 * k + 3, size, true]), `size ${size}`);
    }
  });

  test('calls take the web process\'s road; the scheme road still answers the page', async () => {
    const got = await driven.run(async () => {
      // Each answer settles in a task of its own: everything that follows from the first answer
      // runs before the second answer is seen, as with the browser's own fetch.
      const { invoke } = window.__ipc;
      const afterHops = async (promise) => {
        await promise;
        for (let i = 0; i < 30; i++) await null;
      };
      const orders = new Set();
      for (let round = 0; round < 10; round++) {
        const order = [];
        await Promise.all([
          afterHops(invoke('plugin:event|listen', { event: 'probe', handler: 1 })).then(() => order.push('first')),
          invoke('plugin:event|listen', { event: 'probe', handler: 2 }).then(() => order.push('second')),
        ]);
        orders.add(order.join());
      }
      const direct = await fetch('ipc://localhost/plugin%3Aevent%7Clisten', {
        method: 'POST',
        body: JSON.stringify({ event: 'probe', handler: 2 }),
        headers: { 'content-type': 'application/json' },
      });
      return {
        orders: [...orders],
        transport: window.__VELMOR_IPC__.transport,
        native: typeof window.__VELMOR_NATIVE__,
        status: direct.status,
        text: await direct.text(),
      };
    });
    assert.deepEqual(got, {
      orders: ['first,second'],
      transport: 'extension',
      native: 'undefined',
      status: 200,
      text: 'null',
    });
  });

  test('the window commands reach the window', async () => {
    const [id] = await driven.session.visibleWindows();
    const maximized = async () =>
      (await driven.session.x('xprop', ['-id', id, '_NET_WM_STATE'])).includes('_NET_WM_STATE_MAXIMIZED_VERT');
    assert.equal(await maximized(), false);
    assert.deepEqual(await call('plugin:window|internal_toggle_maximize'), { value: null });
    await waitFor(maximized, { what: 'the window to maximize' });
    assert.deepEqual(await call('plugin:window|internal_toggle_maximize'), { value: null });
    await waitFor(async () => !(await maximized()), { what: 'the window to restore' });

    // A drag started from the page while the button is held moves the window with the pointer.
    const position = async () =>
      (await driven.session.x('xdotool', ['getwindowgeometry', id])).match(/Position: (\d+),(\d+)/).slice(1).map(Number);
    const [x, y] = await position();
    await driven.session.x('xdotool', ['mousemove', '--window', id, '200', '200']);
    await driven.session.x('xdotool', ['mousedown', '1']);
    try {
      assert.deepEqual(await call('plugin:window|start_dragging'), { value: null });
      // The window manager takes the pointer when it reads the request, some time after the
      // call has answered: moves made before that never reach it.
      await waitFor(async () => (await driven.session.cursorName()) === 'fleur', {
        what: 'the window manager to begin the move',
        explain: async () => `cursor "${await driven.session.cursorName()}", pointer ${await driven.session.x('xdotool', ['getmouselocation'])}`
          + `${await driven.session.describe()}`,
      });
      for (let i = 0; i < 4; i += 1) await driven.session.x('xdotool', ['mousemove_relative', '--', '10', '10']);
    } finally {
      await driven.session.x('xdotool', ['mouseup', '1']);
    }
    await waitFor(async () => (await position()).join() === [x + 40, y + 40].join(), { what: 'the window to move' });
  });

  test('a frame of another origin has no bridge and is refused', async () => {
    await driven.run(() => {
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<p>frame</p>';
      document.body.append(frame);
      return new Promise((resolve) => (frame.onload = resolve));
    });
    await driven.driver.switchTo().frame(await driven.driver.findElement(By.css('iframe')));
    try {
      const inFrame = await driven.run(async () => {
        const r = await fetch('ipc://localhost/plugin%3Aevent%7Clisten', {
          method: 'POST',
          body: JSON.stringify({ event: 'probe', handler: 1 }),
          headers: { 'content-type': 'application/json' },
        });
        return {
          origin: location.origin,
          bridge: typeof window.__VELMOR_IPC__,
          native: typeof window.__VELMOR_NATIVE__,
          status: r.status,
          text: await r.text(),
        };
      });
      assert.deepEqual(inFrame, {
        origin: 'null',
        bridge: 'undefined',
        native: 'undefined',
        status: 400,
        text: 'Command plugin:event|listen not allowed by ACL',
      });
    } finally {
      await driven.driver.switchTo().defaultContent();
    }
  });
});
