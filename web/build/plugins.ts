import type { Plugin } from 'vite';

export const RUNTIME_CHUNK = 'runtime';
export const PACKAGES_CHUNK = 'packages';

// The built page preloads each style sheet it links, with the same cross-origin mode so that the
// preloaded response is the one the link uses.
export function preloadStyleSheets(): Plugin {
  return {
    name: 'velmor:preload-style-sheets',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        return html.replace(/<link rel="stylesheet"[^>]*>/g, (tag) => {
          const href = /\bhref="([^"]+)"/.exec(tag)?.[1];
          if (!href) return tag;
          const cors = /\bcrossorigin(="[^"]*")?/.exec(tag)?.[0];
          return `<link rel="preload" as="style"${cors ? ` ${cors}` : ''} href="${href}">\n    ${tag}`;
        });
      },
    },
  };
}

// The font packages name a WOFF fallback beside each WOFF2 file; every engine the page runs in reads
// WOFF2, so the fallbacks would only add unused files to the build. A PostCSS step, since it sees
// the packages' style sheets after they are inlined and before their files are emitted.
export const woff2Only = {
  postcssPlugin: 'velmor-woff2-only',
  Declaration: {
    src(decl: { value: string }) {
      decl.value = decl.value.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g, '');
    },
  },
};

/**
 * Chunk groups: the bundler's runtime helpers (its virtual modules, whose ids begin with a NUL
 * character) and the published packages each in a chunk of their own.
 */
export const CHUNK_GROUPS = [
  { name: RUNTIME_CHUNK, test: /^\0/, priority: 2 },
  { name: PACKAGES_CHUNK, test: /[\\/]node_modules[\\/]/, priority: 1 },
];

// The document loads three module scripts, deferred by nature, in this order: the runtime, the
// published packages, the entry. The bundler names the first two only as preloads of the entry.
export function moduleScripts(): Plugin {
  return {
    name: 'velmor:module-scripts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { bundle }) {
        const chunks = Object.values(bundle ?? {});
        const fileOf = (name: string) => chunks.find((c) => c.type === 'chunk' && c.name === name)?.fileName;
        const files = [fileOf(RUNTIME_CHUNK), fileOf(PACKAGES_CHUNK)].filter((f): f is string => f !== undefined);
        let out = html;
        for (const file of files) {
          out = out.replace(new RegExp(`\\s*<link rel="modulepreload"[^>]*href="/${file}"[^>]*>`), '');
        }
        const scripts = files.map((file) => `<script type="module" crossorigin src="/${file}"></script>\n    `).join('');
        return out.replace(/<script type="module"/, `${scripts}<script type="module"`);
      },
    },
  };
}
