import type { Plugin } from 'vite';

export const PACKAGES_CHUNK = 'packages';
// The bundler's module runtime (its helpers for modules of other formats) is a module of its own
// that it never offers to chunk groups; it puts it in a chunk of its own once several chunks use it.
const RUNTIME_MODULE = '\0rolldown/runtime.js';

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

// The published packages in a chunk of their own.
export const CHUNK_GROUPS = [{ name: PACKAGES_CHUNK, test: /[\\/]node_modules[\\/]/ }];

// The document loads three module scripts, deferred by nature, in this order: the module runtime,
// the published packages, the entry. The bundler names the first two only as preloads of the entry.
export function moduleScripts(): Plugin {
  return {
    name: 'velmor:module-scripts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { bundle }) {
        const chunks = Object.values(bundle ?? {}).filter((c) => c.type === 'chunk');
        const runtime = chunks.find((c) => c.moduleIds.includes(RUNTIME_MODULE))?.fileName;
        const packages = chunks.find((c) => c.name === PACKAGES_CHUNK)?.fileName;
        if (!runtime || !packages) throw new Error('the build has no module runtime or packages chunk of its own');
        let out = html;
        for (const file of [runtime, packages]) {
          out = out.replace(new RegExp(`\\s*<link rel="modulepreload"[^>]*href="/${file}"[^>]*>`), '');
        }
        const scripts = [runtime, packages].map((file) => `<script type="module" crossorigin src="/${file}"></script>\n    `).join('');
        return out.replace(/<script type="module"/, `${scripts}<script type="module"`);
      },
    },
  };
}
