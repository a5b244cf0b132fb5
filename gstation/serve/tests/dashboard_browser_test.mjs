// The dashboard in a real browser: the system's chromium, driven headless by playwright-core,
// against `gstation serve --simulate` on a free loopback port.
//
//   node dashboard_browser_test.mjs GSTATION_PROGRAM OUTPUT_FOLDER
//
// Exits 77 (skipped) when chromium or the npm package is missing, 1 on a failure, 0 when
// every check passed. Leaves dashboard.png in OUTPUT_FOLDER.
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import assert from "node:assert/strict";

const SKIP = 77;
const [program, outputFolder] = process.argv.slice(2);
if (!program || !outputFolder) {
  console.error("usage: node dashboard_browser_test.mjs GSTATION_PROGRAM OUTPUT_FOLDER");
  process.exit(2);
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = path.join(dir, name);
    if (dir && existsSync(candidate)) return candidate;
  }
  return null;
}

const chromiumPath = findOnPath("chromium");
if (!chromiumPath) {
  console.log("skipped: no chromium on PATH (apt-get install chromium)");
  process.exit(SKIP);
}
let chromium;
try {
  const require = createRequire(import.meta.url);
  ({ chromium } = require("playwright-core"));
} catch {
  console.log("skipped: playwright-core is not installed (run tools/install-browser-test.sh)");
  process.exit(SKIP);
}

// The pass every --simulate tracks from the built-in sets: the highest of the day after their
// newest epoch.
const SIMULATED = { satellite: "ISS (ZARYA)", aos: "2018-01-21T23:48:33Z" };
const SPEED = 12;             // simulated seconds per wall second: a pass lasts over a minute
const TIMEZONE = "Asia/Kolkata";  // UTC+05:30 all year: local times are checkable
const TIMEZONE_OFFSET_S = 5.5 * 3600;
const WAIT_MS = 60000;        // generous: a loaded 2-core machine runs chromium slowly

// ---- the server ----

function startServer(args) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const address = new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("no address within 30 s: " + stderr)), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/(127\.0\.0\.1:\d+)\//);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on("exit", (code) => reject(new Error("gstation serve ended with " + code + ": " + stderr)));
  });
  return { child, address };
}

// The passes the command line finds for the same window, as the oracle for the table.
function expectedPasses(fromIso) {
  const r = spawnSync(program, ["passes", "--json", "--sorted", "--from", fromIso, "--days", "1"],
                      { encoding: "utf8", timeout: 60000 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).passes;
}

function plusOffset(iso, seconds) {
  return new Date(Date.parse(iso) + seconds * 1000).toISOString();
}

// Where `look --json` puts the station and each satellite at an instant.
function lookAt(timeIso) {
  const r = spawnSync(program, ["look", "--json", "--time", timeIso], { encoding: "utf8", timeout: 60000 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// The great-circle distance between two points on the library's sphere, km.
const EQUATORIAL_RADIUS_KM = 6378.137;
function groundDistance(lat1, lon1, lat2, lon2) {
  const rad = Math.PI / 180;
  const c = Math.sin(lat1 * rad) * Math.sin(lat2 * rad) +
            Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.cos((lon2 - lon1) * rad);
  return EQUATORIAL_RADIUS_KM * Math.acos(Math.max(-1, Math.min(1, c)));
}

// ---- the checks ----

// The map draws the station and every satellite where `look --json` puts them at the map's
// instant, and each footprint at the library's radius.
async function checkMap(page) {
  await page.waitForSelector("#map svg.world-map g.satellite", { timeout: WAIT_MS });
  const drawn = await page.$eval("#map svg.world-map", (svg) => ({
    time: svg.dataset.time,
    scale: +svg.dataset.scale,
    station: { x: +svg.querySelector("circle.station").getAttribute("cx"),
               y: +svg.querySelector("circle.station").getAttribute("cy") },
    night: !!svg.querySelector("path.night"),
    coast: svg.querySelector("path.coast").getAttribute("d").length,
    external: [...svg.querySelectorAll("[href]")].map((e) => e.getAttribute("href"))
      .filter((h) => !h.startsWith("#")),
    satellites: [...svg.querySelectorAll("g.satellite")].map((g) => ({
      catalog: +g.dataset.catalog,
      x: +g.querySelector("circle.sub-point").getAttribute("cx"),
      y: +g.querySelector("circle.sub-point").getAttribute("cy"),
      radius: +g.querySelector("path.footprint").dataset.radiusKm,
      outline: g.querySelector("path.footprint").getAttribute("d").match(/-?\d+(\.\d+)?/g).map(Number),
      track: g.querySelector("path.track").getAttribute("d").length,
    })),
  }));
  const look = lookAt(drawn.time);
  const at = (lat, lon) => ({ x: (lon + 180) * drawn.scale, y: (90 - lat) * drawn.scale });
  const near = (p, q, what) => {
    const off = Math.hypot(p.x - q.x, p.y - q.y);
    assert.ok(off < 3, `${what} drawn ${off.toFixed(1)} px from where look --json puts it`);
  };
  near(drawn.station, at(look.station.latitude, look.station.longitude), "the station");
  assert.equal(drawn.satellites.length, look.satellites.length, "every satellite of the sets");
  let circles = 0;
  for (const s of look.satellites) {
    const d = drawn.satellites.find((m) => m.catalog === s.catalog);
    assert.ok(d, "satellite " + s.catalog + " on the map");
    near(d, at(s.sub_latitude, s.sub_longitude), s.satellite);
    assert.ok(Math.abs(d.radius - s.footprint_radius_km) < 1, `${s.satellite} footprint ${d.radius} km`);
    assert.ok(d.track > 100, s.satellite + " has a ground track");
    // The outline itself: each point the library's radius from the sub-point, where the
    // footprint does not reach round a pole (then it is closed along the map's edge).
    if (Math.abs(s.sub_latitude) + s.footprint_radius_km / 111 > 85) continue;
    for (let i = 0; i + 1 < d.outline.length; i += 2) {
      const lon = d.outline[i] / drawn.scale - 180, lat = 90 - d.outline[i + 1] / drawn.scale;
      const r = groundDistance(s.sub_latitude, s.sub_longitude, lat, lon);
      assert.ok(Math.abs(r - s.footprint_radius_km) < 0.01 * s.footprint_radius_km + 10,
                `${s.satellite}: a footprint point ${r.toFixed(0)} km out, not ${s.footprint_radius_km.toFixed(0)}`);
    }
    circles++;
  }
  assert.ok(circles >= 5, "footprints checked point by point: " + circles);
  assert.ok(drawn.night && drawn.coast > 10000, "night side and coastline drawn");
  assert.deepEqual(drawn.external, [], "the map refers to nothing outside itself");
  console.log(`ok: the map at ${drawn.time} draws the station and ${drawn.satellites.length} satellites ` +
              `where look --json puts them, footprints at the library's radius`);
}

// The next pass of each satellite counts down as the present runs on; the filter on the
// maximum elevation thins the table and the list alike.
async function checkNextPasses(page) {
  await page.waitForSelector("#next-passes li", { timeout: WAIT_MS });
  const first = await page.$$eval("#next-passes li", (items) => items.map((i) => ({
    catalog: i.dataset.catalog, aos: i.dataset.aos, seconds: +i.dataset.seconds, text: i.textContent })));
  const catalogs = first.map((f) => f.catalog);
  assert.equal(new Set(catalogs).size, catalogs.length, "one line per satellite");
  const waiting = first.find((f) => f.seconds > 120);
  assert.ok(waiting, "a pass still to come: " + JSON.stringify(first));
  assert.match(waiting.text, / in \d\d:\d\d, /);
  // Two readings of the same line: later, less time to go (by at most a generous bound).
  await page.waitForFunction(([aos, s]) => {
    const item = document.querySelector(`#next-passes li[data-aos="${aos}"]`);
    return item && +item.dataset.seconds < s - 5;
  }, [waiting.aos, waiting.seconds], { timeout: WAIT_MS });
  const later = await page.$eval(`#next-passes li[data-aos="${waiting.aos}"]`, (i) => +i.dataset.seconds);
  assert.ok(later < waiting.seconds && later > waiting.seconds - 3600, `${waiting.seconds} -> ${later}`);
  // The filter, set and cleared within one task of the page: the table, searched again
  // every minute of station time, cannot change between the readings.
  const filtered = await page.evaluate(() => {
    const input = document.querySelector("#min-el");
    const read = () => ({
      rows: [...document.querySelectorAll("#passes tbody tr")].map((r) => ({
        aos: r.dataset.aos, maxEl: parseFloat(r.cells[3].textContent) })),
      listed: [...document.querySelectorAll("#next-passes li")].map((i) => i.dataset.aos),
    });
    input.value = "30";
    input.dispatchEvent(new Event("input"));
    const high = read();
    input.value = "0";
    input.dispatchEvent(new Event("input"));
    return { high, all: read() };
  });
  // The table shows a tenth of a degree: a pass shown at 30.0° may lie either side.
  const kept = filtered.all.rows.filter((r) => r.maxEl >= 29.95).map((r) => r.aos);
  const sure = filtered.all.rows.filter((r) => r.maxEl >= 30.05).map((r) => r.aos);
  const shown = filtered.high.rows.map((r) => r.aos);
  assert.ok(sure.length > 0 && kept.length < filtered.all.rows.length);
  for (const aos of sure) assert.ok(shown.includes(aos), "the table keeps the pass at " + aos);
  for (const aos of shown) assert.ok(kept.includes(aos), "the table leaves out the pass at " + aos);
  for (const aos of filtered.high.listed) assert.ok(kept.includes(aos), "listed pass reaches 30°");
  const high = shown;
  console.log(`ok: the next passes count down (${waiting.seconds.toFixed(0)} s -> ${later.toFixed(0)} s); ` +
              `the filter keeps ${high.length} of ${filtered.all.rows.length} passes`);
}

async function tableRows(page) {
  return page.$$eval("#passes tbody tr", (rows) => rows.map((r) => ({
    catalog: +r.dataset.catalog, aos: r.dataset.aos, visible: r.classList.contains("visible"),
    cells: [...r.cells].map((c) => c.textContent),
  })));
}

async function checkTable(page) {
  await page.waitForSelector("#passes tbody tr", { timeout: WAIT_MS });
  // The note and the rows at one instant: the table is searched again every minute.
  const [note, rows] = await page.evaluate(() => [document.querySelector("#passes-note").textContent,
    [...document.querySelectorAll("#passes tbody tr")].map((r) => ({
      catalog: +r.dataset.catalog, aos: r.dataset.aos, visible: r.classList.contains("visible"),
      cells: [...r.cells].map((c) => c.textContent) }))]);
  const from = note.match(/from (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)/)[1].replace(" ", "T") + "Z";
  const expected = expectedPasses(from);
  assert.equal(rows.length, expected.length, "one row per pass of the window from " + from);
  assert.ok(expected.some((p) => p.visible) && expected.some((p) => !p.visible));
  expected.forEach((p, i) => {
    const row = rows[i];
    assert.equal(row.cells[0], p.satellite, "row " + i);
    assert.equal(row.aos, p.aos, "row " + i);
    assert.equal(row.cells[1], p.aos.slice(0, 10) + " " + p.aos.slice(11, 19), "UTC of row " + i);
    const local = plusOffset(p.aos, TIMEZONE_OFFSET_S);
    assert.ok(row.cells[2].endsWith(local.slice(11, 19)), `local time of row ${i}: ${row.cells[2]}`);
    assert.equal(row.visible, p.visible, "visible mark of row " + i);
    assert.equal(row.cells[3], p.max_elevation.toFixed(1) + "\u00b0");
  });
  // The pass --simulate tracks (the highest of the day after the built-in sets' newest epoch),
  // as `passes` prints it.
  assert.ok(rows.some((r) => r.cells[0] === SIMULATED.satellite && r.aos === SIMULATED.aos));
  console.log(`ok: the table lists the ${rows.length} passes from ${from}, local times at +05:30`);
  return expected;
}

async function checkSorting(page) {
  const maxEl = async () => (await tableRows(page)).map((r) => parseFloat(r.cells[3]));
  await page.click("#passes th[data-key=max_elevation] button");
  const up = await maxEl();
  assert.deepEqual(up, [...up].sort((a, b) => a - b), "ascending by maximum elevation");
  await page.click("#passes th[data-key=max_elevation] button");
  const down = await maxEl();
  assert.deepEqual(down, [...down].sort((a, b) => b - a), "descending by maximum elevation");
  assert.equal(await page.getAttribute("#passes th[data-key=max_elevation]", "aria-sort"), "descending");
  await page.click("#passes th[data-key=aos] button");  // back to time order
  console.log("ok: sorting by a column, both ways");
}

async function chartOf(page, catalog, aos) {
  await page.waitForSelector(`#chart svg[data-catalog="${catalog}"][data-aos="${aos}"]`, { timeout: WAIT_MS });
  return page.$eval("#chart svg", (svg) => ({
    trackPoints: svg.querySelector("polyline.track").getAttribute("points").trim().split(/\s+/).length,
    marks: [".aos", ".los", ".tca"].map((s) => svg.querySelectorAll(s).length > 0),
    title: svg.querySelector("title").textContent,
  }));
}

async function checkSelection(page, expected) {
  const other = expected.find((p) => p.satellite === "LILACSAT 2");
  await page.click(`#passes tbody tr[data-catalog="${other.catalog}"][data-aos="${other.aos}"]`);
  const chart = await chartOf(page, other.catalog, other.aos);
  // Ten seconds between track points over the pass.
  assert.ok(Math.abs(chart.trackPoints - other.duration_s / 10) <= 3, "points: " + chart.trackPoints);
  assert.deepEqual(chart.marks, [true, true, true], "AOS, LOS and TCA marks");
  assert.match(chart.title, /LILACSAT 2/);
  assert.ok(await page.$eval(`#passes tbody tr[data-aos="${other.aos}"]`, (r) => r.classList.contains("selected")));
  console.log(`ok: choosing ${other.satellite} at ${other.aos} draws its track (${chart.trackPoints} points)`);
}

// The live mark, where it is drawn and how far from the drawn track (px).
async function livePosition(page) {
  return page.$eval("#chart svg", (svg) => {
    const live = svg.querySelector("#live");
    if (live.getAttribute("visibility") !== "visible") return null;
    const x = +live.getAttribute("cx"), y = +live.getAttribute("cy");
    const pts = svg.querySelector("polyline.track").getAttribute("points").trim().split(/\s+/)
      .map((p) => p.split(",").map(Number));
    let best = Infinity;
    for (let i = 1; i < pts.length; i++) {
      const [ax, ay] = pts[i - 1], [bx, by] = pts[i];
      const dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
      const t = len ? Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len)) : 0;
      best = Math.min(best, Math.hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return { x, y, offTrack: best, time: live.dataset.time };
  });
}

async function checkLivePosition(page, tracked) {
  await page.click(`#passes tbody tr[data-catalog="${tracked.catalog}"][data-aos="${tracked.aos}"]`);
  await chartOf(page, tracked.catalog, tracked.aos);
  await page.waitForFunction(() => document.querySelector("#live")?.getAttribute("visibility") === "visible",
                             null, { timeout: WAIT_MS });
  const first = await livePosition(page);
  // Two updates may come a simulated second apart (the one of the chart's loading and the
  // periodic one), too close for the mark to move: wait for one 20 simulated seconds later.
  await page.waitForFunction((t) => {
    const live = document.querySelector("#live");
    return live && Date.parse(live.dataset.time) - Date.parse(t) >= 20000 &&
      live.getAttribute("visibility") === "visible";
  }, first.time, { timeout: WAIT_MS });
  const second = await livePosition(page);
  assert.ok(second.time > first.time);
  assert.ok(Math.hypot(second.x - first.x, second.y - first.y) > 0.5, "the live mark moved");
  for (const p of [first, second]) assert.ok(p.offTrack < 3, `the live mark lies on the track (${p.offTrack} px)`);
  console.log(`ok: the live position moves along the track (${first.time} -> ${second.time})`);
}

async function checkStatus(page, tracked, requests) {
  const sequence = async () => +(await page.getAttribute("#status", "data-sequence"));
  await page.waitForFunction(() => document.querySelector("#status-phase").textContent === "tracking",
                             null, { timeout: WAIT_MS });
  const before = await sequence();
  await page.waitForFunction((s) => +document.querySelector("#status").dataset.sequence > s, before,
                             { timeout: WAIT_MS });
  assert.equal(await page.textContent("#status-satellite"), tracked.satellite + " (simulated)");
  // The compass bearing first; the rotator's unfolded angle beside it, marked, where it differs.
  assert.match(await page.textContent("#status-commanded"),
               /^az \d+\.\d°, el \d+\.\d°( \(rotator's unfolded az -?\d+\.\d°, el \d+\.\d°\))?$/);
  assert.equal(await page.evaluate(() => rotatorText({ azimuth: 513, elevation: 30 })),
               "az 153.0°, el 30.0° (rotator's unfolded az 513.0°, el 30.0°)");
  assert.match(await page.textContent("#status-read-back"), /^az \d+\.\d°, el \d+\.\d°/);
  assert.match(await page.textContent("#status-downlink"), /^145\.\d{6} MHz/);
  assert.match(await page.textContent("#status-devices"), /rotator: ok; transceiver: ok/);
  assert.match(await page.textContent("#status-bearing"),
               /^\d+\.\d° (N|NNE|NE|ENE|E|ESE|SE|SSE|S|SSW|SW|WSW|W|WNW|NW|NNW), elevation -?\d+\.\d°$/);
  assert.match(await page.textContent("#status-transmitter"), /^downlink 145\.\d{6} MHz/);
  assert.equal(await page.getAttribute("#antenna", "visibility"), "visible");
  // Pushed, not polled: one event stream, no other request for the status.
  const status = requests.filter((r) => r.url.includes("/api/track"));
  assert.deepEqual(status.map((r) => r.type), ["eventsource"], "one event stream");
  console.log(`ok: the tracking status arrives over the event stream (event ${await sequence()})`);
}

// `track --serve`: the same page shows the tracking loop of the track command.
async function checkTrackServe(context) {
  const track = startServer(["track", "--simulate", "--sat", "FO-29", "--speed", String(SPEED),
                             "--serve", "127.0.0.1:0"]);
  try {
    const page = await context.newPage();
    await page.goto(`http://${await track.address}/`);
    await page.waitForFunction(() => document.querySelector("#status-phase").textContent === "tracking",
                               null, { timeout: WAIT_MS });
    assert.equal(await page.textContent("#status-satellite"), "JAS-2 (FO-29) (simulated)");
    // The tracked pass is the one drawn, with the antenna on the chart.
    await page.waitForSelector('#chart svg[data-catalog="24278"]', { timeout: WAIT_MS });
    await page.waitForFunction(() => document.querySelector("#antenna")?.getAttribute("visibility") === "visible",
                               null, { timeout: WAIT_MS });
    await page.close();
    console.log("ok: track --serve shows its tracking on the page");
  } finally {
    track.child.kill("SIGTERM");
  }
}

// ---- the run ----

async function main() {
  const server = startServer(["serve", "--listen", "127.0.0.1:0", "--simulate", "--speed", String(SPEED)]);
  const address = await server.address;
  const profile = path.join(outputFolder, "chromium-profile-" + process.pid);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ["--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--no-first-run", "--no-default-browser-check"],
    viewport: { width: 1280, height: 800 },
    timezoneId: TIMEZONE,
    locale: "en-GB",
  });
  const problems = [];
  try {
    const page = context.pages()[0] || await context.newPage();
    const requests = [];
    page.on("request", (r) => requests.push({ url: r.url(), type: r.resourceType() }));
    page.on("pageerror", (e) => problems.push("page error: " + e.message));
    page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
    await page.goto(`http://${address}/`);
    const expected = await checkTable(page);
    // The simulated pass first, while it lasts; then what does not depend on the present.
    const tracked = expected.find((p) => p.satellite === SIMULATED.satellite && p.aos === SIMULATED.aos);
    await checkStatus(page, tracked, requests);
    await checkLivePosition(page, tracked);
    await checkMap(page);
    await page.screenshot({ path: path.join(outputFolder, "dashboard.png"), fullPage: true });
    console.log("ok: screenshot in " + path.join(outputFolder, "dashboard.png"));
    await checkSelection(page, expected);
    await checkSorting(page);
    await checkNextPasses(page);
    // Nothing asked of anywhere but the station itself.
    const foreign = requests.filter((r) => !r.url.startsWith(`http://${address}/`));
    assert.deepEqual(foreign, [], "the page loads nothing from elsewhere");
    await checkTrackServe(context);
    assert.deepEqual(problems, [], "no script errors on the page");
  } finally {
    await context.close();
    server.child.kill("SIGTERM");
    spawnSync("rm", ["-rf", profile]);
  }
}

main().then(() => process.exit(0), (e) => { console.error("FAILED: " + (e.stack || e)); process.exit(1); });
