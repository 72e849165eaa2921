import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { CHUNK_GROUPS, moduleScripts, preloadStyleSheets, woff2Only } from './build/plugins.js';

// The origins and the output folder come from the native build (CMake passes them on), so that
// one place sets them.
const apiOrigin = process.env.VELMOR_API_ORIGIN ?? 'https://api.velmor.app';
const panelOrigin = process.env.VELMOR_PANEL_ORIGIN ?? 'https://app.velmor.app';
const outDir = process.env.VELMOR_WEB_OUT_DIR ?? 'dist';

export default defineConfig({
  plugins: [react(), preloadStyleSheets(), moduleScripts()],
  css: { postcss: { plugins: [woff2Only] } },
  define: {
    __VELMOR_API_ORIGIN__: JSON.stringify(apiOrigin),
    __VELMOR_PANEL_ORIGIN__: JSON.stringify(panelOrigin),
  },
  build: {
    outDir,
    emptyOutDir: true,
    // No inline scripts or styles: the page's security policy admits only its own files.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: true,
    rolldownOptions: {
      output: {
        hashCharacters: 'hex',
        // The bundler's loader helpers and the published packages in chunks of their own, which
        // the document loads before the entry.
        codeSplitting: { groups: CHUNK_GROUPS },
        entryFileNames: 'assets/[name]-[hash:16].js',
        chunkFileNames: 'assets/[name]-[hash:16].js',
        assetFileNames: 'assets/[name]-[hash:16][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
