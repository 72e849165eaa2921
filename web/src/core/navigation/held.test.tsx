// Pages below a signed-in layout: their code waits until the session is known, and is fetched only
// for a ready session; a page shown without its code fetches it once the layout lets it draw.
import { act, cleanup, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { RouterRoot, Stage } from './context';
import { createEngine } from './history';
import { createRouteContext, type RouteModule } from './routeContext';
import { createRouter } from './router';
import { RouterBridge } from './RouterBridge';

let letIn: (() => void) | null = null;
function Gate() {
  const [open, setOpen] = useState(false);
  letIn = () => setOpen(true);
  return open ? <Stage /> : <p>sign in first</p>;
}

function setup() {
  const fetched: string[] = [];
  const screens: Record<string, () => unknown> = {
    './p/_layout.tsx': Gate,
    './p/index.tsx': () => <p>project page</p>,
  };
  const lazy = Object.fromEntries(Object.entries(screens).map(([key, component]) => [key, async () => {
    fetched.push(key);
    return { default: component } as RouteModule;
  }]));
  let admit!: (ready: boolean) => void;
  const admitted = new Promise<boolean>((resolve) => { admit = resolve; });
  const Root = () => (<><RouterBridge /><Stage /></>);
  const router = createRouter(createRouteContext(lazy, { './_layout.tsx': { default: Root } }), {
    hold: (state) => {
      const at = state.levels.findIndex((level) => level.file === './p/_layout.tsx');
      return at < 0 ? null : { from: at + 1, admit: admitted };
    },
  });
  const engine = createEngine(router, { holdUnsaved: () => () => {} });
  render(<RouterRoot navigation={{ engine, router }} />);
  return { engine, fetched, admit };
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 10)));

afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
});

test.each([
  ['a ready session: the page is fetched, then shown with its layout', true, ['./p/_layout.tsx', './p/index.tsx']],
  ['no session: the layout alone is fetched and shown', false, ['./p/_layout.tsx']],
])('%s', async (_, ready, expected) => {
  const { engine, fetched, admit } = setup();
  await act(async () => engine.go('/p'));
  await settle();
  // Until the session is known, nothing of the page is shown and only the layout is fetched.
  expect(fetched).toEqual(['./p/_layout.tsx']);
  expect(screen.queryByText('sign in first')).toBeNull();
  admit(ready);
  await settle();
  expect(fetched).toEqual(expected);
  expect(screen.getByText('sign in first')).toBeTruthy();
  if (ready) return;
  // The layout lets its page draw later (the session came back): the page's code is fetched then.
  act(() => letIn!());
  await settle();
  expect(fetched).toEqual(['./p/_layout.tsx', './p/index.tsx']);
  expect(screen.getByText('project page')).toBeTruthy();
});
