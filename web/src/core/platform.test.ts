import { BRIDGE_KEY, platformFlags } from './platform';

const UA = {
  webkitGtk:
    'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
  lowerMac: 'Mozilla/5.0 (macintosh)',
};

test.each([
  // bridge, user agent, public-key credentials → platform, isApple, hasWebAuthn
  [true, UA.webkitGtk, true, 'linux', false, false],
  [true, UA.windows, false, 'windows', false, false],
  [true, 'something WINDOWS-like', false, 'windows', false, false],
  [true, UA.mac, true, 'macos', true, false],
  [false, UA.webkitGtk, true, 'web', false, true],
  [false, UA.iphone, false, 'web', true, false],
  [false, UA.lowerMac, true, 'web', false, true],
] as const)('bridge %s, %s', (hasBridge, userAgent, hasPublicKeyCredential, platform, isApple, hasWebAuthn) => {
  const flags = platformFlags({ hasBridge, userAgent, hasPublicKeyCredential });
  expect(flags).toEqual({
    isDesktop: hasBridge,
    isNative: false,
    isWebBrowser: !hasBridge,
    platform,
    isApple,
    hasWebAuthn,
  });
});

describe('flags of the loaded page', () => {
  beforeEach(() => {
    vi.resetModules();
  });

  afterEach(() => {
    delete (window as unknown as Record<string, unknown>)[BRIDGE_KEY];
    vi.unstubAllGlobals();
  });

  test('a browser page has no bridge', async () => {
    const flags = await import('./platform');
    expect([flags.isDesktop, flags.isWebBrowser, flags.platform]).toEqual([false, true, 'web']);
  });

  test('the desktop webview on Linux', async () => {
    (window as unknown as Record<string, unknown>)[BRIDGE_KEY] = { invoke: () => Promise.resolve(null) };
    vi.stubGlobal('navigator', { userAgent: UA.webkitGtk });
    const flags = await import('./platform');
    expect([flags.isDesktop, flags.isWebBrowser, flags.platform, flags.isApple]).toEqual([true, false, 'linux', false]);
  });

  test('a coarse pointer is read from the media query', async () => {
    const { isCoarsePointer } = await import('./platform');
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(pointer: coarse)' }));
    expect(isCoarsePointer()).toBe(true);
    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    expect(isCoarsePointer()).toBe(false);
  });
});
