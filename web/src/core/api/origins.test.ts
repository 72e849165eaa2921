import { describe, expect, test } from 'vitest';
import { gatewayUrl, handleDevLink, normalizeOrigin, resolveOrigins, widgetUrl } from './origins';

describe('origins', () => {
  test.each([
    [' https://API.example.com:443/path?q ', 'https://api.example.com'],
    ['HTTP://example.com:8080/', 'http://example.com:8080'],
    ['api.example.com', 'http://api.example.com'],
    ['localhost:47443', 'http://localhost:47443'],
    ['', null],
    ['   ', null],
    ['javascript:alert(1)', null],
  ])('normalizeOrigin(%j) is %j', (text, origin) => {
    expect(normalizeOrigin(text)).toBe(origin);
  });

  test('the API origin is the page\'s own in a browser and the built-in one in the program', () => {
    const setting = { apiOrigin: 'https://api.example.com/', panelOrigin: '', pageOrigin: 'http://127.0.0.1:5000' };
    expect(resolveOrigins({ ...setting, browser: true }))
      .toEqual({ apiBase: 'http://127.0.0.1:5000', siteOrigin: 'http://127.0.0.1:5000' });
    expect(resolveOrigins({ ...setting, browser: false, panelOrigin: 'app.example.com' }))
      .toEqual({ apiBase: 'https://api.example.com', siteOrigin: 'http://app.example.com' });
    expect(() => resolveOrigins({ ...setting, browser: false, apiOrigin: ' ' })).toThrow(/does not know its API server/);
  });

  test('gateway and widget addresses', () => {
    expect(gatewayUrl('eu 1/2', 'https://api.example.com')).toBe('wss://api.example.com/v1/realtime?cell=eu%201%2F2');
    expect(gatewayUrl('c', 'http://127.0.0.1:1')).toBe('ws://127.0.0.1:1/v1/realtime?cell=c');
    const base = 'https://api.example.com';
    const cases: [string | null, string | null][] = [
      [null, null], ['', null], ['/widget.js', base], ['https://shop.example.org/a?b#c', 'https://shop.example.org'],
      ['ftp://files.example.org/', null], ['http://[', null],
    ];
    for (const [url, origin] of cases) expect(widgetUrl(url, base), String(url)).toBe(origin);
  });

  test.each([
    ['velmor://dev?token=1', false, true],
    ['VELMOR:dev/?x', false, true],
    ['velmor:///dev?', false, true],
    ['velmor://dev', false, false],
    ['velmor://devices?x', false, false],
    ['velmor://projects/dev?x', false, false],
    ['velmor://dev?token=1', true, false],
  ])('handleDevLink(%j) in a browser %j is %j', (link, browser, dropped) => {
    expect(handleDevLink(link, browser)).toBe(dropped);
  });
});
