// The web page in headless Chromium: how soon it is ready and shows its first picture, and what one
// display refresh costs the page in each look.
//   node bench/page/page_bench.mjs [WEB_DIR]        (default build/web/page)
// Prints one JSON object. Each figure is the median of five fresh page loads; a refresh is timed from
// the page's draw to the end of the GPU's work on it (the GL context is made to finish), so that a
// software GL such as headless Chromium's counts its whole cost.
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

// Wraps the page's draw so that each refresh that draws a frame is timed with the GPU's part.
function timeDraws() {
  const page = Module.page;
  const draw = page.draw.bind(page);
  const canvas = document.getElementById("screen");
  window.benchDraws = [];
  page.draw = (...args) => {
    const shown = page.framesShown;
    const t0 = performance.now();
    draw(...args);
    if (page.framesShown === shown) return;
    const gl = canvas.getContext("webgl2") || canvas.getContext("webgl");
    if (gl) gl.finish();
    window.benchDraws.push(performance.now() - t0);
  };
}

const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: browserArgs() });
const result = { ready_ms: [], first_picture_ms: [], looks: {} };
try {
  const looks = await (async () => {
    const page = await browser.newPage();
    await page.goto(base);
    const names = await page.evaluate(() => (window.velquist.looks ? window.velquist.looks() : ["2d"]));
    await page.close();
    return names;
  })();
  for (let run = 0; run < kRuns; ++run) {
    for (const look of looks) {
      const page = await browser.newPage({ viewport: { width: 1000, height: 750 } });
      const t0 = Date.now();
      await page.goto(base + (look === "2d" ? "" : `?look=${look}`));
      await page.waitForSelector("#start:not([disabled])");
      const ready = Date.now() - t0;
      await page.evaluate(timeDraws);
      const t1 = Date.now();
      await page.click("#start");
      await page.waitForFunction(() => window.benchDraws.length > 0, null, { polling: "raf" });
      const first = Date.now() - t1;
      await page.waitForFunction((n) => window.benchDraws.length >= n, kRefreshes, { timeout: 60000 });
      const draws = await page.evaluate(() => window.benchDraws);
      await page.close();
      if (look === looks[0]) {
        result.ready_ms.push(ready);
        result.first_picture_ms.push(first);
      }
      (result.looks[look] ||= []).push(draws);
    }
  }
} finally {
  await browser.close();
  server.close();
}

const out = { ready_ms: median(result.ready_ms), first_picture_ms: median(result.first_picture_ms), refresh_ms: {} };
for (const [look, runs] of Object.entries(result.looks)) {
  const all = runs.flat();
  out.refresh_ms[look] = { median: median(runs.map(median)), p99: median(runs.map((r) => percentile(r, 0.99))),
                           worst: Math.max(...all), refreshes: all.length };
}
console.log(JSON.stringify(out, (k, v) => (typeof v === "number" ? Math.round(v * 1000) / 1000 : v)));
