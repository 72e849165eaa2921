import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { emojiData } from './build/emoji.js';
import { CHUNK_GROUPS, effectFreeModules, moduleScripts, preloadStyleSheets, woff2Only } from './build/plugins.js';

// The origins and the output folder come from the native build (CMake passes them on), so that
// one place sets them.
const apiOrigin = process.env.VELMOR_API_ORIGIN ?? 'https://api.velmor.app';
const panelOrigin = process.env.VELMOR_PANEL_ORIGIN ?? 'https://app.velmor.app';
const outDir = process.env.VELMOR_WEB_OUT_DIR ?? 'dist';
// The kit's gallery is a second page, built only into development and test builds, and in a pass
// of its own so that the application's files are the same as in a release build.
const galleryPass = process.env.VELMOR_KIT_GALLERY_PASS === '1';
const page = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  plugins: [react(), preloadStyleSheets(), moduleScripts(), emojiData(), effectFreeModules()],
  css: { postcss: { plugins: [woff2Only] } },
  define: {
    __VELMOR_API_ORIGIN__: JSON.stringify(apiOrigin),
    __VELMOR_PANEL_ORIGIN__: JSON.stringify(panelOrigin),
  },
  build: {
    outDir,
    emptyOutDir: !galleryPass,
    // No inline scripts or styles: the page's security policy admits only its own files.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: true,
    rolldownOptions: {
      input: galleryPass ? { gallery: page('src/kit/gallery/gallery.html') } : { index: page('index.html') },
      output: {
        hashCharacters: 'hex',
        // The first screen's published packages in a chunk of their own, which the document loads
        // before the entry.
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
    setupFiles: ['src/kit/testSetup.ts'],
  },
});
