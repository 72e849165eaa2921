import { currentNext, navigateTo, safeNext, setNavigator, withNext } from './bridge';
import { createPath, isSafePath, parsePath, resolveTo } from './path';

describe('resolveTo', () => {
  test.each([
    ['..', '/projects/7/contacts', '/projects/7', ''],
    ['new', '/projects/7/deals', '/projects/7/deals/new', ''],
    ['?tab=2', '/projects/7/deals', '/projects/7/deals', '?tab=2'],
    ['/login?next=%2Fx', '/projects/7', '/login', '?next=%2Fx'],
    ['./a//b/../c', '/x/y', '/x/y/a/c', ''],
    ['../../..', '/a/b', '/', ''],
  ])('%s from %s', (to, from, pathname, search) => {
    expect(resolveTo(to, from)).toMatchObject({ pathname, search, hash: '' });
  });

  test('a lone "?" or "#" counts as empty, a missing mark is added', () => {
    expect(createPath({ pathname: '/a', search: '?', hash: '#' })).toBe('/a');
    expect(createPath({ pathname: '/a', search: 'x=1', hash: 'h' })).toBe('/a?x=1#h');
    expect(parsePath('/a?b#c?d')).toEqual({ pathname: '/a', search: '?b', hash: '#c?d' });
  });
});

describe('the safe-path rule', () => {
  test.each([
    ['/projects/7?x=1', true],
    ['/login', true],
    ['/\\evil.example', false],
    ['//evil.example', false],
    ['https://evil.example', false],
    ['/\t/evil.example', false],
    ['/\n/evil.example', false],
    ['/\r//evil.example', false],
    ['/a b', false],
    ['/a\u00a0b', false],
    ['/a\u0000', false],
    ['projects/7', false],
    ['', false],
  ])('%j → %s', (path, safe) => {
    expect(isSafePath(path, 'http://127.0.0.1:4000/projects/1')).toBe(safe);
    expect(isSafePath(path, 'app://localhost/')).toBe(safe);
    expect(safeNext(path, '/fallback')).toBe(safe ? path : '/fallback');
  });

  test('the decoded next of a tab trick is refused', () => {
    const next = new URLSearchParams('next=%2F%09%2Fevil.example').get('next');
    expect(safeNext(next)).toBe('/');
  });
});

describe('next', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  test.each([
    ['/login?next=%2Fa', null],
    ['/mfa/setup', null],
    ['/', null],
    ['/projects/7/deals?x=1', '/projects/7/deals?x=1'],
    ['/loginx', '/loginx'],
  ])('currentNext on %s', (url, next) => {
    window.history.replaceState(null, '', url);
    expect(currentNext()).toBe(next);
  });

  test('withNext encodes the path and leaves it out when empty', () => {
    expect(withNext('/login', '/projects/7?x=1')).toBe('/login?next=%2Fprojects%2F7%3Fx%3D1');
    expect(withNext('/login', null)).toBe('/login');
  });

  test('navigations asked for before the navigator: only the last runs, once it is set', () => {
    navigateTo('/a');
    navigateTo('/b', { replace: true });
    const calls: unknown[] = [];
    const unset = setNavigator((to, opts) => calls.push([to, opts]), () => ({ pathname: '/x', search: '' }));
    expect(calls).toEqual([['/b', { replace: true }]]);
    navigateTo('/c');
    expect(calls).toHaveLength(2);
    expect(currentNext()).toBe('/x');
    unset();
  });
});
