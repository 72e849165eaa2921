import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { footerFit } from './dialog';
import { placeForNeck } from './floating';
import { gridRows } from './form';
import { recedeOf } from './layers';
import { startPolling, type PollingEnv } from './polling';

describe('usePolling', () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  function fakeVisibility() {
    let visible = true;
    const handlers = new Set<(v: boolean) => void>();
    const env: PollingEnv = { visible: () => visible, onVisibleChange: (h) => { handlers.add(h); return () => handlers.delete(h); } };
    const set = (v: boolean) => { visible = v; for (const h of handlers) h(v); };
    return { env, set };
  }

  test('a 6 s run on a 4,000 ms period starts again 4 s after it ends, never while it runs', async () => {
    const starts: number[] = [];
    const run = () => { starts.push(Date.now()); return new Promise((done) => setTimeout(done, 6000)); };
    const t0 = Date.now();
    const stop = startPolling(run, 4000, false, fakeVisibility().env);
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    expect(starts.map((t) => t - t0)).toEqual([4000, 14000, 24000]);
  });

  test('a run that throws is ignored; immediate runs at once; hidden pauses and visible runs at once', async () => {
    const { env, set } = fakeVisibility();
    let runs = 0;
    const stop = startPolling(() => { runs++; throw new Error('down'); }, 1000, true, env);
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(runs).toBe(2);
    set(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(runs).toBe(2);
    set(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(runs).toBe(3);
  });
});

describe('the neck between a trigger and its surface', () => {
  const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
  // A 40 px trigger centred at 120; radius 22: the base is 0.52 × 40 = 20.8, the overlap 22 + 10.4 + 2.
  const trigger = rect(100, 10, 40, 30);
  const need = 22 + 10.4 + 2;
  test.each([
    ['a surface well across the centre line keeps its place', 50, 240, 50],
    ['a surface starting at the trigger moves so its corner clears the neck', 100, 240, 120 - need],
    ['a surface ending short of the centre line moves to overlap it', -300, 240, 120 - 240 + need],
    ['a surface narrower than twice the overlap is centred', 300, 60, 90],
  ])('%s', (_, at, width, expected) => {
    const placed = placeForNeck('bottom', trigger, rect(0, 0, width, 200), at, 22);
    expect(placed.at).toBeCloseTo(expected);
    expect(placed.base).toBeCloseTo(20.8);
    expect(placed.centre).toBe(120);
  });
  test.each([
    ['a small trigger gets the least base', rect(0, 0, 10, 10), 12],
    ['a wide trigger the largest', rect(0, 0, 300, 10), 22],
  ])('%s', (_, reference, base) => {
    expect(placeForNeck('top', reference, rect(0, 0, 200, 100), 0, 22).base).toBe(base);
  });
  test('on a side placement the trigger\'s height counts and the surface moves vertically', () => {
    const placed = placeForNeck('right', rect(0, 100, 200, 30), rect(0, 0, 180, 300), 200, 22);
    expect(placed.base).toBeCloseTo(15.6);
    expect(placed.at).toBeCloseTo(115 - (22 + 7.8 + 2));
  });
});

describe('form grid rows', () => {
  test.each([
    ['A, wide B, C in two columns', ['cell', 'wide', 'cell'], 2, [[0, null], [1], [2, null]]],
    ['four cells in two columns', ['cell', 'cell', 'cell', 'cell'], 2, [[0, 1], [2, 3]]],
    ['one column', ['cell', 'wide', 'cell'], 1, [[0], [1], [2]]],
    ['a wide first, then three in three columns', ['wide', 'cell', 'cell', 'cell'], 3, [[0], [1, 2, 3]]],
  ] as const)('%s', (_, kinds, columns, rows) => {
    expect(gridRows(kinds, columns)).toEqual(rows);
  });
});

describe('narrow dialog footers', () => {
  test.each([
    ['two short labels', [{ label: 'Cancel', icon: false }, { label: 'Save', icon: false }], 'equal'],
    ['16 characters', [{ label: 'Cancel', icon: false }, { label: 'Sixteen chars ok', icon: false }], 'equal'],
    ['17 characters', [{ label: 'Cancel', icon: false }, { label: 'Seventeen chars!!', icon: false }], 'natural'],
    ['19 characters with an icon', [{ label: 'Nineteen characters', icon: true }], 'equal'],
    ['20 characters with an icon', [{ label: 'Twenty characters!!!', icon: true }], 'natural'],
    ['three buttons', [{ label: 'A', icon: false }, { label: 'B', icon: false }, { label: 'C', icon: false }], 'natural'],
  ] as const)('%s', (_, buttons, fit) => {
    expect(footerFit(buttons)).toBe(fit);
  });
});

test('the application recedes to the side under sheets alone on wide screens, else down', () => {
  const sheet = { id: 's', kind: 'sheet' as const };
  const dialog = { id: 'd', kind: 'dialog' as const };
  expect(recedeOf([], false)).toBe('none');
  expect(recedeOf([sheet], false)).toBe('side');
  expect(recedeOf([sheet], true)).toBe('down');
  expect(recedeOf([sheet, dialog], false)).toBe('down');
});

describe('overlays opened before their code has loaded', { timeout: 30_000 }, () => {
  // A fresh copy of the kit, as a page has it before the user's first move.
  beforeEach(() => { vi.resetModules(); });
  // That copy's own renders; a surface left open would hide the next test's page from its queries.
  afterEach(async () => { (await import('@testing-library/react')).cleanup(); });
  // Fetching a fresh copy of the code takes seconds on a loaded machine.
  const LOADED = { timeout: 15_000 };

  test('a dialog draws once its code arrives and takes the focus from its opener', async () => {
    const { render, screen, waitFor } = await import('@testing-library/react');
    const { Dialog, loadModals } = await import('./dialog');
    const { Button } = await import('./buttons');
    const { container } = render(<Dialog open={false} title="Closed" />);
    expect(container.innerHTML).toBe('');
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    render(<Dialog open title="Rename" footer={<Button>Save</Button>} />);
    // Waits for the code itself (its fetch takes long on a loaded machine), then for the drawing.
    await loadModals();
    const dialog = await screen.findByRole('dialog', { name: 'Rename' }, LOADED);
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true), LOADED);
    opener.remove();
  });

  test('a menu takes the focus as soon as its code arrives, unseen and unpressable until placed', async () => {
    const { fireEvent, render, screen, waitFor } = await import('@testing-library/react');
    const { Menu, loadMenuSurfaces } = await import('./menu');
    const { loadPlacement } = await import('./floating');
    render(<Menu label="Sort" trigger={<button type="button">Sort</button>} items={[{ label: 'Newest' }, { label: 'Oldest' }]} />);
    const trigger = screen.getByRole('button', { name: 'Sort' });
    fireEvent.keyDown(trigger, { key: 'ArrowDown' });
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    await loadMenuSurfaces();
    const menu = await screen.findByRole('menu', {}, LOADED);
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Newest'), LOADED);
    expect(trigger.getAttribute('aria-controls')).toBe(menu.closest('.kit-drop')!.id);
    const surface = menu.closest<HTMLElement>('.kit-drop')!;
    if (!surface.style.transform) expect(surface.style).toMatchObject({ opacity: '0', pointerEvents: 'none' });
    await loadPlacement();
    await waitFor(() => expect(surface.style.opacity).toBe(''), LOADED);
    expect(surface.style.transform).toMatch(/^translate\(/);
    expect(surface.style.pointerEvents).toBe('');
  });
});
