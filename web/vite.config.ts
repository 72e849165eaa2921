import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { preloadStyleSheets, woff2Only } from './build/plugins.js';

// The origins come from the native build's settings (CMake passes them on).
const apiOrigin = process.env.VELMOR_API_ORIGIN ?? 'https://api.velmor.app';
const panelOrigin = process.env.VELMOR_PANEL_ORIGIN ?? 'https://app.velmor.app';

export default defineConfig({
  plugins: [react(), preloadStyleSheets()],
  css: { postcss: { plugins: [woff2Only] } },
  define: {
    __VELMOR_API_ORIGIN__: JSON.stringify(apiOrigin),
    __VELMOR_PANEL_ORIGIN__: JSON.stringify(panelOrigin),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // No inline scripts or styles: the page's security policy admits only its own files.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: true,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
