// The general screens in Chromium, in both languages, wide and narrow; the screenshots are kept
// in build/artifacts/screens/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from './lib/session.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { buildGallery } from './lib/gallery.mjs';
import { startStandin } from './lib/standin.mjs';

const WEB = join(ROOT, 'web');
const NAV = join(WEB, 'src', 'core', 'navigation');
const SHOTS = join(ROOT, 'build', 'artifacts', 'screens');

// Renders one screen, chosen by the page's query, with the page's own modules and style sheets.
const GALLERY = `
import { createRoot } from 'react-dom/client';
import ${JSON.stringify(join(WEB, 'src/kit/styles.ts'))};
import { VelmorError } from ${JSON.stringify(join(WEB, 'src/core/api/index.ts'))};
import { I18nProvider } from ${JSON.stringify(join(WEB, 'src/core/i18n/index.ts'))};
import { NavigationContext } from ${JSON.stringify(join(NAV, 'context.tsx'))};
import { CrashScreen } from ${JSON.stringify(join(NAV, 'CrashScreen.tsx'))};
import { createEngine } from ${JSON.stringify(join(NAV, 'history.ts'))};
import { createRouteContext } from ${JSON.stringify(join(NAV, 'routeContext.ts'))};
import { createRouter } from ${JSON.stringify(join(NAV, 'router.ts'))};
import { NoAccessScreen, NotFoundScreen } from ${JSON.stringify(join(NAV, 'screens.tsx'))};
import { SplashScreen } from ${JSON.stringify(join(NAV, 'SplashScreen.tsx'))};

const query = new URLSearchParams(location.search);
const locale = query.get('locale');
const router = createRouter(createRouteContext({}, {}));
const engine = createEngine(router, { holdUnsaved: () => () => {} });
if (query.get('project')) {
  router.reset({ levels: [{ name: '[projectId]', key: '', file: '', params: { projectId: query.get('project') } }], search: '', hash: '' });
}
const screens = {
  splash: () => <SplashScreen />,
  retrying: () => <SplashScreen problem={new Error('offline')} />,
  notFound: () => <NotFoundScreen />,
  noAccess: () => <NoAccessScreen />,
  crash: () => <CrashScreen error={new VelmorError({ status: 500, code: 'internal', title: 'Internal', requestId: 'req_7f3a9c' })} />,
};
const Screen = screens[query.get('screen')];
createRoot(document.getElementById('root')).render(
  <NavigationContext.Provider value={{ engine, router }}>
    <I18nProvider env={{ store: { get: () => locale, set() {} }, languages: () => [locale] }}>
      <div className="app-root"><Screen /></div>
    </I18nProvider>
  </NavigationContext.Provider>,
);
`;

let standin;
let browser;
let web;

before(async () => {
  web = await buildGallery('gallery', GALLERY);
  standin = await startStandin({ web });
  browser = await launchChromium();
  rmSync(SHOTS, { recursive: true, force: true });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await standin?.close();
  if (web) rmSync(web, { recursive: true, force: true });
});

const WIDTHS = { wide: { width: 1280, height: 800 }, narrow: { width: 390, height: 760 } };
const CASES = [
  ['splash', '', { ru: 'Загружаем', en: 'Loading' }],
  ['retrying', '', { ru: 'Не удаётся связаться с сервером. Повторяем…', en: "Can't reach the server. Retrying…" }],
  ['notFound', '', { ru: 'Страница не найдена', en: 'Page not found' }],
  ['notFound', 'p1', { ru: 'В переписку', en: 'Go to inbox' }],
  ['noAccess', 'p1', { ru: 'Нет доступа', en: 'No access' }],
  ['crash', '', { ru: 'Код запроса: req_7f3a9c', en: 'Request ID: req_7f3a9c' }],
];

test('the general screens in both languages, wide and narrow, nothing clipped', async () => {
  const page = await browser.newPage();
  for (const [screen, project, text] of CASES) {
    for (const locale of ['ru', 'en']) {
      for (const [width, viewport] of Object.entries(WIDTHS)) {
        await page.setViewportSize(viewport);
        await page.goto(`${standin.httpOrigin}/?screen=${screen}&locale=${locale}&project=${project}`);
        await page.getByText(text[locale], { exact: true }).waitFor();
        // Every text fits its box and the page: no clipping, no sideways scrolling.
        const overflow = await page.evaluate(() => ({
          page: document.documentElement.scrollWidth > innerWidth,
          boxes: [...document.querySelectorAll('h1, p, button, span')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
        }));
        assert.deepEqual(overflow, { page: false, boxes: [] }, `${screen} ${locale} ${width}`);
        if (screen !== 'splash' && screen !== 'retrying') {
          await page.keyboard.press('Tab');
          assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'BUTTON');
        }
        await page.screenshot({ animations: 'disabled', path: join(SHOTS, `${screen}${project ? '-project' : ''}-${locale}-${width}.png`) });
      }
    }
  }
});
