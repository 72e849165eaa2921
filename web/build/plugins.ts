import type { Plugin } from 'vite';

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
