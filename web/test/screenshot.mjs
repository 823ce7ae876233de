// A picture of the page while the show plays, for the README:
//   node web/test/screenshot.mjs WEB_DIR OUT.png [FRAME] [LOOK] [SCALE]
// waits in real time until FRAME (default 1400) is on the screen, pauses there with the controls and
// the chapters in sight, and takes the whole 800x500 window in LOOK (default sharp), at SCALE device
// pixels to a CSS pixel (default 1).
import { createRequire } from "node:module";
import { normalize } from "node:path";

import { browserArgs, serve } from "./serve.mjs";

const [webDir, out, frame = "1400", look = "sharp", scale = "1"] = process.argv.slice(2);
if (!webDir || !out) {
  console.error("usage: node screenshot.mjs WEB_DIR OUT.png [FRAME] [LOOK] [SCALE]");
  process.exit(2);
}
const { chromium } = createRequire(import.meta.url)("playwright-core");
const server = await serve(normalize(webDir));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: browserArgs() });
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 500 }, deviceScaleFactor: Number(scale) });
  await page.goto(`http://127.0.0.1:${server.address().port}/?look=${look}`);
  await page.waitForSelector("#start:not([disabled])");
  await page.click("#start");
  await page.waitForFunction((n) => window.velquist.stats().lastShown >= n, Number(frame),
                             { timeout: 120000, polling: "raf" });
  await page.keyboard.press("Space");
  await page.click("#chapters-button");
  await page.waitForTimeout(600); // the controls' fade
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.close();
}
