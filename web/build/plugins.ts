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

const PACKAGE = /[\\/]node_modules[\\/]((?:@[^\\/]+[\\/])?[^\\/]+)/;
// What every screen runs on: the UI framework and the query cache, less the parallel-queries hook,
// which one settings page uses.
const START_PACKAGES = /[\\/]node_modules[\\/](react|react-dom|scheduler|@tanstack[\\/]query-core|@tanstack[\\/]react-query)[\\/]/;
const RARE_PACKAGE_MODULES = /[\\/](useQueries|queriesObserver)\.js$/;

const source = (pattern: string) => new RegExp(`[\\\\/]src[\\\\/](${pattern})\\.tsx?$`);
const anyOf = (...patterns: RegExp[]) => (id: string) => patterns.some((pattern) => pattern.test(id));

// The signed-in start's pieces past the entry, each in one chunk instead of a dozen small ones (each
// file costs its own compression and import lines). Route files stay chunks of their own.
const START_GROUPS = [
  // Before a project opens: the start screen and the project's scope, which also holds the splash.
  { name: 'start', test: source('core/navigation/(StartupScreen|ProjectScope|StartError|projects|hooks)') },
  // Around every project page: realtime, permissions, directory, the shell, and the kit pieces that
  // the pages in it share.
  { name: 'project', test: source([
    'core/navigation/(ProjectFrame|routeKit|screens|nav|shell/[^/]+)',
    'core/(permissions|realtime|directory)/[^/]+',
    'core/query/(action|cursor)',
    'account/(useSignupStatus|signupApi)',
    'kit/(badges|channels|channelMessages|dialog|drop|menu|choices|field|inputs|listOnDemand|split|polling)',
  ].join('|')) },
  // The windowed list and its virtualizer, which come once a list's first screen is drawn.
  { name: 'list', test: anyOf(/[\\/]node_modules[\\/]@tanstack[\\/](react-virtual|virtual-core)[\\/]/, source('kit/list')) },
  // The conversation list, the first page of a project: its screen and the conversation caches.
  { name: 'inbox', test: source('inbox/(InboxScreen|Row|Search|QueueSummary|operations|preview|useWidth|lookup|messages|screenMessages|data/[^/]+)') },
];

// The published packages every screen runs on in a chunk of their own; each other package in a
// chunk of its own, fetched with the first screen that uses it.
export const CHUNK_GROUPS = [
  { name: PACKAGES_CHUNK, test: (id: string) => START_PACKAGES.test(id) && !RARE_PACKAGE_MODULES.test(id), priority: 4, includeDependenciesRecursively: false },
  // Our code that the entry reaches by static imports, which every start runs, in one chunk
  // beside the entry.
  { name: 'core', test: (id: string) => /[\\/]src[\\/]/.test(id) && !/[\\/]src[\\/]main\.tsx$/.test(id), tags: ['$initial' as const], priority: 3 },
  // Only the named modules: what they import goes where it would go anyway (the kit's index would
  // otherwise bring the whole kit along).
  ...START_GROUPS.map((group) => ({ ...group, priority: 2, includeDependenciesRecursively: false })),
  { name: (id: string) => PACKAGE.exec(id)?.[1]?.replace(/[\\/]/, '-').replace('@', '') ?? null, test: PACKAGE, priority: 1 },
];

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

type Node = { type: string; [key: string]: unknown };

// Calls that only make a value: React's component wrappers and contexts, and our catalogues.
const PURE_CALLS = new Set(['createContext', 'forwardRef', 'memo', 'lazy', 'defineMessages']);
const PURE_CONSTRUCTORS = new Set(['Map', 'Set', 'WeakMap', 'WeakSet']);

/** Whether evaluating the expression can do nothing but make a value. */
function pureExpression(node: Node | null | undefined): boolean {
  if (!node) return true;
  const list = (nodes: unknown) => (nodes as (Node | null)[]).every((n) => !n || pureExpression(n));
  switch (node.type) {
    case 'Literal': case 'Identifier': case 'ArrowFunctionExpression': case 'FunctionExpression': case 'ThisExpression':
      return true;
    case 'TemplateLiteral': return list(node.expressions);
    case 'ArrayExpression': return list(node.elements);
    case 'ObjectExpression':
      return (node.properties as Node[]).every((p) => (p.type === 'SpreadElement' ? pureExpression(p.argument as Node)
        : (!p.computed || pureExpression(p.key as Node)) && pureExpression(p.value as Node)));
    case 'SpreadElement': case 'UnaryExpression': return node.operator !== 'delete' && pureExpression(node.argument as Node);
    case 'BinaryExpression': case 'LogicalExpression': return pureExpression(node.left as Node) && pureExpression(node.right as Node);
    case 'ConditionalExpression':
      return pureExpression(node.test as Node) && pureExpression(node.consequent as Node) && pureExpression(node.alternate as Node);
    case 'ParenthesizedExpression': return pureExpression(node.expression as Node);
    case 'MemberExpression': return pureExpression(node.object as Node) && (!node.computed || pureExpression(node.property as Node));
    case 'CallExpression':
      return (node.callee as Node).type === 'Identifier' && PURE_CALLS.has((node.callee as Node).name as string) && list(node.arguments);
    case 'NewExpression':
      return (node.callee as Node).type === 'Identifier' && PURE_CONSTRUCTORS.has((node.callee as Node).name as string) && list(node.arguments);
    default: return false;
  }
}

function pureStatement(node: Node): boolean {
  switch (node.type) {
    // A module's own style sheet is needed only where the module is.
    case 'ImportDeclaration': return (node.specifiers as unknown[]).length > 0 || /\.css$/.test((node.source as Node).value as string);
    case 'ExportAllDeclaration': case 'FunctionDeclaration': return true;
    case 'ExportNamedDeclaration': return !node.declaration || pureStatement(node.declaration as Node);
    case 'ExportDefaultDeclaration': {
      const declaration = node.declaration as Node;
      return declaration.type === 'FunctionDeclaration' || pureExpression(declaration);
    }
    case 'VariableDeclaration': return (node.declarations as Node[]).every((d) => pureExpression(d.init as Node));
    case 'ClassDeclaration':
      return pureExpression(node.superClass as Node) && !(node.body as { body: Node[] }).body.some((m) => m.static || m.type === 'StaticBlock');
    default: return false;
  }
}

const exports = (node: Node) => node.type.startsWith('Export');

/**
 * Whether a module of these top-level statements does nothing when imported. A module that exports
 * nothing is imported for its effects, style sheets included.
 */
export const doesNothingOnImport = (program: { body: unknown[] }) =>
  (program.body as Node[]).every(pureStatement) && (program.body as Node[]).some(exports);

// Our modules that do nothing when imported (only imports, declarations and values made without
// effects) are marked so. The bundler then takes a module that a barrel names but nobody uses out
// of the barrel importer's chunk, instead of loading it there to keep the order of its effects.
export function effectFreeModules(): Plugin {
  return {
    name: 'velmor:effect-free-modules',
    apply: 'build',
    transform: {
      order: 'post',
      filter: { id: /[\\/]src[\\/].*\.tsx?$/ },
      handler(code) {
        return doesNothingOnImport(this.parse(code, { lang: 'js' })) ? { code, moduleSideEffects: false } : null;
      },
    },
  };
}
