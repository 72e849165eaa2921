// The real program signed in as the demo member, for the inbox's suites and benchmarks.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { startKeyring } from './keyring.mjs';
import { Session, waitFor } from './session.mjs';
import { startStandin, withDevOrigin } from './standin.mjs';
import { startDriven, WEB_DIST } from './webdriver.mjs';

const DEMO = { email: 'demo@velmor.test', password: 'demo-password' };

/** The program, signed in through the sign-in screen, its language chosen in the settings file. */
export async function signedIn(session, language, env = {}) {
  mkdirSync(session.dataDir, { recursive: true });
  writeFileSync(join(session.dataDir, 'settings.json'), JSON.stringify({ language, tray_explained: true }));
  await startKeyring(session);
  // The page speaks the system's language.
  const driven = await startDriven({ session, env: { LANGUAGE: language, ...env } });
  const { driver, run } = driven;
  try {
    // The test's network namespace has loopback alone, which WebKit reports as offline.
    await run(() => {
      Object.defineProperty(Navigator.prototype, 'onLine', { get: () => true });
      window.dispatchEvent(new Event('online'));
    });
    await waitFor(() => run(() => location.pathname === '/login' && !!document.querySelector('input[type="email"]')), { what: 'the sign-in' });
    await driver.findElement(By.css('input[type="email"]')).sendKeys(DEMO.email);
    await driver.findElement(By.css('input[type="password"]')).sendKeys(DEMO.password);
    await driver.findElement(By.css('form button[type="submit"]')).click();
    await waitFor(() => run(() => location.pathname.startsWith('/projects/')), { what: 'the project', timeout: 30000 });
    return driven;
  } catch (e) {
    // The caller never sees this program: what it showed and wrote goes with the error.
    const shown = await run(() => `${location.href}\n${document.body?.innerText ?? ''}`).catch((why) => `(no page: ${why.message})`);
    e.message += `\n--- the page ---\n${shown.slice(0, 2000)}\n--- program output ---\n${driven.output().slice(-4000)}`;
    await driven.stop();
    throw e;
  }
}


/** One JSON call to the stand-in's API. */
export async function callApi(origin, method, path, body, token) {
  const answer = await fetch(origin + path, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return answer.json();
}

/** A project token of the demo member for p1, to read what the stand-in stored. */
export async function demoToken(origin) {
  const { session_token: session } = await callApi(origin, 'POST', '/v1/auth/device/login', { ...DEMO, device: { name: 'Test', platform: 'macos' } });
  return (await callApi(origin, 'POST', '/v1/auth/token', { project_id: 'p1' }, session)).access_token;
}

/** Opens a conversation of p1 in the program and waits for its feed to draw rows. */
export async function openConversation(run, cid) {
  await run((path) => window.__VELMOR_ROUTER__.navigateTo(path), `/projects/p1/conversations/${cid}`);
  // At the window's 1,280 px the client card stands beside the feed, which then holds few rows.
  await waitFor(() => run((id) => location.pathname.endsWith(id) && document.querySelectorAll('[data-message-id]').length > 0, cid),
    { what: `the feed of ${cid}`, timeout: 60000 });
  // A feed opens at its end: scrolling it before it got there would be undone.
  await waitFor(() => run(async () => {
    const list = document.querySelector('.feed .kit-list');
    const atEnd = () => list.scrollHeight - list.clientHeight - list.scrollTop < 2;
    if (!atEnd()) return false;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return atEnd();
  }), { what: `the feed of ${cid} at its end`, timeout: 30000 });
}

/** Puts `window.__reveal(selector, text)` into the page: it scrolls the feed (which draws only the rows
 *  in view) until an element of `selector` holding `text` is drawn, centres it and answers it. */
export function installReveal(run) {
  return run(() => {
    window.__reveal = async (selector, text) => {
      const scroller = [...document.querySelectorAll('.feed *')]
        .find((el) => el.scrollHeight > el.clientHeight + 10 && /auto|scroll/.test(getComputedStyle(el).overflowY));
      for (let top = 0; top <= scroller.scrollHeight; top += scroller.clientHeight / 3) {
        const found = [...document.querySelectorAll(selector)].find((el) => el.textContent.includes(text) || el.outerHTML.includes(text));
        if (found) {
          found.scrollIntoView({ block: 'center' });
          await new Promise((done) => setTimeout(done, 200));
          // Still drawn and in view once the list has settled (rows above may have been measured meanwhile).
          const box = found.getBoundingClientRect();
          const view = scroller.getBoundingClientRect();
          if (found.isConnected && box.bottom > view.top && box.top < view.bottom) return found;
          continue;
        }
        scroller.scrollTop = top;
        await new Promise((done) => setTimeout(done, 200));
      }
      return null;
    };
  });
}

/** Reads a conversation's messages of p1 as the stand-in stores them (newest 200). */
export async function feedReader(origin) {
  const token = await demoToken(origin);
  return async (cid) => (await callApi(origin, 'GET', `/v1/projects/p1/conversations/${cid}/messages?limit=200`, undefined, token)).messages;
}

/**
 * For the inbox benchmarks: a signed-in page in Chromium on a private stand-in (`chromium`) or in
 * the real program on the development origin; `body` gets {run(fn, arg), load(path), standin}, where
 * `load` opens another document of the page's origin, and the Chromium page as `tab` or the
 * program's `session`.
 */
export async function benchPage(chromium, body) {
  if (chromium) {
    const { demoPage, launchChromium } = await import('./chromium.mjs');
    const standin = await startStandin({ web: WEB_DIST });
    const browser = await launchChromium();
    try {
      const tab = await demoPage(browser, standin.httpOrigin, { width: 1280, height: 800 });
      await tab.waitForFunction(() => !!window.__VELMOR_ROUTER__);
      await body({ run: (fn, arg) => tab.evaluate(fn, arg), load: (path) => tab.goto(`${standin.httpOrigin}${path}`), standin, tab });
    } finally {
      await browser.close();
      await standin.close();
    }
    return;
  }
  // Xvfb has no GPU: WebKit's GPU painting then runs on software GL and draws a frame every few
  // seconds, which would swamp every figure. Painting on the CPU keeps compositing as it is.
  process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ??= '1';
  await withDevOrigin(async (standin) => {
    const session = await Session.start();
    let driven;
    try {
      driven = await signedIn(session, 'en');
      await body({ run: driven.run, load: (path) => driven.driver.get(`app://localhost${path}`), standin, session });
    } finally {
      await driven?.stop();
      await session.stop();
    }
  });
}

/** The engine's own frame intervals in this window: a 20 px square changing colour every frame,
 *  with no other work. Scrolling cannot paint faster than this. */
export function paintFloor(run) {
  return run(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const square = document.createElement('div');
    square.style.cssText = 'position:fixed;left:0;top:0;width:20px;height:20px;z-index:10000';
    document.body.append(square);
    const out = [];
    let last = await frame();
    for (let i = 0; i < 60; i += 1) {
      square.style.background = i % 2 ? '#fff' : '#000';
      const now = await frame();
      out.push(now - last);
      last = now;
    }
    square.remove();
    return out;
  });
}
