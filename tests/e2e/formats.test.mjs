// The page's formatter table, run inside the real program's webview: its ICU (the system's) is
// not the one the unit tests run on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadBundle } from './lib/page_bundle.mjs';
import { startDriven } from './lib/webdriver.mjs';

test('the formatter table holds on the webview ICU', async () => {
  const driven = await startDriven();
  try {
    await loadBundle(driven.driver, 'src/core/i18n/formatCases.ts', '__formatCases');
    assert.deepEqual(await driven.run(() => window.__formatCases.failedFormatCases()), []);
  } finally {
    await driven.stop();
  }
});
