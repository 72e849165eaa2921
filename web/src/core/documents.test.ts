// The static documents: the page as the build emits it, the blank letter, the web push worker.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';

const web = resolve(import.meta.dirname, '../..');
const publicFile = (name: string) => join(web, 'public', name);

function pngSize(bytes: Buffer): [number, number] {
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('the built page', () => {
  let out: string;
  let page: Document;
  const file = (url: string) => join(out, url);

  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), 'velmor-page-'));
    await build({ root: web, logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
    page = new DOMParser().parseFromString(readFileSync(file('index.html'), 'utf8'), 'text/html');
  }, 60_000);
  afterAll(() => rmSync(out, { recursive: true, force: true }));

  test('names only files it carries and holds no inline script or style', () => {
    const urls = [...page.querySelectorAll('link[href], script[src]')].map(
      (el) => el.getAttribute('href') ?? el.getAttribute('src') ?? '',
    );
    expect(urls.length).toBeGreaterThan(8);
    for (const url of urls) {
      expect(url.startsWith('/'), url).toBe(true);
      expect(existsSync(file(url)), url).toBe(true);
    }
    expect([...page.querySelectorAll('script')].every((s) => s.src !== '' && s.textContent === '')).toBe(true);
    expect(page.querySelectorAll('style, [style]')).toHaveLength(0);
    const scripts = [...page.querySelectorAll('script')];
    expect(scripts.every((s) => s.type === 'module')).toBe(true); // deferred
  });

  test('loads the published packages as a module script of their own before the entry', () => {
    const scripts = [...page.querySelectorAll('script')].map((s) => s.getAttribute('src') ?? '');
    const names = scripts.map((src) => /^\/assets\/([a-z]+)-[0-9a-f]{16}\.js$/.exec(src)?.[1]);
    expect(names.slice(-2)).toEqual(['packages', 'index']);
    expect(readFileSync(file(scripts.at(-1)!), 'utf8')).toContain(scripts.at(-2)!.replace('/assets/', './'));
    // Chunks shared by code loaded on demand may be preloaded; the two scripts are not preloaded twice.
    const preloaded = [...page.querySelectorAll('link[rel="modulepreload"]')].map((l) => l.getAttribute('href'));
    expect(preloaded.filter((href) => scripts.includes(href ?? ''))).toEqual([]);
  });

  test('preloads the text face in Cyrillic and Latin, files the style sheet then uses', () => {
    const fonts = [...page.querySelectorAll('link[rel="preload"][as="font"]')];
    expect(fonts.map((f) => f.getAttribute('href')?.replace(/-[0-9a-f]{8,}\.woff2$/, ''))).toEqual([
      '/assets/onest-cyrillic-400-normal',
      '/assets/onest-latin-400-normal',
    ]);
    const css = [...page.querySelectorAll('link[rel="stylesheet"]')]
      .map((l) => readFileSync(file(l.getAttribute('href')!), 'utf8'))
      .join('\n');
    for (const font of fonts) {
      expect(font.getAttribute('crossorigin')).toBe('anonymous');
      expect(font.getAttribute('type')).toBe('font/woff2');
      expect(css).toContain(`url(${font.getAttribute('href')})`);
    }
    expect(css).not.toMatch(/\.woff\)/);
  });

  test('preloads each style sheet before linking it, in the same cross-origin mode', () => {
    const links = [...page.head.querySelectorAll('link')];
    const sheets = links.filter((l) => l.rel === 'stylesheet');
    expect(sheets.length).toBeGreaterThan(0);
    for (const sheet of sheets) {
      const before = links[links.indexOf(sheet) - 1]!;
      expect([before.rel, before.getAttribute('as'), before.getAttribute('href')]).toEqual([
        'preload',
        'style',
        sheet.getAttribute('href'),
      ]);
      expect(before.getAttribute('crossorigin')).toBe(sheet.getAttribute('crossorigin'));
    }
  });

  test('describes the page to the browser', () => {
    const attr = (selector: string, name: string) => page.querySelector(selector)?.getAttribute(name);
    expect(page.documentElement.lang).toBe('ru');
    expect(page.characterSet.toLowerCase()).toBe('utf-8');
    expect(attr('meta[name="viewport"]', 'content')).toBe('width=device-width, initial-scale=1, viewport-fit=cover');
    expect(attr('meta[name="color-scheme"]', 'content')).toBe('light');
    expect(attr('meta[name="theme-color"]', 'content')).toBe('#d7e0e6');
    expect(page.title).toBe('Velmor');
    expect(attr('link[rel="icon"][sizes="32x32"]', 'href')).toBe('/favicon.ico');
    expect(attr('link[rel="icon"][type="image/svg+xml"]', 'href')).toBe('/favicon.svg');
    expect(attr('link[rel="apple-touch-icon"]', 'href')).toBe('/apple-touch-icon.png');
    expect(attr('link[rel="manifest"]', 'href')).toBe('/manifest.webmanifest');
    const notice = page.querySelector('noscript')?.textContent ?? '';
    expect(notice).toMatch(/включите.*JavaScript/);
    expect(notice).toMatch(/enable JavaScript/);
    const root = page.getElementById('root');
    expect(root?.childNodes).toHaveLength(0);
    expect(page.body.querySelectorAll('[id]')).toHaveLength(1);
  });
});

describe('icons and the manifest', () => {
  test('every icon has the size it is named with', () => {
    const manifest = JSON.parse(readFileSync(publicFile('manifest.webmanifest'), 'utf8'));
    expect(manifest).toMatchObject({
      name: 'Velmor',
      short_name: 'Velmor',
      id: '/',
      start_url: '/',
      scope: '/',
      display: 'standalone',
      background_color: '#d7e0e6',
      theme_color: '#d7e0e6',
    });
    const named: [string, string][] = manifest.icons.map((i: { src: string; sizes: string }) => [i.src, i.sizes]);
    expect(named).toEqual([
      ['/icon-192.png', '192x192'],
      ['/icon-512.png', '512x512'],
    ]);
    for (const icon of manifest.icons) expect(icon).toMatchObject({ type: 'image/png', purpose: 'any maskable' });
    for (const [src, sizes] of [...named, ['/apple-touch-icon.png', '180x180']] as const) {
      expect(pngSize(readFileSync(publicFile(src.slice(1)))).join('x'), src).toBe(sizes);
    }
    const ico = readFileSync(publicFile('favicon.ico'));
    expect([ico.readUInt16LE(4), ico[6], ico[7]]).toEqual([1, 32, 32]);
    expect(pngSize(ico.subarray(ico.readUInt32LE(18)))).toEqual([32, 32]);
    expect(readFileSync(publicFile('favicon.svg'), 'utf8')).toMatch(/^<svg [^>]*viewBox=/);
  });

  test('the letter document is blank', () => {
    const letter = new DOMParser().parseFromString(readFileSync(publicFile('letter.html'), 'utf8'), 'text/html');
    expect(letter.title).toBe('Velmor');
    expect(letter.querySelector('meta[charset]')?.getAttribute('charset')).toBe('utf-8');
    expect([letter.body.children.length, letter.body.textContent?.trim()]).toEqual([0, '']);
    expect(letter.querySelectorAll('script, style, [style]')).toHaveLength(0);
  });
});

// The worker runs against a stand-in of its global scope.
function loadWorker(windows: { url: string }[] = []) {
  const listeners = new Map<string, (event: unknown) => void>();
  const waits: Promise<unknown>[] = [];
  const opened = { posted: [] as unknown[], focused: 0 };
  const scope = {
    location: { origin: 'https://app.example' },
    addEventListener: (type: string, fn: (event: unknown) => void) => listeners.set(type, fn),
    skipWaiting: vi.fn(),
    registration: { showNotification: vi.fn(() => Promise.resolve()) },
    clients: {
      claim: vi.fn(() => Promise.resolve()),
      matchAll: vi.fn(() =>
        Promise.resolve(
          windows.map((w) => ({
            ...w,
            postMessage: (m: unknown) => opened.posted.push(m),
            focus: () => Promise.resolve(++opened.focused),
          })),
        ),
      ),
      openWindow: vi.fn(() => Promise.resolve(null)),
    },
  };
  new Function('self', readFileSync(publicFile('push-sw.js'), 'utf8'))(scope);
  const fire = async (type: string, event: object) => {
    listeners.get(type)!({ ...event, waitUntil: (p: Promise<unknown>) => waits.push(p) });
    await Promise.all(waits);
  };
  return { scope, fire, opened };
}

describe('the web push worker', () => {
  test('takes over at once', async () => {
    const { scope, fire } = loadWorker();
    await fire('install', {});
    await fire('activate', {});
    expect(scope.skipWaiting).toHaveBeenCalled();
    expect(scope.clients.claim).toHaveBeenCalled();
  });

  test.each([
    [
      { notification_id: 'n1', kind: 'message', title: 'Anna', body: 'Hi', url: '/projects/1' },
      'Anna',
      { body: 'Hi', tag: 'n1', renotify: true, data: { url: '/projects/1', kind: 'message' } },
    ],
    [{ notification_id: 7, title: '', body: 'b' }, 'Velmor', { body: 'b', tag: '7', renotify: true, data: { url: '/' } }],
    ['plain words', 'Velmor', { body: 'plain words', data: { url: '/' } }],
    ['[1,2]', 'Velmor', { body: '[1,2]', data: { url: '/' } }],
  ])('push %j shows a notification titled %j', async (message, title, options) => {
    const { scope, fire } = loadWorker();
    const text = typeof message === 'string' ? message : JSON.stringify(message);
    await fire('push', { data: { text: () => text } });
    const [shownTitle, shown] = scope.registration.showNotification.mock.calls[0] as unknown as [string, object];
    expect(shownTitle).toBe(title);
    expect(shown).toEqual({ icon: '/favicon.svg', badge: '/favicon.svg', ...options, data: { kind: undefined, ...options.data } });
    if (!('tag' in options)) expect(shown).not.toHaveProperty('renotify', true);
  });

  test.each([
    ['/projects/1/inbox?x=1', 'https://app.example/projects/1/inbox?x=1'],
    ['https://app.example/notifications', 'https://app.example/notifications'],
    ['https://evil.example/phish', 'https://app.example/'],
    ['//evil.example/phish', 'https://app.example/'],
    ['http://[::1', 'https://app.example/'],
  ])('a click on %j goes to %j', async (url, target) => {
    const open = loadWorker([{ url: 'https://app.example/projects' }]);
    const close = vi.fn();
    await open.fire('notificationclick', { notification: { close, data: { url, kind: 'message' } } });
    expect(close).toHaveBeenCalled();
    expect(open.opened.posted).toEqual([{ type: 'velmor:navigate', url: target }]);
    expect(open.opened.focused).toBe(1);
    expect(open.scope.clients.openWindow).not.toHaveBeenCalled();

    const none = loadWorker([]);
    await none.fire('notificationclick', { notification: { close: vi.fn(), data: { url } } });
    expect(none.scope.clients.openWindow).toHaveBeenCalledWith(target);
  });
});
