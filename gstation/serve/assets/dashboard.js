// The dashboard page: the world map, the next pass of each satellite, the pass table, the
// sky chart of the chosen pass with the live position, and the tracking status pushed by
// the server. Reads only; changes nothing; loads nothing but this station's own answers.
"use strict";

const SVG_NS = "http://www.w3.org/2000/svg";
const NOW_INTERVAL_MS = 1000;          // how often the live position is asked for
const PASSES_EVERY_S = 60;             // the table is searched again every minute of station time
const MIN_PASSES_INTERVAL_MS = 2000;   // but not more often than this in wall time
const MAP_INTERVAL_MS = 2000;          // how often the map is drawn again
const MOST_MAP_SATELLITES = 16;        // the server's limit of satellites on one map

const state = {
  passes: [],
  sortKey: "aos",
  sortDescending: false,
  selected: null,       // {catalog, aos}
  chosenByHand: false,  // a pass clicked by the operator stays chosen
  clock: null,          // {unix, speed, simulated, at}: the station's present when last asked
  tracked: null,        // {catalog, aos} of the pass being tracked, from the status
  catalogs: [],         // every satellite of the station's element sets
  minElevation: 0,      // the filter: passes whose maximum elevation reaches this
};

const localTime = new Intl.DateTimeFormat(undefined,
  { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
const localDate = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" });

function utcText(iso) { return iso.slice(0, 10) + " " + iso.slice(11, 19); }
function localText(iso) {
  const d = new Date(iso);
  return localDate.format(d) + " " + localTime.format(d);
}
function durationText(s) {
  const m = Math.floor(s / 60), r = Math.round(s % 60);
  return m + ":" + String(r).padStart(2, "0");
}
function degrees(x) { return x.toFixed(1) + "\u00b0"; }
const COMPASS = ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                 "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"];
// A bearing as a compass angle: "123.4° ESE".
function compassText(azimuth) {
  const a = ((azimuth % 360) + 360) % 360;
  return degrees(a) + " " + COMPASS[Math.round(a / 22.5) % 16];
}
// How soon a pass starts, hours and minutes rounded up, as the command line says it.
function countdownText(seconds) {
  if (seconds <= 0) return "now";
  const m = Math.ceil(seconds / 60);
  return "in " + String(Math.floor(m / 60)).padStart(2, "0") + ":" + String(m % 60).padStart(2, "0");
}
function hertzText(hz, sent) {
  if (hz == null) return "-";
  const text = (hz / 1e6).toFixed(6) + " MHz";
  return sent == null ? text : text + " (sent " + (sent / 1e6).toFixed(6) + ")";
}
// The rotator's own angles as a direction in the sky: azimuth past 360 on a rotator with
// overlap, elevation past 90 on a flipped pass (then the azimuth points the other way).
function skyDirection(p) {
  let azimuth = p.azimuth, elevation = p.elevation;
  if (elevation > 90) { elevation = 180 - elevation; azimuth += 180; }
  return { azimuth: ((azimuth % 360) + 360) % 360, elevation: Math.max(0, elevation) };
}

// The station's present, run on from the last answer at the station's speed.
function stationNow() {
  const c = state.clock;
  if (!c) return Date.now() / 1000;
  return c.unix + c.speed * (performance.now() - c.at) / 1000;
}

async function getJson(url) {
  const r = await fetch(url, { cache: "no-store" });
  if (!r.ok) throw new Error(url + ": " + r.status);
  return r.json();
}

// ---- the pass table ----

function shownPasses() {
  return state.passes.filter((p) => p.max_elevation >= state.minElevation);
}

function sortedPasses() {
  const key = state.sortKey, sign = state.sortDescending ? -1 : 1;
  return shownPasses().sort((a, b) => {
    const x = a[key], y = b[key];
    if (x < y) return -sign;
    if (x > y) return sign;
    return a.aos < b.aos ? -1 : a.aos > b.aos ? 1 : 0;
  });
}

function samePass(p, q) { return q != null && p.catalog === q.catalog && p.aos === q.aos; }
// The tracking loop times its pass on its own search: allow the rounding of a second.
function nearPass(p, q) {
  return q != null && p.catalog === q.catalog && Math.abs(Date.parse(p.aos) - Date.parse(q.aos)) <= 2000;
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function markProgress(row, now) {
  const aos = +row.dataset.aosUnix, los = +row.dataset.losUnix;
  row.classList.toggle("in-progress", aos <= now && now <= los);
  row.classList.toggle("over", los < now);
}

function passRow(body, p, now) {
  const row = body.insertRow();
  row.dataset.catalog = p.catalog;
  row.dataset.aos = p.aos;
  row.dataset.aosUnix = Date.parse(p.aos) / 1000;
  row.dataset.losUnix = Date.parse(p.los) / 1000;
  row.tabIndex = 0;
  row.classList.toggle("visible", p.visible);
  markProgress(row, now);
  row.classList.toggle("selected", samePass(p, state.selected));
  cell(row, p.satellite);
  cell(row, utcText(p.aos), "utc");
  cell(row, localText(p.aos), "local");
  cell(row, degrees(p.max_elevation), "number");
  cell(row, durationText(p.duration_s), "number");
  cell(row, p.los.slice(11, 19), "utc");
  cell(row, p.visible ? "yes" : "", "seen");
  row.addEventListener("click", () => choosePass(p, true));
  row.addEventListener("keydown", (e) => { if (e.key === "Enter") choosePass(p, true); });
}

function renderPasses() {
  const body = document.querySelector("#passes tbody");
  body.replaceChildren();
  const now = stationNow();
  for (const p of sortedPasses()) passRow(body, p, now);
  renderNextPasses();
  for (const th of document.querySelectorAll("#passes th")) {
    const own = th.dataset.key === state.sortKey && !th.classList.contains("local");
    if (own) th.setAttribute("aria-sort", state.sortDescending ? "descending" : "ascending");
    else th.removeAttribute("aria-sort");
  }
}

function sortBy(key) {
  if (state.sortKey === key) state.sortDescending = !state.sortDescending;
  else { state.sortKey = key; state.sortDescending = false; }
  renderPasses();
}

// The pass to show when the operator chose none: the tracked one, else the first not over.
function defaultPass() {
  const now = stationNow();
  if (state.tracked) {
    const t = state.passes.find((p) => nearPass(p, state.tracked));
    if (t) return t;
  }
  return state.passes.find((p) => Date.parse(p.los) / 1000 >= now) || null;
}

// How old the element sets are; a warning when they are older than a few days.
function showDataAge(j) {
  const age = document.getElementById("data-age");
  const hours = j.data_age_hours;
  const text = hours < 48 ? hours.toFixed(1) + " hours" : (hours / 24).toFixed(0) + " days";
  age.textContent = j.data_fetched
    ? "Element sets fetched " + text + " ago (" + utcText(j.data_fetched) + " UTC)"
    : "Element sets " + text + " old (their newest epoch)";
  if (j.data_stale) age.textContent += "; predictions drift from old sets: run gstation update";
  age.classList.toggle("stale", j.data_stale);
}

async function loadPasses() {
  try {
    const j = await getJson("/api/passes");
    state.passes = j.passes;
    const s = j.station;
    document.getElementById("station").textContent =
      "Station " + s.latitude.toFixed(3) + "\u00b0 N, " + s.longitude.toFixed(3) + "\u00b0 E, " +
      s.height_m.toFixed(0) + " m";
    document.getElementById("passes-note").textContent =
      j.passes.length + " passes from " + utcText(j.from) + " to " + utcText(j.to) + " UTC; " + j.source;
    showDataAge(j);
    if (!state.chosenByHand || !state.passes.some((p) => samePass(p, state.selected))) {
      const p = defaultPass();
      if (p && !samePass(p, state.selected)) choosePass(p, false);
    }
    renderPasses();
  } catch (e) {
    document.getElementById("passes-note").textContent = "Cannot load the passes: " + e.message;
  }
  const speed = state.clock ? state.clock.speed : 1;
  setTimeout(loadPasses, Math.max(MIN_PASSES_INTERVAL_MS, PASSES_EVERY_S * 1000 / speed));
}

// ---- the next pass of each satellite ----

function renderNextPasses() {
  const now = stationNow();
  const next = new Map();
  for (const p of shownPasses()) {
    if (Date.parse(p.los) / 1000 < now) continue;
    const known = next.get(p.catalog);
    if (!known || p.aos < known.aos) next.set(p.catalog, p);
  }
  const list = document.getElementById("next-passes");
  list.replaceChildren();
  for (const p of [...next.values()].sort((a, b) => (a.aos < b.aos ? -1 : a.aos > b.aos ? 1 : 0))) {
    const item = document.createElement("li");
    const seconds = Date.parse(p.aos) / 1000 - now;
    item.dataset.catalog = p.catalog;
    item.dataset.aos = p.aos;
    item.dataset.seconds = seconds.toFixed(1);
    item.classList.toggle("in-progress", seconds <= 0);
    item.textContent = p.satellite + " " + countdownText(seconds) +
      (seconds <= 0 ? ", until " + p.los.slice(11, 19) : ", " + degrees(p.max_elevation) + " high");
    list.append(item);
  }
  if (!list.children.length) list.textContent = "No pass reaches " + degrees(state.minElevation) + ".";
}

async function loadCatalogs() {
  try {
    const j = await getJson("/api/now");
    state.catalogs = j.satellites.map((s) => s.catalog);
  } catch (e) {
    document.getElementById("map").textContent = "Cannot reach the station: " + e.message;
  }
}

// ---- the world map ----

// The satellites the map draws: all of them when the server can, else the chosen and the
// tracked one.
function mapCatalogs() {
  if (state.catalogs.length <= MOST_MAP_SATELLITES) return state.catalogs;
  const chosen = [state.selected, state.tracked].filter((p) => p).map((p) => p.catalog);
  return [...new Set(chosen)];
}

async function loadMap() {
  const query = mapCatalogs().map((c) => "&catalog=" + c).join("");
  try {
    const r = await fetch("/api/map.svg" + query.replace("&", "?"), { cache: "no-store" });
    if (!r.ok) throw new Error(r.status);
    const doc = new DOMParser().parseFromString(await r.text(), "image/svg+xml");
    document.getElementById("map").replaceChildren(document.importNode(doc.documentElement, true));
  } catch (e) {
    document.getElementById("map").textContent = "Cannot draw the map: " + e.message;
  }
  setTimeout(loadMap, MAP_INTERVAL_MS);
}

// ---- the sky chart ----

// Where the chart draws an azimuth and elevation: its horizon circle holds the geometry.
function project(svg, azimuth, elevation) {
  const h = svg.querySelector("circle.horizon");
  const cx = +h.getAttribute("cx"), cy = +h.getAttribute("cy"), r = +h.getAttribute("r");
  const d = r * (90 - elevation) / 90, a = azimuth * Math.PI / 180;
  return { x: cx + d * Math.sin(a), y: cy - d * Math.cos(a) };
}

function svgElement(name, attributes) {
  const e = document.createElementNS(SVG_NS, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  return e;
}

// The culmination mark, when the chart has none of its own.
function addTcaMark(svg, p) {
  if (svg.querySelector(".tca")) return;
  const at = project(svg, p.tca_azimuth, p.max_elevation);
  const g = svgElement("g", { class: "tca" });
  g.append(svgElement("polygon", {
    points: `${at.x},${at.y - 6} ${at.x + 6},${at.y} ${at.x},${at.y + 6} ${at.x - 6},${at.y}`,
    fill: "#333" }));
  const label = svgElement("text", { x: at.x + 8, y: at.y + 4, "font-size": 11, fill: "#333" });
  label.textContent = "TCA " + p.tca.slice(11, 19) + " " + degrees(p.max_elevation);
  g.append(label);
  svg.append(g);
}

function addLiveMarks(svg) {
  const g = svgElement("g", { id: "live-marks" });
  const antenna = svgElement("g", { id: "antenna", visibility: "hidden" });
  antenna.append(svgElement("circle", { r: 9, fill: "none", stroke: "#17692f", "stroke-width": 2 }));
  antenna.append(svgElement("path", { d: "M -13 0 H 13 M 0 -13 V 13", stroke: "#17692f", "stroke-width": 1.5 }));
  g.append(antenna);
  g.append(svgElement("circle", { id: "live", r: 6, fill: "#ff2d55", stroke: "#fff",
                                  "stroke-width": 2, visibility: "hidden" }));
  svg.append(g);
}

async function loadChart(p) {
  const chart = document.getElementById("chart");
  const url = "/api/chart.svg?catalog=" + p.catalog + "&aos=" + encodeURIComponent(p.aos);
  try {
    const r = await fetch(url, { cache: "no-store" });
    if (!r.ok) throw new Error(r.status);
    const doc = new DOMParser().parseFromString(await r.text(), "image/svg+xml");
    if (!samePass(p, state.selected)) return;  // another pass was chosen meanwhile
    const svg = document.importNode(doc.documentElement, true);
    svg.dataset.catalog = p.catalog;
    svg.dataset.aos = p.aos;
    addTcaMark(svg, p);
    addLiveMarks(svg);
    chart.replaceChildren(svg);
    updateNow();
    if (lastStatus) showAntenna(lastStatus);
  } catch (e) {
    chart.textContent = "Cannot draw the pass: " + e.message;
  }
}

function choosePass(p, byHand) {
  state.selected = { catalog: p.catalog, aos: p.aos };
  state.chosenByHand = state.chosenByHand || byHand;
  document.getElementById("sky-title").textContent =
    "Sky: " + p.satellite + ", AOS " + utcText(p.aos) + " UTC";
  renderPasses();
  loadChart(p);
}

// ---- the present and the live position ----

function showClock(now) {
  const iso = new Date(now * 1000).toISOString();
  document.getElementById("clock-utc").textContent = utcText(iso);
  document.getElementById("clock-local").textContent = localText(iso);
}

function moveMark(mark, svg, azimuth, elevation) {
  const at = project(svg, azimuth, elevation);
  mark.setAttribute("cx", at.x.toFixed(1));
  mark.setAttribute("cy", at.y.toFixed(1));
  mark.setAttribute("visibility", "visible");
}

async function updateNow() {
  const sel = state.selected;
  try {
    const j = await getJson("/api/now" + (sel ? "?catalog=" + sel.catalog : ""));
    state.clock = { unix: j.unix_time, speed: j.speed, simulated: j.simulated, at: performance.now() };
    document.getElementById("simulated").hidden = !j.simulated;
    document.getElementById("speed").textContent = j.speed;
    showClock(j.unix_time);
    const svg = document.querySelector("#chart svg");
    const live = document.getElementById("live");
    if (!sel || !svg || !live || +svg.dataset.catalog !== sel.catalog) return;
    const look = j.satellites.find((s) => s.catalog === sel.catalog);
    const note = document.getElementById("live-note");
    live.dataset.time = j.time;
    if (look && look.elevation >= 0) {
      moveMark(live, svg, look.azimuth, look.elevation);
      live.dataset.azimuth = look.azimuth;
      live.dataset.elevation = look.elevation;
      note.textContent = look.satellite + " now at az " + degrees(look.azimuth) + ", el " + degrees(look.elevation);
    } else {
      live.setAttribute("visibility", "hidden");
      note.textContent = look ? look.satellite + " is below the horizon" : "";
    }
  } catch (e) {
    document.getElementById("live-note").textContent = "Cannot reach the station: " + e.message;
  }
}

// ---- the tracking status, pushed by the server ----

let lastStatus = null;

function showAntenna(s) {
  const svg = document.querySelector("#chart svg");
  const antenna = document.getElementById("antenna");
  if (!svg || !antenna) return;
  const p = s.active && s.phase !== "ended" && (s.read_back || s.commanded);
  if (!p || +svg.dataset.catalog !== s.catalog) { antenna.setAttribute("visibility", "hidden"); return; }
  const d = skyDirection(p);
  const at = project(svg, d.azimuth, d.elevation);
  antenna.setAttribute("transform", `translate(${at.x.toFixed(1)} ${at.y.toFixed(1)})`);
  antenna.setAttribute("visibility", "visible");
}

// A rotator's angles as the operator reads them: the compass bearing and elevation first, and
// the rotator's own unfolded angles beside them, marked, where they differ (513 is 153 reached
// the long way round; 120 degrees of elevation is over the top).
function rotatorText(p) {
  if (!p) return "-";
  const d = skyDirection(p);
  const text = "az " + degrees(d.azimuth) + ", el " + degrees(d.elevation);
  const same = Math.abs(d.azimuth - p.azimuth) < 0.05 && Math.abs(d.elevation - p.elevation) < 0.05;
  return same ? text : text + " (rotator's unfolded az " + degrees(p.azimuth) + ", el " +
                       degrees(p.elevation) + ")";
}

function devicesText(devices) {
  if (!devices || !devices.length) return "-";
  return devices.map((d) => d.device + (d.kind ? " (" + d.kind + ")" : "") + ": " + d.state +
                            (d.message ? ", " + d.message : "")).join("; ");
}

// The frequencies the station works the satellite on, and on what.
function transmitterText(s) {
  const parts = [];
  if (s.downlink_hz != null) parts.push("downlink " + (s.downlink_hz / 1e6).toFixed(6) + " MHz");
  if (s.uplink_hz != null) parts.push("uplink " + (s.uplink_hz / 1e6).toFixed(6) + " MHz");
  const radio = (s.devices || []).find((d) => d.device === "transceiver");
  if (radio && radio.kind) parts.push("on the " + radio.kind + " transceiver");
  return parts.length ? parts.join(", ") : "no frequency set";
}

// A linear transponder: its passband, the operator's point, the turns, the offsets.
function transponderText(s) {
  if (!s.passband || !s.point) return "-";
  const mhz = (hz, digits) => (hz / 1e6).toFixed(digits);
  const b = s.passband;
  let text = "passband " + mhz(b.downlink_low_hz, 4) + "-" + mhz(b.downlink_high_hz, 4) + " MHz" +
    (b.inverting ? " (inverting)" : "") + "; point " + mhz(s.point.downlink_hz, 5) +
    " MHz, uplink " + mhz(s.point.uplink_hz, 5) + " MHz; " + s.turns +
    (s.turns === 1 ? " turn" : " turns");
  if (s.offsets) {
    text += "; offsets " + s.offsets.downlink_hz.toFixed(0) + "/" +
      s.offsets.uplink_hz.toFixed(0) + " Hz";
  }
  if (s.passband_warning) text += "; WARNING " + s.passband_warning;
  return text;
}

function showStatus(s, sequence) {
  lastStatus = s;
  const set = (id, text) => { document.getElementById(id).textContent = text; };
  document.getElementById("status").dataset.sequence = sequence;
  set("status-phase", !s.active ? s.message || "nothing is being tracked"
                      : s.phase + (s.message ? ": " + s.message : ""));
  set("status-satellite", s.active ? s.satellite + (s.simulated ? " (simulated)" : "") : "-");
  set("status-transmitter", s.active ? transmitterText(s) : "-");
  set("status-bearing", s.active && s.satellite_azimuth != null
    ? compassText(s.satellite_azimuth) + ", elevation " + degrees(s.satellite_elevation) : "-");
  set("status-commanded", rotatorText(s.commanded));
  set("status-read-back", rotatorText(s.read_back) +
      (s.pointing_error != null ? ", " + degrees(s.pointing_error) + " off the satellite" : ""));
  set("status-downlink", hertzText(s.downlink_hz, s.downlink_sent_hz));
  set("status-uplink", hertzText(s.uplink_hz, s.uplink_sent_hz));
  set("status-transponder", s.active ? transponderText(s) : "-");
  set("status-errors", s.errors && s.errors.length ? s.errors.join("; ") : "none");
  set("status-devices", devicesText(s.devices));
  set("status-time", s.time ? utcText(s.time) + " UTC" : "-");
  if (s.active && s.catalog && s.aos) {
    const before = state.tracked;
    state.tracked = { catalog: s.catalog, aos: s.aos };
    if (!state.chosenByHand && !samePass(state.tracked, before)) {
      const p = state.passes.find((q) => nearPass(q, state.tracked));
      if (p) choosePass(p, false);
    }
  }
  showAntenna(s);
}

function listenToStatus() {
  const source = new EventSource("/api/track");
  source.addEventListener("status", (e) => {
    try { showStatus(JSON.parse(e.data), e.lastEventId); } catch (err) { /* a torn event: wait for the next */ }
  });
  source.addEventListener("error", () => {
    document.getElementById("status-phase").textContent = "no connection to the station; retrying";
  });
}

// ---- the schedule (gstation run --serve) ----

const SCHEDULE_INTERVAL_MS = 5000;

function scheduleItem(text, className) {
  const li = document.createElement("li");
  li.textContent = text;
  if (className) li.className = className;
  return li;
}

// The service's plan: a timeline of the next passes, the one under way marked, and why the
// others are left out. Where no schedule runs ({"active": false}) the panel stays hidden.
async function loadSchedule() {
  let j;
  try {
    j = await getJson("/api/schedule");
  } catch (e) {
    return false;
  }
  if (j.active === false) return false;
  document.getElementById("schedule-panel").hidden = false;
  const now = stationNow();
  const list = document.getElementById("schedule-passes");
  list.replaceChildren();
  for (const p of j.planned.filter((p) => p.end_unix_time > now).slice(0, 12)) {
    const under = p.start_unix_time <= now;
    const text = p.start.slice(11, 19) + " to " + p.end.slice(11, 19) + " UTC  " + p.satellite +
      " (priority " + p.priority + ", max " + p.max_elevation_deg.toFixed(1) + "°)" +
      (p.partial ? ": " + p.note : "") + (under ? "  ← tracking" : "");
    list.append(scheduleItem(text, under ? "in-progress" : ""));
  }
  const left = document.getElementById("schedule-left-out");
  left.replaceChildren();
  for (const l of j.left_out.slice(0, 20)) {
    left.append(scheduleItem((l.aos ? l.aos.slice(11, 19) + " " : "") + l.satellite + ": " + l.reason));
  }
  return true;
}

// ---- start ----

function start() {
  for (const th of document.querySelectorAll("#passes th")) {
    th.querySelector("button").addEventListener("click", () => sortBy(th.dataset.key));
  }
  const filter = document.getElementById("min-el");
  filter.addEventListener("input", () => {
    const v = parseFloat(filter.value);
    state.minElevation = Number.isFinite(v) ? Math.min(90, Math.max(0, v)) : 0;
    renderPasses();
  });
  updateNow().then(loadPasses);
  loadCatalogs().then(loadMap);
  setInterval(updateNow, NOW_INTERVAL_MS);
  setInterval(() => { showClock(stationNow()); renderRowStates(); renderNextPasses(); }, 500);
  listenToStatus();
  loadSchedule().then((running) => {
    if (running) setInterval(loadSchedule, SCHEDULE_INTERVAL_MS);
  });
}

// Marks the passes in progress and over as the present runs on, without a new search.
function renderRowStates() {
  const now = stationNow();
  for (const row of document.querySelectorAll("#passes tbody tr")) markProgress(row, now);
}

start();
