// Code that later steps need, fetched ahead of them.

/** Fetches code ahead when the page is idle; answers the cancel. */
export function prefetchWhenIdle(load: () => Promise<unknown>, win: Pick<Window, 'setTimeout' | 'clearTimeout'> & { requestIdleCallback?: Window['requestIdleCallback']; cancelIdleCallback?: Window['cancelIdleCallback'] } = window): () => void {
  const run = () => void load().catch(() => undefined);
  if (typeof win.requestIdleCallback === 'function') {
    const id = win.requestIdleCallback(run, { timeout: 5_000 });
    return () => win.cancelIdleCallback?.(id);
  }
  const timer = win.setTimeout(run, 1_500);
  return () => win.clearTimeout(timer);
}

/** Fetches code the screen needs next once its first frame has been drawn; answers the cancel. */
export function prefetchAfterPaint(load: () => Promise<unknown>): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // A frame callback runs before the frame is drawn; a task it queues runs after.
  const frame = requestAnimationFrame(() => { timer = setTimeout(() => void load().catch(() => undefined), 0); });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** The code of dialogs, sheets, menus and floating surfaces, which load the first time one opens. */
export const preloadOverlays = () => Promise.all([
  import('./dialog').then((dialog) => dialog.loadModals()),
  import('./floating').then((floating) => floating.loadPlacement()),
  import('./menu').then((menu) => menu.loadMenuSurfaces()),
]);

const FIRST_INPUT = ['pointermove', 'pointerdown', 'keydown'] as const;

/**
 * Fetches the overlays' code at the user's first move or key, well before anything can open one,
 * and never while the first screen is still being fetched; answers the cancel.
 */
export function preloadOverlaysOnInput(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
  const stop = () => FIRST_INPUT.forEach((type) => target.removeEventListener(type, start, true));
  function start() {
    stop();
    void preloadOverlays().catch(() => undefined);
  }
  FIRST_INPUT.forEach((type) => target.addEventListener(type, start, true));
  return stop;
}
