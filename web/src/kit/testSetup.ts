// Tests see the kit's overlays as a page does once the user has moved: with their code loaded.
// Loaded before the tests, not on import, so that each file's module mocks apply to it; not for
// files that run without a document.
beforeAll(async () => {
  if (typeof document === 'undefined') return;
  const { preloadOverlays } = await import('./idle');
  await preloadOverlays();
});

// jsdom lays nothing out, so nothing it holds ever changes size: an observer that never reports.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
