import keyList from './routeKeys.txt?raw';
import { createEngine } from './history';
import { createRouteContext, type RouteModule } from './routeContext';
import { createRouter, trailPathname } from './router';
import { createRouteTree, patternOf } from './routes';

// The route files, as the page's context sees them.
const files = Object.keys(import.meta.glob('../../app/**/*.tsx')).map((path) => './' + path.slice('../../app/'.length));
const tree = createRouteTree(files);
const EXPECTED = keyList.trim().split('\n').map((key) => `./${key}.tsx`);

test('the route context holds exactly the 100 route files', async () => {
  const { ctx } = await import('./appNavigation');
  expect(ctx.keys()).toEqual([...EXPECTED].sort());
  expect(new Set(EXPECTED).size).toBe(100);
  // Loading the entry's whole tree takes a while on a busy machine.
}, 60_000);

test.each([
  ['./(auth)/login.tsx', '/login'],
  ['./projects/[projectId]/deals/(list)/[dealId].tsx', '/projects/:projectId/deals/:dealId'],
  ['./projects/[projectId]/[...rest].tsx', '/projects/:projectId/*rest'],
  ['./(start)/index.tsx', '/'],
  ['./projects/[projectId]/settings/integrations/index.tsx', '/projects/:projectId/settings/integrations'],
  ['./projects/[projectId]/contacts/(list)/_layout.tsx', '/projects/:projectId/contacts'],
  ['./+not-found.tsx', '/*not-found'],
])('pattern of %s', (key, pattern) => {
  expect(patternOf(key)).toBe(pattern);
});

describe('the path-to-state rule', () => {
  test.each([
    ['/', './(start)/index.tsx', ['__root', '(start)/index']],
    ['/login?next=%2Fx', './(auth)/login.tsx', ['__root', '(auth)', 'login']],
    ['/mfa', './(auth)/mfa/index.tsx', ['__root', '(auth)', 'mfa/index']],
    ['/projects', './projects/index.tsx', ['__root', 'projects', 'index']],
    ['/projects/7', './projects/[projectId]/index.tsx', ['__root', 'projects', '[projectId]', 'index']],
    ['/projects/7/deals/9', './projects/[projectId]/deals/(list)/[dealId].tsx', ['__root', 'projects', '[projectId]', 'deals/(list)', '[dealId]']],
    ['/projects/7/deals', './projects/[projectId]/deals/(list)/index.tsx', ['__root', 'projects', '[projectId]', 'deals/(list)', 'index']],
    ['/projects/7/conversations/42', './projects/[projectId]/conversations/(list)/[conversationId].tsx', ['__root', 'projects', '[projectId]', 'conversations/(list)', '[conversationId]']],
    ['/projects/7/conversations/now', './projects/[projectId]/conversations/now.tsx', ['__root', 'projects', '[projectId]', 'conversations/now']],
    ['/projects/7/no-such/page', './projects/[projectId]/[...rest].tsx', ['__root', 'projects', '[projectId]', '[...rest]']],
    ['/projects/7/settings/channels/proxies', './projects/[projectId]/settings/channels/proxies.tsx', ['__root', 'projects', '[projectId]', 'settings/channels/proxies']],
    ['/nowhere/at/all', './+not-found.tsx', ['__root', '+not-found']],
  ])('%s', (path, file, names) => {
    const state = tree.stateFor(path)!;
    expect(state.levels.at(-1)!.file).toBe(file);
    expect(state.levels.map((level) => level.name)).toEqual(names);
    expect(trailPathname(state.levels)).toBe(path.split('?')[0]);
  });

  test('parameters are decoded per level; the trail prints them encoded again', () => {
    const state = tree.stateFor('/projects/a%2Fb/conversations/x%20y?tab=2#h')!;
    expect(state.levels.map((level) => level.params)).toEqual([{}, {}, { projectId: 'a/b' }, {}, { conversationId: 'x y' }]);
    expect([state.search, state.hash]).toEqual(['?tab=2', '#h']);
    expect(trailPathname(state.levels)).toBe('/projects/a%2Fb/conversations/x%20y');
    expect(tree.stateFor('/a/b')!.levels[1]!.params).toEqual({ 'not-found': ['a', 'b'] });
  });
});

describe('start-up preload', () => {
  test.each([
    // The project's own path: its index, never the catch-all with nothing to catch.
    ['/projects/7', ['./projects/_layout.tsx', './projects/[projectId]/_layout.tsx', './projects/[projectId]/index.tsx']],
    ['/projects/7/conversations/42', [
      './projects/_layout.tsx', './projects/[projectId]/_layout.tsx',
      './projects/[projectId]/conversations/(list)/_layout.tsx', './projects/[projectId]/conversations/(list)/[conversationId].tsx',
    ]],
    ['/projects/7/old/page', ['./projects/_layout.tsx', './projects/[projectId]/_layout.tsx', './projects/[projectId]/[...rest].tsx']],
    ['/login', ['./(auth)/_layout.tsx', './(auth)/login.tsx']],
    ['/nowhere', []],
  ])('%s', (path, keys) => {
    expect(tree.preloadTargets(path)).toEqual(keys);
  });
});

/** A route context whose loads the test releases. */
function releasable(keys: string[]) {
  const gates = new Map(keys.map((key) => {
    let open!: () => void;
    const gate = new Promise<RouteModule>((resolve) => (open = () => resolve({ default: () => null })));
    return [key, { gate, open }];
  }));
  const lazy = Object.fromEntries(keys.map((key) => [key, () => gates.get(key)!.gate]));
  const ctx = createRouteContext(lazy, { './_layout.tsx': { default: () => null } });
  return { ctx, release: (key: string) => gates.get(key)!.open() };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the router and the engine', () => {
  const keys = [
    './deals/(list)/_layout.tsx', './deals/(list)/index.tsx', './deals/(list)/[dealId].tsx', './slow.tsx', './fast.tsx',
  ];

  afterEach(() => window.history.replaceState(null, '', '/'));

  test('a split layout keeps its key while only its item changes', async () => {
    const { ctx, release } = releasable(keys);
    const router = createRouter(ctx);
    keys.forEach(release);
    const show = async (path: string) => {
      const state = router.stateFor(path)!;
      await router.load(state);
      router.reset(state);
      return router.state()!.levels.map((level) => level.key);
    };
    const [root, list, first] = await show('/deals/9');
    const [root2, list2, second] = await show('/deals/12');
    expect([root2, list2]).toEqual([root, list]);
    expect(second).not.toBe(first);
    const [, , third] = await show('/deals/12');
    expect(third).toBe(second);
    expect(list).toMatch(/^deals\/\(list\)~[0-9a-z]+$/);
  });

  test('of two quick navigations the later wins, even when its code arrives first', async () => {
    const { ctx, release } = releasable(keys);
    const router = createRouter(ctx);
    const engine = createEngine(router, { holdUnsaved: () => () => {} });
    engine.setReady(true);
    engine.go('/slow');
    engine.go('/fast');
    release('./fast.tsx');
    await flush();
    expect(router.state()!.levels.at(-1)!.file).toBe('./fast.tsx');
    release('./slow.tsx');
    await flush();
    expect(router.state()!.levels.at(-1)!.file).toBe('./fast.tsx');
    expect(window.location.pathname).toBe('/fast');
  });

  test('a failing load still applies the state once every load has settled', async () => {
    const ctx = createRouteContext({ './broken.tsx': () => Promise.reject(new Error('gone')) }, { './_layout.tsx': { default: () => null } });
    const router = createRouter(ctx);
    const engine = createEngine(router, { holdUnsaved: () => () => {} });
    engine.setReady(true);
    engine.go('/broken');
    await flush();
    expect(router.state()!.levels.at(-1)!.file).toBe('./broken.tsx');
    expect(ctx.failure('./broken.tsx')).toBeInstanceOf(Error);
  });

  test('one unsaved hold while any blocker would block leaving the page', () => {
    const { ctx } = releasable(keys);
    const held: string[] = [];
    const engine = createEngine(createRouter(ctx), { holdUnsaved: () => (held.push('hold'), () => held.push('release')) });
    let dirty = true;
    const removeA = engine.blockers.add({ shouldBlock: () => dirty, hold() {} });
    const removeB = engine.blockers.add({ shouldBlock: () => ({ nextLocation }) => nextLocation.pathname === '', hold() {} });
    removeA();
    expect(held).toEqual(['hold']);
    removeB();
    expect(held).toEqual(['hold', 'release']);
    dirty = false;
  });

  test('the program\'s entry document by name starts the page at "/", query kept', async () => {
    window.history.replaceState({ other: 1 }, '', '/index.html?x=1');
    const router = createRouter(createRouteContext({}, { './_layout.tsx': { default: () => null }, './index.tsx': { default: () => null } }));
    const engine = createEngine(router, { holdUnsaved: () => () => {} });
    engine.start();
    engine.setReady(true);
    await flush();
    expect(window.location.pathname + window.location.search).toBe('/?x=1');
    expect(window.history.state).toEqual({ other: 1, idx: 0 });
    expect(router.state()!.levels.at(-1)!.file).toBe('./index.tsx');
  });
});
