// The real program on its sign-in screen, for the files that sign in through the page: its own
// session, keyring and interface language, and told it is online.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { startKeyring } from './keyring.mjs';
import { Session, waitFor } from './session.mjs';
import { startDriven } from './webdriver.mjs';

/** A network namespace with loopback alone looks offline to WebKit: each load of the page is told. */
export const markOnline = (driven) => driven.run(() => {
  Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true, configurable: true });
  window.dispatchEvent(new Event('online'));
});

/**
 * Reloads the page and waits for the new document, loaded, then tells it it is online. A script
 * sent right after `location.reload()` can still run in the old document, which is complete too.
 */
export async function reloadPage(driven) {
  await driven.run(() => {
    window.__replaced = true;
    location.reload();
  });
  await waitFor(() => driven.run(() => !window.__replaced && document.readyState === 'complete' && !!window.__VELMOR_ROUTER__),
    { what: 'the reloaded page' });
  await markOnline(driven);
}

/** The program in `language`, its keyring running, on the sign-in screen. */
export async function programAtSignIn(language) {
  const session = await Session.start();
  try {
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify({ language, tray_explained: true }));
    await startKeyring(session);
    const driven = await startDriven({ session, env: { LANGUAGE: language } });
    await markOnline(driven);
    await waitFor(() => driven.run(() => location.pathname === '/login' && !!document.querySelector('input[type="email"]')), { what: 'the sign-in' });
    return { session, driven };
  } catch (e) {
    await session.stop();
    throw e;
  }
}

export async function closeProgram({ session, driven }) {
  await driven?.stop();
  await session.stop();
}

/** Fills the sign-in form, once shown, with the account's address and password and sends it. */
export async function signIn(driven, account) {
  const { driver } = driven;
  await waitFor(() => driven.run(() => !!document.querySelector('input[type="email"]')), { what: 'the sign-in form' });
  await driver.findElement(By.css('input[type="email"]')).clear();
  await driver.findElement(By.css('input[type="email"]')).sendKeys(account.email);
  await driver.findElement(By.css('input[type="password"]')).sendKeys(account.password);
  await driver.findElement(By.css('form button[type="submit"]')).click();
}
