import { afterEach, describe, expect, test, vi } from 'vitest';
import { FakeNative, loadFresh, settle, type LoadOptions } from './fakeNative';
import { isSafeExternal, pathFromLink } from './links';

let native: FakeNative;
async function load(options: LoadOptions = {}) {
  const loaded = await loadFresh(() => import('./links'), options);
  native = loaded.native;
  return loaded.module;
}

afterEach(() => {
  delete window.__VELMOR_IPC__;
  vi.restoreAllMocks();
});

describe('pathFromLink', () => {
  const origins = ['https://app.velmor.app'];
  const cases: [string, string | null][] = [
    ['velmor:projects/1', '/projects/1'],
    ['velmor:/projects/1', '/projects/1'],
    ['velmor://projects/1', '/projects/1'],
    ['velmor:///projects/1?x=1', '/projects/1?x=1'],
    ['VELMOR://inbox#top', '/inbox#top'],
    ['velmor:', '/'],
    ['velmor://\\evil.example', null],
    ['velmor://dev/tools', null],
    ['velmor:dev', null],
    ['velmor://@vite/client', null],
    ['velmor://devices', '/devices'],
    // URL parsers drop tab, CR and LF: these would lead to another host.
    ['velmor:/\t/evil.example', null],
    ['velmor:///\n/evil.example', null],
    ['velmor://a b', null],
    ['https://app.velmor.app/projects/2/crm?tab=deals#d1', '/projects/2/crm?tab=deals#d1'],
    ['https://app.velmor.app', '/'],
    ['https://evil.example/projects/2', null],
    ['http://app.velmor.app/projects/2', null],
    ['/projects/2', null],
    ['not a link', null],
  ];
  test.each(cases)('%s → %s', (link, path) => {
    expect(pathFromLink(link, origins)).toBe(path);
  });
});

test('isSafeExternal: the listed schemes, in any case, after trimming', () => {
  const safe = ['https://x.test', ' HTTP://x.test', 'mailto:a@b.test', 'tel:+100', 'sms:1', 'tg://resolve', 'whatsapp://send', 'viber://chat', 'max://x', 'vk://x'];
  const unsafe = ['javascript:alert(1)', 'file:///etc/passwd', 'velmor://inbox', 'ftp://x.test', 'https//x.test', 'data:text/html,x', ''];
  expect(safe.filter((url) => !isSafeExternal(url))).toEqual([]);
  expect(unsafe.filter(isSafeExternal)).toEqual([]);
});

describe('on the desktop', () => {
  test('openExternal: unsafe links are refused without asking; the program\'s answer decides', async () => {
    const links = await load();
    expect(await links.openExternal('javascript:alert(1)')).toBe(false);
    expect(await links.openExternal('https://example.com/a')).toBe(true);
    native.commands.open_external = () => {
      throw 'the scheme is not allowed';
    };
    expect(await links.reserveExternal().open('mailto:a@b.test')).toBe(false);
    expect(native.argsOf('open_external')).toEqual([{ url: 'https://example.com/a' }, { url: 'mailto:a@b.test' }]);
  });

  test('onIncomingLink hands over deep links, also those that came before it subscribed', async () => {
    const links = await load({ setup: (n) => (n.commands.take_links = () => ['velmor://projects/1']) });
    await settle();
    const got: unknown[] = [];
    links.onIncomingLink((link, initial) => got.push([link, initial]));
    await settle();
    expect(got).toEqual([['velmor://projects/1', false]]);
  });
});

test('in a browser: no incoming links; a web link opens in a new tab without opener', async () => {
  const links = await load({ desktop: false });
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  links.onIncomingLink(() => {
    throw new Error('no links in a browser');
  });
  expect(await links.openExternal('https://example.com/')).toBe(true);
  expect(open).toHaveBeenCalledWith('https://example.com/', '_blank', 'noopener,noreferrer');
  expect(native.calls).toEqual([]);
});
