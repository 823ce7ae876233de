// The web page in headless Chromium: how soon it is ready and shows its first picture, and what one
// display refresh costs in each look.
//   node bench/page/page_bench.mjs [WEB_DIR]        (default build/web/page)
// Prints one JSON object, each figure the median of five fresh page loads at 1000x600 (an 800x600
// picture):
//   ready_ms          navigation to the start button's being enabled
//   first_picture_ms  the click to the first frame drawn
//   refresh_ms        per look: the page's own time in a refresh that draws a frame (upload and draw
//                     calls; median and 99th percentile of four seconds of the show), and `render`,
//                     the GL's whole work for one frame, upload included, from twenty frames drawn
//                     back to back and a read of one pixel that waits for them (headless Chromium's
//                     GL is SwiftShader, on the CPU).
import { createRequire } from "node:module";
import { dirname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const testDir = join(here, "..", "..", "web", "test");
const { browserArgs, serve } = await import(join(testDir, "serve.mjs"));
const { chromium } = createRequire(join(testDir, "package.json"))("playwright-core");

const webDir = normalize(resolve(process.argv[2] || "build/web/page"));
const kRuns = 5;
const kRefreshes = 240; // four seconds of a 60 Hz display

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

// Wraps the page's draw so that each refresh that draws a frame is timed.
function timeDraws() {
  const page = Module.page;
  const draw = page.draw.bind(page);
  window.benchDraws = [];
  page.draw = () => {
    const shown = page.framesShown;
    const t0 = performance.now();
    draw();
    if (page.framesShown !== shown) window.benchDraws.push(performance.now() - t0);
  };
}

// The GL's work for one frame of the show, in the look on the screen.
function timeRender() {
  const screen = Module.page.screen;
  const gl = screen.gl;
  const pixel = new Uint8Array(4);
  const wait = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  screen.redraw();
  wait();
  const t0 = performance.now();
  for (let i = 0; i < 20; ++i) screen.redraw();
  wait();
  return (performance.now() - t0) / 20;
}

const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: browserArgs() });
const ready = [], first = [], looks = {};
try {
  // A page without looks (the 2D canvas of earlier builds) is timed to its first picture only.
  const probe = await browser.newPage();
  await probe.goto(base);
  await probe.waitForSelector("#start:not([disabled])");
  const names = await probe.evaluate(() => (window.velquist.looks ? window.velquist.looks() : []));
  await probe.close();
  for (let run = 0; run < kRuns; ++run) {
    for (const look of ["default", ...names]) {
      const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
      const t0 = Date.now();
      await page.goto(base + (look === "default" ? "" : `?look=${look}`));
      await page.waitForSelector("#start:not([disabled])");
      const t1 = Date.now();
      await page.evaluate(timeDraws);
      await page.click("#start");
      await page.waitForFunction(() => window.benchDraws.length > 0, null, { polling: "raf" });
      if (look === "default") {
        ready.push(t1 - t0);
        first.push(Date.now() - t1);
      } else {
        await page.waitForFunction((n) => window.benchDraws.length >= n, kRefreshes, { timeout: 60000 });
        await page.keyboard.press("Space"); // the show paused, the same frame drawn again and again
        const draws = await page.evaluate(() => window.benchDraws);
        const render = await page.evaluate(timeRender);
        (looks[look] ||= []).push({ median: median(draws), p99: percentile(draws, 0.99), render });
      }
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.close();
}

const out = { ready_ms: median(ready), first_picture_ms: median(first), refresh_ms: {} };
for (const [look, runs] of Object.entries(looks))
  out.refresh_ms[look] = Object.fromEntries(["median", "p99", "render"].map((k) => [k, median(runs.map((r) => r[k]))]));
console.log(JSON.stringify(out, (k, v) => (typeof v === "number" ? Math.round(v * 100) / 100 : v)));
