// A picture of the page while the show plays, for the README:
//   node web/test/screenshot.mjs WEB_DIR OUT.png [FRAME]
// waits in real time until FRAME (default 1400) is on the screen, then takes the whole window.
import { createRequire } from "node:module";
import { normalize } from "node:path";

import { browserArgs, serve } from "./serve.mjs";

const [webDir, out, frame = "1400"] = process.argv.slice(2);
if (!webDir || !out) {
  console.error("usage: node screenshot.mjs WEB_DIR OUT.png [FRAME]");
  process.exit(2);
}
const { chromium } = createRequire(import.meta.url)("playwright-core");
const server = await serve(normalize(webDir));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: browserArgs() });
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 500 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector("#start:not([disabled])");
  await page.click("#start");
  await page.waitForFunction((n) => window.velquist.stats().lastShown >= n, Number(frame),
                             { timeout: 120000, polling: "raf" });
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.close();
}
