import { act, cleanup, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { Stage, RouterRoot } from './context';
import { CrashBoundary } from './CrashScreen';
import { createEngine } from './history';
import { useBlocker, useLocation, useNavigate, useParams, useSearchParams, type BlockerState } from './hooks';
import { createRouteContext, type RouteModule } from './routeContext';
import { createRouter } from './router';
import { RouterBridge } from './RouterBridge';

const seen: Record<string, unknown[]> = {};
const record = (name: string, value: unknown) => (seen[name] ??= []).push(value);
const probe: { navigate?: ReturnType<typeof useNavigate>; setSearch?: ReturnType<typeof useSearchParams>[1]; blocker?: BlockerState } = {};

function Layout() {
  probe.navigate = useNavigate();
  return <Stage />;
}
function Item() {
  const params = useParams();
  const location = useLocation();
  const [search, setSearch] = useSearchParams();
  probe.setSearch = setSearch;
  useEffect(() => {
    record('params', params);
  }, [params]);
  return <p>{`${location.pathname}${location.search} ${JSON.stringify(params)} ${search.getAll('tag').join(',')}`}</p>;
}
function Guarded() {
  probe.blocker = useBlocker(true);
  return <p>editing</p>;
}
function Broken(): never {
  throw new Error('broken screen');
}

const screens: Record<string, () => unknown> = {
  './deals/_layout.tsx': Layout,
  './deals/[dealId].tsx': Item,
  './deals/[dealId]/edit.tsx': Guarded,
  './broken.tsx': Broken,
  './index.tsx': () => <p>home</p>,
};
const lazy = Object.fromEntries(Object.entries(screens).map(([key, component]) => [key, async () => ({ default: component }) as RouteModule]));

function start() {
  const Root = () => (
    <>
      <RouterBridge />
      <CrashBoundary resetKey={probe.navigate}>
        <Stage />
      </CrashBoundary>
    </>
  );
  const router = createRouter(createRouteContext(lazy, { './_layout.tsx': { default: Root } }));
  const engine = createEngine(router, { holdUnsaved: () => () => {} });
  render(<RouterRoot navigation={{ engine, router }} />);
  return engine;
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 10)));

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
  for (const key of Object.keys(seen)) delete seen[key];
});

test('params keep their identity while unchanged; search setters build on each other; relative targets go from the route', async () => {
  const engine = start();
  await act(async () => engine.go('/deals/9'));
  await settle();
  expect(screen.getByText('/deals/9 {"dealId":"9"}')).toBeTruthy();
  await act(async () => {
    probe.setSearch!({ tag: ['a', 'b'] });
    probe.setSearch!((current) => [...current.entries(), ['tag', 'c']] as [string, string][]);
  });
  await settle();
  expect(screen.getByText('/deals/9?tag=a&tag=b&tag=c {"dealId":"9"} a,b,c')).toBeTruthy();
  expect(seen.params).toHaveLength(1);
  // The layout's route is /deals: "12" from there is /deals/12.
  await act(async () => probe.navigate!('12'));
  await settle();
  expect(window.location.pathname).toBe('/deals/12');
  expect(seen.params).toHaveLength(2);
  await act(async () => probe.navigate!('?tag=x'));
  await settle();
  expect(window.location.pathname + window.location.search).toBe('/deals/12?tag=x');
});

test('a blocked navigation waits for proceed; reset drops it', async () => {
  const engine = start();
  await act(async () => engine.go('/deals/9/edit'));
  await settle();
  await act(async () => engine.go('/'));
  expect(probe.blocker).toMatchObject({ state: 'blocked', location: { pathname: '/' } });
  await act(async () => (probe.blocker as { reset(): void }).reset());
  expect(probe.blocker!.state).toBe('unblocked');
  expect(window.location.pathname).toBe('/deals/9/edit');
  await act(async () => engine.go('/'));
  await act(async () => (probe.blocker as { proceed(): void }).proceed());
  await settle();
  expect(screen.getByText('home')).toBeTruthy();
});

test('a screen that throws shows the crash screen and logs it', async () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  const engine = start();
  await act(async () => engine.go('/broken'));
  await settle();
  expect(screen.getByRole('alert')).toBeTruthy();
  expect(logged.mock.calls.some(([first]) => first === '[app] экран упал')).toBe(true);
  logged.mockRestore();
});
