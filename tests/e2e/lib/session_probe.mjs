// The page's own session, API and step-up dialog, bundled from the page's sources with its build
// tool and mounted in a page already loaded (the real program's, or Chromium's), so that a test can
// drive them: `window.__session` holds the modules and the state the provider shows.
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { ROOT } from './session.mjs';

const WEB = join(ROOT, 'web');
const ORIGIN = 'https://localhost:47443';

const ENTRY = `
import { createRoot } from 'react-dom/client';
import { api, connectSession } from './src/core/api';
import { I18nProvider } from './src/core/i18n';
import { KEYS } from './src/core/storage';
import { applyLogin, logout, SessionProvider, StepUpHost, useSession } from './src/core/session';

function Probe() {
  const { state } = useSession();
  window.__session.state = state;
  return null;
}

export function mount() {
  const host = document.createElement('div');
  document.body.append(host);
  createRoot(host).render(
    <I18nProvider><SessionProvider><Probe /><StepUpHost /></SessionProvider></I18nProvider>,
  );
}

export { api, applyLogin, connectSession, KEYS, logout };
`;

let built;

/** The probe's script and style sheet, built once per test process. */
async function probeBundle() {
  if (built) return built;
  const entry = join(WEB, `.session-probe-${process.pid}.tsx`);
  writeFileSync(entry, ENTRY);
  try {
    const { build } = await import(pathToFileURL(join(WEB, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
    const [output] = await build({
      root: WEB,
      configFile: false,
      logLevel: 'error',
      define: {
        __VELMOR_API_ORIGIN__: JSON.stringify(ORIGIN),
        __VELMOR_PANEL_ORIGIN__: JSON.stringify(ORIGIN),
        'process.env.NODE_ENV': JSON.stringify('production'),
      },
      build: {
        write: false,
        minify: false,
        lib: { entry, name: '__probe', formats: ['iife'], fileName: 'probe' },
      },
    });
    const files = output.output;
    built = {
      script: `${files.find((f) => f.type === 'chunk').code}\nwindow.__session = { ...__probe };`,
      style: files.filter((f) => f.fileName.endsWith('.css')).map((f) => String(f.source)).join('\n'),
    };
    return built;
  } finally {
    rmSync(entry, { force: true });
  }
}

/**
 * The script that mounts the probe, for `execute(code)`: the WebDriver client's `executeScript` or
 * Playwright's `addScriptTag`.
 */
export async function probeScript() {
  const { script, style } = await probeBundle();
  return `${script}
const sheet = document.createElement('style');
sheet.textContent = ${JSON.stringify(style)};
document.head.append(sheet);
window.__session.mount();`;
}
