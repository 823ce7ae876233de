// The web page in headless Chromium: it starts on a click, shows frames, plays sound paced by the
// audio clock, and its frames are the native renderer's frames, digest for digest.
//
// Environment: VELQUIST_WEB_DIR, the built page's folder; VELQUIST_NATIVE, the native `velquist`.
// Exits 77 (skipped) when Chromium or the web build is not there.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import { browserArgs, serve } from "./serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const webDir = process.env.VELQUIST_WEB_DIR;
const native = process.env.VELQUIST_NATIVE;

function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}

function which(name) {
  const r = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : null;
}

const chromium = which("chromium");
if (!chromium) skip("no chromium on PATH (install Debian's chromium; scripts/setup does)");
if (!webDir || !["index.html", "velquist.js", "velquist.wasm"].every((f) => existsSync(join(webDir, f))))
  skip(`no web build in ${webDir} (cmake --preset web && cmake --build --preset web)`);
if (!native || !existsSync(native)) throw new Error(`VELQUIST_NATIVE does not name the native velquist: ${native}`);

// playwright-core from the folder's lock file; installed here on first use.
if (!existsSync(join(here, "node_modules", "playwright-core")))
  execFileSync("npm", ["ci", "--no-audit", "--no-fund"], { cwd: here, stdio: "inherit" });
const { chromium: playwright } = createRequire(import.meta.url)("playwright-core");

// Frames spread over the show: start-up, each effect, the finale.
const kFrames = [0, 45, 120, 400, 700, 1000, 1500, 2000, 2500, 2800, 3100, 3500, 4000];

let passed = 0, failed = 0;
function check(ok, what, detail = "") {
  if (ok) ++passed;
  else ++failed;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${detail ? `: ${detail}` : ""}`);
}

// The native side: the same frames' digests, the frame count and the closing line.
function nativeRun() {
  const dir = mkdtempSync(join(tmpdir(), "velquist-web-"));
  try {
    const args = ["--headless", "--no-progress", "--report", join(dir, "report.json"),
                  "--frame-hashes", join(dir, "hashes.json")];
    for (const n of kFrames) args.push("--frame", String(n));
    execFileSync(native, args, { stdio: ["ignore", "ignore", "inherit"] });
    return { report: JSON.parse(readFileSync(join(dir, "report.json"), "utf8")),
             hashes: JSON.parse(readFileSync(join(dir, "hashes.json"), "utf8")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function openPage(browser, base, query) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(`${base}/${query}`);
  await page.waitForSelector("#start:not([disabled])", { timeout: 20000 });
  return { page, errors };
}

const expected = nativeRun();
const server = await serve(normalize(webDir));
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await playwright.launch({ executablePath: chromium, headless: true, args: browserArgs() });

try {
  // In real time: frames appear, the sound runs, and the emulation stays just ahead of what is heard.
  {
    const { page, errors } = await openPage(browser, base, "?debug");
    await page.click("#start");
    await page.waitForFunction(() => window.velquist.stats().framesShown >= 120, null, { timeout: 30000 });
    const s = await page.evaluate(() => window.velquist.stats());
    check(s.audioState === "running", "the audio context runs", s.audioState);
    check(s.audioFramesSent > 0 && s.contextRate > 0, "the card's output goes to the worklet",
          `${s.audioFramesSent} frames at ${s.audioRate} Hz`);
    check(s.heard !== null && s.heard > 0.5, "the worklet plays the card's output", `at ${s.heard} s`);
    check(s.leadMs > -500 && s.leadMs < 500, "the emulation runs just ahead of the viewer", `${s.leadMs.toFixed(0)} ms`);
    check(s.framesMade - s.lastShown < 30, "frames are drawn as their sound plays",
          `made ${s.framesMade}, showing ${s.lastShown}`);
    const lit = await page.evaluate(() => {
      const c = document.getElementById("screen");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) ++n;
      return n;
    });
    check(lit > 0, "the canvas shows a picture", `${lit} lit pixels`);
    const box = await page.locator("#screen").boundingBox();
    check(box.width === 800 && box.height === 600 && box.x === 100,
          "the screen is 4:3, letterboxed in a wider window", `${box.width}x${box.height} at ${box.x}`);
    const overlay = await page.textContent("#debug");
    check(/emulation per frame +\d+\.\d+ ms mean/.test(overlay), "?debug shows the emulation time per frame",
          overlay.split("\n")[0]);
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    check(await page.evaluate(() => document.fullscreenElement === document.documentElement),
          "the fullscreen button takes the page fullscreen");
    check(errors.length === 0, "no errors on the page", errors.join("; "));
    await page.close();
  }

  // As fast as it goes: every frame the native renderer makes, the same digests, the same ending.
  {
    const { page, errors } = await openPage(browser, base, "?fast");
    await page.evaluate((frames) => window.velquist.keepFrames(frames), kFrames);
    await page.click("#start");
    await page.waitForFunction(() => window.velquist.stats().ended !== null, null, { timeout: 120000, polling: 500 });
    const s = await page.evaluate(() => window.velquist.stats());
    const sameCount = s.framesMade === expected.report.frames;
    check(sameCount, "the page makes the native run's frames", `${s.framesMade} against ${expected.report.frames}` +
          (sameCount ? "" : " (are the web and native builds of the same tree?)"));
    check(s.ended.exitCode === expected.report.exit_code && s.ended.closingLine === expected.report.closing_line,
          "the show ends with the native exit code and closing line", JSON.stringify(s.ended));
    for (const n of kFrames) {
      const want = expected.hashes[String(n)];
      if (!want) continue; // a shorter show
      const got = await page.evaluate((i) => window.velquist.frameHash(i), n);
      check(got === want, `frame ${n} is the native frame`, got === want ? "" : `${got} against ${want}`);
    }
    await page.waitForTimeout(500);
    const last = await page.evaluate(() => ({ shown: window.velquist.stats().lastShown,
                                              width: document.getElementById("screen").width }));
    check(last.shown === -1 && last.width === 720, "the closing text screen is drawn last", JSON.stringify(last));
    check(errors.length === 0, "no errors on the page", errors.join("; "));
    console.log(`emulation per frame in the browser: ${s.emulationMsShowMean.toFixed(2)} ms mean, ` +
                `${s.emulationMsShowWorst.toFixed(2)} ms worst (frame ${s.emulationWorstFrame})`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
