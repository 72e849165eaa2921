// The kit's long collections in Chromium: a 10,000-row data table and a 10,000-item chat list,
// each against the same component with 100 rows. Prints figures; asserts nothing.
//
//   node bench/kit.mjs        (after a development build; run inside `unshare -n` beside others)

import { galleryDist, launchChromium, serveFolder } from '../tests/e2e/lib/kit_page.mjs';

const server = await serveFolder(galleryDist());
const browser = await launchChromium();

async function measure(section, rows) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const started = Date.now();
  await page.goto(`${server.origin}/src/kit/gallery/gallery.html?lang=en&section=${section}&rows=${rows}`);
  const item = section === 'long' ? 'tbody .kit-row' : '.kit-list-item';
  await page.waitForSelector(item);
  const firstRender = Date.now() - started;
  const drawn = await page.locator(item).count();
  const host = section === 'long' ? '.gallery-long .kit-scroll' : '.kit-list';
  const box = await page.locator(host).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate(() => {
    window.benchFrames = [];
    let last = performance.now();
    const tick = (now) => { window.benchFrames.push(now - last); last = now; window.benchRaf = requestAnimationFrame(tick); };
    window.benchRaf = requestAnimationFrame(tick);
  });
  let mostDrawn = drawn;
  for (let step = 0; step < 100; step++) {
    await page.mouse.wheel(0, section === 'long' ? 240 : -240);
    await page.waitForTimeout(16);
    if (step % 10 === 0) mostDrawn = Math.max(mostDrawn, await page.locator(item).count());
  }
  const frames = await page.evaluate(() => { cancelAnimationFrame(window.benchRaf); return window.benchFrames.slice(1); });
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  await page.close();
  frames.sort((a, b) => a - b);
  const at = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))] ?? 0;
  return { firstRender, drawn: mostDrawn, median: at(0.5), p95: at(0.95), heap };
}

const ratio = (a, b) => (b ? (a / b).toFixed(2) : '-');
for (const [name, section] of [['DataTable', 'long'], ['chat List', 'chat']]) {
  const small = await measure(section, 100);
  const large = await measure(section, 10000);
  console.log(`${name} (Chromium), 10,000 vs 100 rows:`);
  console.log(`  first render   ${large.firstRender} ms vs ${small.firstRender} ms  (×${ratio(large.firstRender, small.firstRender)})`);
  console.log(`  rows drawn     ${large.drawn} vs ${small.drawn}  (×${ratio(large.drawn, small.drawn)})`);
  console.log(`  frame median   ${large.median.toFixed(1)} ms vs ${small.median.toFixed(1)} ms  (×${ratio(large.median, small.median)})`);
  console.log(`  frame p95      ${large.p95.toFixed(1)} ms vs ${small.p95.toFixed(1)} ms  (×${ratio(large.p95, small.p95)})`);
  console.log(`  JS heap        ${(large.heap / 2 ** 20).toFixed(1)} MiB vs ${(small.heap / 2 ** 20).toFixed(1)} MiB  (×${ratio(large.heap, small.heap)})`);
}

await browser.close();
await server.close();
