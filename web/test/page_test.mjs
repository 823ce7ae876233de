// The web page in headless Chromium: it starts on a click, shows frames, plays sound paced by the
// audio clock, and its frames are the native renderer's frames, digest for digest, whether it runs
// from the start, from a chapter or from ?t=SECONDS. Its controls (pause, mute and volume, time and
// effect, chapters, replay, fullscreen, the picture's looks) do what they say, and opened as a file
// it says how to serve it.
//
// Environment: VELQUIST_WEB_DIR, the built page's folder; VELQUIST_NATIVE, the native `velquist`.
// Exits 77 (skipped) when Chromium or the web build is not there.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, normalize } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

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
if (!chromium) skip("no chromium on PATH (install Debian's chromium; scripts/setup --tests does)");
if (!webDir || !["index.html", "velquist.js", "velquist.wasm"].every((f) => existsSync(join(webDir, f))))
  skip(`no web build in ${webDir} (cmake --preset web && cmake --build --preset web)`);
if (!native || !existsSync(native)) throw new Error(`VELQUIST_NATIVE does not name the native velquist: ${native}`);

// playwright-core from the folder's lock file; installed here on first use.
if (!existsSync(join(here, "node_modules", "playwright-core")))
  execFileSync("npm", ["ci", "--no-audit", "--no-fund"], { cwd: here, stdio: "inherit" });
const { chromium: playwright } = createRequire(import.meta.url)("playwright-core");


let passed = 0, failed = 0;
function check(ok, what, detail = "") {
  if (ok) ++passed;
  else ++failed;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${detail ? `: ${detail}` : ""}`);
}

// The native side: the digests of some frames, and the first frame and its digest from 30 s on.
function nativeHashes(args) {
  const dir = mkdtempSync(join(tmpdir(), "velquist-web-"));
  try {
    execFileSync(native, ["--headless", "--no-progress", "--report", join(dir, "report.json"),
                          "--frame-hashes", join(dir, "hashes.json"), ...args], { stdio: ["ignore", "ignore", "inherit"] });
    return { report: JSON.parse(readFileSync(join(dir, "report.json"), "utf8")),
             hashes: JSON.parse(readFileSync(join(dir, "hashes.json"), "utf8")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Frames spread over the show: start-up, each effect, the finale; and where two effects begin.
const kFrames = [0, 45, 120, 400, 700, 1000, 1500, 2000, 2500, 2800, 3100, 3500, 4000];
const expected = nativeHashes(kFrames.flatMap((n) => ["--frame", String(n)]));
let effectStarts = {}; // the first frame after each effect's marker, in the page's whole run
const late = (() => {
  const { hashes } = nativeHashes(["--start-at", "30"]);
  const index = Math.min(...Object.keys(hashes).map(Number));
  return { index, hash: hashes[String(index)] };
})();

async function openPage(browser, base, query, options = {}) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 600 }, ...options });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(`${base}/${query}`);
  await page.waitForSelector("#start:not([disabled])", { timeout: 20000 });
  return { page, errors };
}

const stats = (page) => page.evaluate(() => window.velquist.stats());
const until = (page, predicate, arg, timeout = 60000) =>
  page.waitForFunction(predicate, arg, { timeout, polling: 100 });
// While the worklet runs dry for a moment, as it may on a busy machine, nothing is heard and the
// page says so with null: the figures once the sound plays again, within two seconds.
const statsWhileHeard = async (page) => {
  await until(page, () => window.velquist.stats().heard !== null, null, 2000).catch(() => {});
  return stats(page);
};

// How the picture on the screen renders the frame it shows. A source pixel's block is the output
// pixels whose centres fall in it. Measured where the picture has edges and bright lines:
//   exact:    of the output pixels at the middle of a block whose source pixel has a neighbour of
//             another colour, the share that is the source pixel's colour exactly;
//   scanRatio: the mean light of bright lines' middle rows against their last rows, where one line
//              meets the next. A scan line lies on the output rows whose centres fall in it, as
//              the shader has it: row y on line floor(((4y + 2) lines + 1) / (4 rows)).
function lookOfScreen() {
  const f = window.velquist.shownFrame(), s = window.velquist.readScreen();
  const sx = f.width / s.width, sy = f.height / s.height;
  const src = (x, y) => 3 * (Math.min(y, f.height - 1) * f.width + Math.min(x, f.width - 1));
  const luma = (d, i) => 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
  const same = (i, j) => f.pixels[i] === f.pixels[j] && f.pixels[i + 1] === f.pixels[j + 1] && f.pixels[i + 2] === f.pixels[j + 2];
  const lineOf = (y) => Math.floor(((4 * y + 2) * f.height + 1) / (4 * s.height));
  const firstRowOf = (l) => Math.max(Math.ceil((4 * l * s.height - 2 * f.height - 1) / (4 * f.height)), 0);
  let exact = 0, middles = 0, centre = 0, centres = 0, gap = 0, gaps = 0;
  for (let y = 0; y < s.height; ++y) {
    const ty = (y + 0.5) * sy, line = Math.floor(ty), py = ty - line;
    const scan = lineOf(y), first = firstRowOf(scan), rows = firstRowOf(scan + 1) - first;
    for (let x = 0; x < s.width; ++x) {
      const tx = (x + 0.5) * sx, col = Math.floor(tx), px = tx - col;
      const i = src(col, line), o = 4 * (y * s.width + x);
      if (Math.abs(px - 0.5) < 0.25 && Math.abs(py - 0.5) < 0.25 && col > 0 && line > 0 &&
          !(same(i, src(col - 1, line)) && same(i, src(col + 1, line)) && same(i, src(col, line - 1)) && same(i, src(col, line + 1)))) {
        ++middles;
        if (s.data[o] === f.pixels[i] && s.data[o + 1] === f.pixels[i + 1] && s.data[o + 2] === f.pixels[i + 2]) ++exact;
      }
      if (rows >= 2 && luma(f.pixels, src(col, scan)) > 100) {
        if (y - first === Math.floor((rows - 1) / 2)) { centre += luma(s.data, o); ++centres; }
        else if (y - first === rows - 1) { gap += luma(s.data, o); ++gaps; }
      }
    }
  }
  return { exact: exact / middles, middles, scanRatio: (centre / centres) / (gap / gaps), centres, gaps,
           size: `${f.width}x${f.height} on ${s.width}x${s.height}` };
}

const server = await serve(normalize(webDir));
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await playwright.launch({ executablePath: chromium, headless: true, args: browserArgs() });

try {
  // As fast as it goes: every frame the native renderer makes, the same digests, the same ending,
  // and where each effect begins; then a replay from the start.
  {
    const { page, errors } = await openPage(browser, base, "?fast");
    await page.evaluate((frames) => window.velquist.keepFrames(frames), kFrames);
    await page.click("#start");
    await until(page, () => window.velquist.stats().ended !== null, null, 120000);
    let s = await stats(page);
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
    await page.waitForSelector("#start:not([hidden])", { timeout: 5000 }).catch(() => {});
    effectStarts = s.partFrames;
    const end = await page.evaluate(() => ({ shown: window.velquist.stats().lastShown, width: window.velquist.shownFrame().width,
                                             button: document.getElementById("start").hidden ? null : document.getElementById("start").textContent }));
    check(end.shown === -1 && end.width === 720, "the closing text screen is drawn last", JSON.stringify(end));
    check(end.button === "Replay", "the end offers a replay", String(end.button));
    console.log(`emulation per frame in the browser: ${s.emulationMsShowMean.toFixed(2)} ms mean, ` +
                `${s.emulationMsShowWorst.toFixed(2)} ms worst (frame ${s.emulationWorstFrame})`);

    await page.click("#start");
    await until(page, () => window.velquist.stats().framesMade > 100);
    s = await stats(page);
    check(s.firstMade.index === 0 && s.ended === null, "replay runs the show again from its first frame", JSON.stringify(s.firstMade));

    check(errors.length === 0, "no errors on the page", errors.join("; "));
    await page.close();
  }

  // In real time: frames appear, the sound runs, and the emulation stays just ahead of what is heard;
  // the controls pause, mute, show where the show is and go to any effect.
  {
    const { page, errors } = await openPage(browser, base, "?debug");
    const card = await page.evaluate(() => ({
      visible: !document.getElementById("card").hidden,
      name: document.querySelector("#card h1").textContent,
      line: document.querySelector("#card p").textContent,
      poster: document.getElementById("poster").naturalWidth,
      keys: [...document.querySelectorAll("#card-keys kbd")].map((k) => k.textContent),
      framesShown: window.velquist.stats().framesShown }));
    check(card.visible && card.name === "velquist" && card.line.length > 20 && card.poster > 0 &&
          ["Space", "M", "L", "F"].every((k) => card.keys.includes(k)) && card.framesShown === 0,
          "the page opens on a title card: the name, a line, a still and the keys", JSON.stringify(card));
    await page.click("#start");
    await until(page, () => window.velquist.stats().framesShown >= 120, null, 30000);
    let s = await statsWhileHeard(page);
    check(s.audioState === "running", "the audio context runs", s.audioState);
    check(s.audioFramesSent > 0 && s.contextRate > 0, "the card's output goes to the worklet",
          `${s.audioFramesSent} frames at ${s.audioRate} Hz`);
    check(s.heard !== null && s.heard > 0.5, "the worklet plays the card's output", `at ${s.heard} s`);
    check(s.leadMs > -500 && s.leadMs < 500, "the emulation runs just ahead of the viewer", `${s.leadMs.toFixed(0)} ms`);
    check(s.framesMade - s.lastShown < 30, "frames are drawn as their sound plays",
          `made ${s.framesMade}, showing ${s.lastShown}`);
    const lit = await page.evaluate(() => {
      const { data } = window.velquist.readScreen();
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] | data[i + 1] | data[i + 2]) ++n;
      return n;
    });
    check(lit > 0, "the screen shows a picture", `${lit} lit pixels`);
    const box = await page.locator("#screen").boundingBox();
    check(box.width === 800 && box.height === 600 && box.x === 100,
          "the screen is 4:3, pillarboxed in a wider window", `${box.width}x${box.height} at ${box.x}`);
    const overlay = await page.textContent("#debug");
    check(/emulation per frame +\d+\.\d+ ms mean/.test(overlay), "?debug shows the emulation time per frame",
          overlay.split("\n")[0]);
    const shown = await page.evaluate(() => ({ time: document.getElementById("time").textContent,
                                               effect: document.getElementById("effect").textContent,
                                               clock: window.velquist.stats().clock }));
    const [m, sec] = shown.time.split(" / ")[0].split(":").map(Number);
    check(Math.abs(m * 60 + sec - shown.clock) < 1.1 && shown.effect === "Title screens" && / \/ 1:0[0-9]$/.test(shown.time),
          "the time, the show's length and the effect on the screen are shown", JSON.stringify(shown));
    check(await page.evaluate(() => document.getElementById("card").hidden), "the title card gives way to the show");

    await page.keyboard.press("Space");
    await page.waitForTimeout(300);
    const paused = await stats(page);
    await page.waitForTimeout(700);
    s = await stats(page);
    check(s.paused && s.audioState === "suspended" && s.heard === paused.heard && s.lastShown === paused.lastShown &&
          s.framesMade === paused.framesMade, "Space pauses picture, sound and emulation together",
          `${paused.heard} s, frame ${paused.lastShown}, ${paused.framesMade} made; then ${s.heard} s, ` +
          `frame ${s.lastShown}, ${s.framesMade} made, audio ${s.audioState}`);
    check(await page.textContent("#pause") === "ResumeSpace", "the pause button then offers to resume",
          await page.textContent("#pause"));
    await page.click("#pause");
    await page.waitForTimeout(700);
    s = await statsWhileHeard(page);
    check(!s.paused && s.heard > paused.heard + 0.3 && s.lastShown > paused.lastShown,
          "the pause button resumes them where they stood", `${paused.heard} s -> ${s.heard} s, ${s.underruns} underruns`);

    await page.keyboard.press("m");
    await page.waitForTimeout(200);
    const muted = await stats(page);
    await page.keyboard.press("m");
    await page.locator("#volume").fill("50");
    await page.waitForTimeout(200);
    s = await stats(page);
    check(muted.volume < 0.01 && Math.abs(s.volume - 0.25) < 0.01 && s.audioState === "running",
          "M mutes and the slider sets the volume, the show going on", `muted ${muted.volume}, at half ${s.volume}`);

    const keys = await page.$$eval("#controls kbd", (ks) => ks.map((k) => k.textContent));
    check(["Space", "F", "M", "L"].every((k) => keys.includes(k)), "the keys are shown on the controls", keys.join(" "));
    await page.mouse.move(500, 300);
    const fs = await page.locator("#fullscreen").boundingBox();
    const opacity = await page.$eval("#controls", (c) => getComputedStyle(c).opacity);
    check(fs && fs.y + fs.height <= 600 && fs.width > 40 && opacity === "1", "the fullscreen button is in sight",
          `${JSON.stringify(fs)}, opacity ${opacity}`);
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    check(await page.evaluate(() => document.fullscreenElement === document.documentElement),
          "the fullscreen button takes the page fullscreen");

    // Chapters, later and then earlier in the show than the run in progress: each begins with the
    // frame after its effect's marker in the whole run, the native frame.
    const rainStart = effectStarts.runRainDrops, bandsStart = effectStarts.runRipplingBands;
    const starts = nativeHashes([rainStart, bandsStart].flatMap((n) => ["--frame", String(n)])).hashes;
    await page.evaluate((frames) => window.velquist.keepFrames(frames), [rainStart, bandsStart]);
    for (const [name, entry, first] of [["Rain drops", "runRainDrops", rainStart], ["Rippling bands", "runRipplingBands", bandsStart]]) {
      await page.click("#chapters-button");
      await page.click(`#chapters button:text-is("${name}")`);
      await until(page, (f) => { const t = window.velquist.stats().firstMade; return t && t.index === f; }, first, 60000)
        .catch(() => {});
      await until(page, () => window.velquist.stats().framesShown > 30).catch(() => {});
      s = await statsWhileHeard(page);
      const hash = await page.evaluate((i) => window.velquist.frameHash(i), first);
      const current = await page.$eval("#chapters button[aria-current=true]", (b) => b.textContent).catch(() => null);
      check(s.firstMade?.index === first && hash === starts[String(first)] && s.partShown === entry && current === name &&
            s.heard > s.firstMade.seconds && s.heard < s.firstMade.seconds + 2,
            `the chapter "${name}" begins at its effect's first frame, the native one`,
            `frame ${s.firstMade?.index} (want ${first}), ${s.partShown}, menu marks ${current}, heard at ${s.heard} s` +
            (hash === starts[String(first)] ? "" : `, digest ${hash}`));
    }

    // The seek bar and Left/Right: a fresh run shown from the time asked for, as ?t= does.
    await page.evaluate((n) => window.velquist.keepFrames([n]), late.index);
    await page.locator("#seek").fill("30");
    await until(page, (f) => { const t = window.velquist.stats().firstMade; return t && t.index === f; }, late.index, 60000)
      .catch(() => {});
    s = await stats(page);
    const seekHash = await page.evaluate((i) => window.velquist.frameHash(i), late.index);
    check(s.firstMade?.index === late.index && seekHash === late.hash,
          "the seek bar runs the show afresh from the time asked for: the native --start-at 30 frame",
          `frame ${s.firstMade?.index} (want ${late.index})`);
    for (const [key, step] of [["ArrowRight", 10], ["ArrowLeft", -10]]) {
      await until(page, () => window.velquist.stats().framesShown > 10).catch(() => {});
      await page.keyboard.press("Space"); // held where it is, so that the moment is known
      const from = (await stats(page)).clock;
      await page.keyboard.press(key);
      await until(page, (f) => { const t = window.velquist.stats().firstMade; return t && Math.abs(t.seconds - f) < 1; }, from + step, 60000)
        .catch(() => {});
      s = await stats(page);
      await page.keyboard.press("Space");
      check(s.firstMade && Math.abs(s.firstMade.seconds - (from + step)) < 0.1, `${key} runs the show from ${step} seconds on`,
            `from ${from.toFixed(2)} s to ${s.firstMade?.seconds.toFixed(2)} s`);
    }
    check(errors.length === 0, "no errors on the page", errors.join("; "));
    await page.close();
  }

  // A narrow window, 360 pixels wide: the title card and every control in sight, the control bar
  // wrapped onto more rows rather than cut off.
  {
    const { page, errors } = await openPage(browser, base, "", { viewport: { width: 360, height: 640 } });
    const inSight = (b) => b && b.x >= 0 && b.y >= 0 && b.x + b.width <= 360 && b.y + b.height <= 640;
    const cardBox = await page.locator("#card").boundingBox(), startBox = await page.locator("#start").boundingBox();
    check(inSight(cardBox) && inSight(startBox), "a narrow window shows the whole title card",
          `${JSON.stringify(cardBox)}, the button ${JSON.stringify(startBox)}`);
    await page.click("#start");
    await until(page, () => window.velquist.stats().framesShown > 0, null, 30000);
    const boxes = await page.$$eval("#controls > *", (cs) => cs.map((c) => {
      const r = c.getBoundingClientRect();
      return { id: c.id, x: r.x, y: r.y, width: r.width, height: r.height };
    }));
    const cut = boxes.filter((b) => !inSight(b) || b.width === 0);
    const rows = new Set(boxes.map((b) => Math.round(b.y))).size;
    check(cut.length === 0 && rows > 1, "the control bar wraps on a narrow window, nothing cut off",
          `${rows} rows${cut.length ? `; cut off: ${JSON.stringify(cut)}` : ""}`);
    check(errors.length === 0, "no errors on the page", errors.join("; "));
    await page.close();
  }

  // The looks, on a display of two device pixels to a CSS pixel: the CRT's scan lines follow the
  // frame's lines, the sharp look keeps every pixel's colour, the smooth one blends them; L switches.
  {
    const { page, errors } = await openPage(browser, base, "?look=crt", { viewport: { width: 800, height: 600 }, deviceScaleFactor: 2 });
    await page.click("#start");
    await until(page, () => window.velquist.stats().lastShown >= 200, null, 30000);
    await page.keyboard.press("Space");
    const seen = {};
    for (const look of ["crt", "sharp", "smooth"]) {
      const s = await stats(page);
      const label = await page.textContent("#look-name");
      check(s.look === look && label.toLowerCase() === look, `the picture's control names the ${look} look`, `${s.look}, "${label}"`);
      seen[look] = await page.evaluate(lookOfScreen);
      console.log(`     ${look}: ${JSON.stringify(seen[look])}`);
      await page.keyboard.press("l");
    }
    check(seen.crt.scanRatio > 1.15, "the CRT look shows the frame's scan lines", seen.crt.scanRatio.toFixed(2));
    check(Math.abs(seen.sharp.scanRatio - 1) < 0.05 && Math.abs(seen.smooth.scanRatio - 1) < 0.05,
          "the sharp and smooth looks show none", `${seen.sharp.scanRatio.toFixed(2)}, ${seen.smooth.scanRatio.toFixed(2)}`);
    check(seen.sharp.middles > 1000 && seen.sharp.exact === 1, "the sharp look keeps each pixel's colour",
          `${(100 * seen.sharp.exact).toFixed(1)} % of ${seen.sharp.middles}`);
    check(seen.smooth.exact < 0.8, "the smooth look blends pixels at their edges", `${(100 * seen.smooth.exact).toFixed(1)} % exact`);
    check((await stats(page)).look === "crt", "L comes back to the first look");
    await page.keyboard.press("l");
    await page.locator("#volume").fill("30");
    await page.keyboard.press("m");
    await page.reload();
    await page.waitForSelector("#start:not([disabled])");
    const kept = await stats(page);
    const sound = await page.evaluate(() => ({ volume: document.getElementById("volume").value,
                                                mute: document.getElementById("mute").getAttribute("aria-pressed") }));
    check(sound.volume === "30" && sound.mute === "false", "the page keeps the visitor's volume, and not the mute",
          JSON.stringify(sound));
    await page.goto(`${base}/`);
    await page.waitForSelector("#start:not([disabled])");
    check(kept.look === "crt" && (await stats(page)).look === "sharp",
          "?look= chooses the look, and the page keeps the visitor's last choice", `${kept.look}, then ${(await stats(page)).look}`);
    check(errors.length === 0, "no errors on the page", errors.join("; "));
    await page.close();
  }

  // ?t=SECONDS: the page begins with the frame the native --start-at begins with.
  {
    const { page, errors } = await openPage(browser, base, "?fast&t=30");
    await page.evaluate((n) => window.velquist.keepFrames([n]), late.index);
    const label = await page.textContent("#start");
    await page.click("#start");
    await until(page, () => window.velquist.stats().framesShown > 0);
    const s = await stats(page);
    const hash = await page.evaluate((i) => window.velquist.frameHash(i), late.index);
    check(label === "Start at 0:30" && s.firstMade.index === late.index && hash === late.hash,
          "?t=30 starts with the native --start-at 30 frame", `"${label}", frame ${s.firstMade.index} (want ${late.index})`);
    check(errors.length === 0, "no errors on the page", errors.join("; "));
    await page.close();
    const bad = await openPage(browser, base, "?t=soon");
    check(/expects a number of seconds, got "soon"/.test(await bad.page.textContent("#message")),
          "a ?t= that is not a number of seconds is named", await bad.page.textContent("#message"));
    await bad.page.close();
  }

  // Opened as a file: the page says how to serve it rather than waiting for what it cannot load.
  {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(pathToFileURL(join(webDir, "index.html")).href);
    const notice = await page.locator("#notice").isVisible() ? await page.textContent("#notice") : "";
    check(notice.includes("python3 -m http.server -d build/web/page 8000") && !(await page.locator("#start").isVisible()) &&
          errors.length === 0, "opened as a file, the page says how to serve it", notice.replace(/\s+/g, " ").trim());
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
