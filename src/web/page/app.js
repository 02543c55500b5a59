// The page of kalvo-web. Everything it shows of the model comes from the server: the inputs with
// their units and defaults (/api/inputs), the quantities, steps and conditions (/api/quantities),
// and every number (/api/point, /api/sweep, /api/solve). The page only lays them out.
"use strict";

const state = {
  inputs: [],          // the input table
  byKey: new Map(),    // key -> input
  quantities: [],      // the quantity table
  conditions: new Map(), // name -> meaning
  steps: [],           // the step keys in their order
  stepTitles: {},      // step key -> the heading over its results
  stepHeadings: {},    // step key -> that heading with its formulas set (SO₂, O₂)
  curve: null,         // the curve sent with every request: {name, text} or {moisture, humidity, base}
  pending: null,       // the AbortController of the point being computed
  editing: false,      // an edit since the last history entry
  studyBody: null,     // the body of the last study drawn
  charts: {},          // Chart.js charts by canvas id
  solved: null,        // {input, value} of the last design target
  fitted: null,        // {input, value} of the last calibration
};

// Headings of the page: where a new group of inputs starts in the table's order. A key the page
// does not know joins the group before it. The heading of each step of the report is the server's.
const GROUP_STARTS = {
  tgin : "Flue gas temperatures",
  h2o : "Flue gas",
  sr : "Lime slurry",
  diam : "Droplets",
  bsorb : "Sorbent",
};
const DEBOUNCE_MS = 250;
const COLOURS = ["#1f5fa8", "#c2410c", "#15803d", "#7e22ce", "#b91c1c", "#0f766e", "#a16207", "#4b5563"];

const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "text") e.textContent = v;
    else e.setAttribute(k, v === true ? "" : v);
  }
  for (const c of children) if (c) e.append(c);
  return e;
}

function capital(text) {
  return text ? text[0].toUpperCase() + text.slice(1) : text;
}

// The unit and meaning of an input or quantity as a report prints them (°C, µm, m³, SO₂), as the
// server sets them from the library's tables.
function unitOf(x) {
  return x.unit_text ?? (x.unit === "-" ? "" : x.unit);
}
function meaningOf(x) {
  return x.meaning_text ?? x.meaning;
}

// The range usual in spray dryer absorbers of an input, in the library's words ("usual from 10 to
// 300 micro m"); nothing for an input usual at any value. The one place that reads it.
function usualRange(input) {
  const u = input.usual;
  if (!u || (u.low === null && u.high === null)) return "";
  return `usual ${u.text_typeset ?? u.text}`;
}

async function getJson(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

// POST a JSON body; resolves to {ok, status, body} with the parsed answer (or its text).
async function post(url, body, signal) {
  const r = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    signal,
  });
  const type = r.headers.get("Content-Type") || "";
  const answer = type.startsWith("application/json") ? await r.json() : await r.blob();
  return { ok: r.ok, status: r.status, body: answer };
}

// ---- The form of inputs ------------------------------------------------------------------------

function field(input) {
  const id = `in-${input.key}`;
  const hint = [input.required ? (input.key === "tgout" ? "required (or the approach)" : "required")
                               : `default ${input.default}`, usualRange(input)].filter(Boolean).join("; ");
  return element("div", { class: "field", id: `f-${input.key}` },
    element("label", { for: id },
      document.createTextNode(capital(meaningOf(input)) + " "),
      element("code", { text: input.key })),
    element("span", { class: "entry" },
      element("input", { id, name: input.key, type: "text", inputmode: "decimal", spellcheck: "false",
                         placeholder: input.required ? "" : input.default,
                         "aria-describedby": `hint-${input.key} flag-${input.key} err-${input.key}` }),
      element("span", { class: "unit", text: unitOf(input) })),
    element("span", { class: "hint", id: `hint-${input.key}`, text: hint,
                      title: `physical: ${input.hard.text}; usual: ${input.usual.text} (${input.usual_source})` }),
    element("span", { class: "flag", id: `flag-${input.key}`, "aria-live": "polite" }),
    element("span", { class: "error", id: `err-${input.key}`, role: "alert" }));
}

function curveControls() {
  const box = element("div", { class: "curve" });
  box.append(
    element("p", { class: "note", text: "The desorption curve of a hygroscopic additive: a data file (the point " +
      "count and the correction base, then moisture content and relative humidity per point), or the points " +
      "pasted, two numbers a line. Without one the non-hygroscopic case is computed." }),
    element("div", { class: "field" },
      element("label", { for: "curve-file", text: "Data file" }),
      element("input", { id: "curve-file", type: "file", "aria-describedby": "err-curve" })),
    element("div", { class: "field" },
      element("label", { for: "curve-points", text: "or the points, moisture content and relative humidity" }),
      element("textarea", { id: "curve-points", rows: "4", spellcheck: "false", "aria-describedby": "err-curve" })),
    element("div", { class: "field" },
      element("label", { for: "curve-base", text: "correction base of the pasted points" }),
      element("input", { id: "curve-base", type: "text", inputmode: "decimal", "aria-describedby": "err-curve" })),
    element("p", { class: "actions" },
      element("button", { type: "button", id: "curve-clear", text: "No curve (non-hygroscopic)" })),
    element("p", { id: "curve-status", "aria-live": "polite" }),
    element("span", { class: "error", id: "err-curve", role: "alert" }));
  return box;
}

function buildForm() {
  const groups = $("groups");
  const special = { physical: null, hygroscopic: null, plant: null, emission: null };
  let current = null;
  const group = (title, folded) => {
    const set = folded ? element("details", { class: "group" }, element("summary", { text: title }))
                       : element("fieldset", { class: "group" }, element("legend", { text: title }));
    groups.append(set);
    return set;
  };
  for (const input of state.inputs) {
    if (input.key === "approach") continue; // beside tgout, which it replaces
    let into;
    if (input.physical) into = special.physical ??= group("Give initial data (physical data)", true);
    else if (input.hygroscopic) {
      if (!special.hygroscopic) {
        special.hygroscopic = group("Datafile (hygroscopic additive)", true);
        special.hygroscopic.append(curveControls());
      }
      into = special.hygroscopic;
    } else if (input.plant) into = special.plant ??= group("Plant balance (a flue-gas flow)", false);
    else if (input.emission) into = special.emission ??= group(state.stepHeadings.emission ?? "Emission", false);
    else {
      if (GROUP_STARTS[input.key] || !current) current = group(GROUP_STARTS[input.key] || "Inputs", false);
      into = current;
    }
    into.append(field(input));
    if (input.key === "tgout" && state.byKey.has("approach")) into.append(field(state.byKey.get("approach")));
  }
  groups.addEventListener("input", (e) => {
    if (e.target.name && state.byKey.has(e.target.name)) edited();
  });
  groups.addEventListener("change", (e) => {
    if (e.target.name && state.byKey.has(e.target.name)) state.editing = false; // the next edit is a new entry
  });
  $("curve-file").addEventListener("change", readCurveFile);
  $("curve-points").addEventListener("input", () => { pastedCurve(); edited(); });
  $("curve-base").addEventListener("input", () => { pastedCurve(); edited(); });
  $("curve-clear").addEventListener("click", () => {
    state.curve = null;
    $("curve-file").value = "";
    $("curve-points").value = "";
    $("curve-base").value = "";
    $("curve-status").textContent = "";
    compute();
  });
}

function readCurveFile() {
  const file = $("curve-file").files[0];
  if (!file) return;
  if (file.size > 1000000) {
    showErrors({ error: "the file is larger than 1000000 bytes: a curve file of 500 points is far smaller",
                 input: "curve" });
    return;
  }
  const reader = new FileReader();
  reader.onload = () => {
    state.curve = { name: file.name, text: reader.result };
    $("curve-points").value = "";
    $("curve-status").textContent = `the file ${file.name}`;
    compute();
  };
  reader.readAsText(file);
}

// Pasted points: two numbers a line (blanks, commas or semicolons between them).
function pastedCurve() {
  const text = $("curve-points").value.trim();
  if (!text) { state.curve = null; return; }
  const moisture = [], humidity = [];
  for (const line of text.split(/\n/)) {
    const parts = line.trim().split(/[\s,;]+/).filter(Boolean);
    if (parts.length === 0) continue;
    moisture.push(parts.length === 2 ? Number(parts[0]) : NaN);
    humidity.push(parts.length === 2 ? Number(parts[1]) : NaN);
  }
  const base = $("curve-base").value.trim() === "" ? NaN : Number($("curve-base").value);
  state.curve = { moisture, humidity, base };
  $("curve-file").value = "";
  $("curve-status").textContent = `${moisture.length} points pasted`;
}

function readFields() {
  const given = {};
  for (const input of state.inputs) {
    const value = $(`in-${input.key}`).value.trim();
    if (value !== "") given[input.key] = value;
  }
  return given;
}

function fillFields(params) {
  for (const input of state.inputs) $(`in-${input.key}`).value = params.get(input.key) ?? "";
}

function addressOf(given) {
  const q = new URLSearchParams();
  for (const input of state.inputs) if (given[input.key] !== undefined) q.set(input.key, given[input.key]);
  const s = q.toString();
  return s ? `/?${s}` : "/";
}

// The request body of the point: the inputs given, and the curve. Pasted numbers that are not
// numbers are refused here, as the server cannot see them.
function pointBody() {
  const body = { inputs: readFields() };
  if (state.curve) {
    const c = state.curve;
    if (c.moisture && (c.moisture.some(Number.isNaN) || c.humidity.some(Number.isNaN) || Number.isNaN(c.base)))
      throw { error: "the pasted points need two numbers a line, and the correction base a number", input: "curve" };
    body.curve = c;
  }
  return body;
}

// ---- Errors beside their fields ----------------------------------------------------------------

function clearErrors() {
  for (const e of document.querySelectorAll("#inputs .error, #inputs .flag")) e.textContent = "";
  for (const e of document.querySelectorAll("#inputs .flagged")) e.classList.remove("flagged");
  for (const e of document.querySelectorAll("#inputs .invalid")) e.classList.remove("invalid");
  for (const e of document.querySelectorAll("#inputs [aria-invalid]")) e.removeAttribute("aria-invalid");
}

function showErrors(answer) {
  clearErrors();
  const where = answer.input && $(`err-${answer.input}`);
  if (where) {
    where.textContent = answer.error;
    const box = $(`f-${answer.input}`);
    if (box) {
      box.classList.add("invalid");
      box.closest("details")?.setAttribute("open", "");
      $(`in-${answer.input}`)?.setAttribute("aria-invalid", "true");
    } else {
      where.closest("details")?.setAttribute("open", "");
    }
  } else {
    $("form-error").textContent = answer.error;
  }
  $("headline").textContent = "";
  $("state").textContent = "No result: the input marked cannot be used.";
  $("state").className = "refused";
  $("report").replaceChildren();
  $("curve-figure").hidden = true;
}

// ---- Computing the point -----------------------------------------------------------------------

let timer = null;
function edited() {
  clearTimeout(timer);
  timer = setTimeout(compute, DEBOUNCE_MS);
}

// Before any input is given: a word on what to give, nothing marked red.
function showWaiting() {
  clearErrors();
  $("form-error").textContent = "";
  $("headline").textContent = "";
  $("state").textContent = "Give the inputs marked required.";
  $("state").className = "waiting";
  $("report").replaceChildren();
  $("curve-figure").hidden = true;
}

async function compute(fromHistory = false) {
  let body;
  try { body = pointBody(); } catch (refusal) { showErrors(refusal); return; }
  if (Object.keys(body.inputs).length === 0 && !body.curve) {
    state.pending?.abort();
    state.pending = null;
    if (!fromHistory && location.search) history.pushState(null, "", "/");
    showWaiting();
    return;
  }
  const address = addressOf(body.inputs);
  if (!fromHistory && address !== location.pathname + location.search) {
    // One history entry per edit of a field: the back button returns to the point before it.
    if (state.editing) history.replaceState(null, "", address);
    else history.pushState(null, "", address);
    state.editing = true;
  }
  state.pending?.abort();
  const controller = new AbortController();
  state.pending = controller;
  let answer;
  try {
    answer = await post("/api/point", body, controller.signal);
  } catch (e) {
    if (e.name !== "AbortError") showErrors({ error: `the server cannot be reached (${e.message})`, input: "" });
    return;
  }
  if (controller !== state.pending) return; // a later point is on its way
  if (!answer.ok) { showErrors(answer.body); return; }
  clearErrors();
  showReport(answer.body);
}

// A quantity as the dialog prints it; one the dialog does not print (the plant balance, the
// emission) to 4 significant digits, as a chart writes a computed value (529300, not 529312.44).
function valueText(report, key) {
  if (report.printed[key] !== undefined) return report.printed[key];
  const v = report.quantities[key];
  return v === null || v === undefined ? "" : String(Number(v.toPrecision(4)));
}

function conditionWords(name) {
  return state.conditions.get(name) || name;
}

// The conditions of a report in words: an input outside its usual range by the library's words
// for that input and value, each other condition by its meaning.
function conditionTexts(report) {
  const texts = [];
  for (const c of report.conditions) {
    if (c === "outside_usual_range") {
      for (const w of report.warnings) if (w.input) texts.push(capital(w.message) + ".");
    } else {
      texts.push(capital(conditionWords(c)) + ".");
    }
  }
  return texts;
}

// An input outside its usual range: computed, and the library's words beside its field.
function showFlags(report) {
  for (const w of report.warnings) {
    if (!w.input || !$(`flag-${w.input}`)) continue;
    $(`flag-${w.input}`).textContent = capital(w.message) + ": computed all the same.";
    $(`f-${w.input}`).classList.add("flagged");
    $(`f-${w.input}`).closest("details")?.setAttribute("open", "");
  }
}

function showReport(report) {
  const removal = state.quantities.find((q) => q.key === "so2_removal");
  const headline = $("headline");
  headline.replaceChildren();
  if (removal && report.quantities.so2_removal !== null) {
    headline.append(element("span", { text: capital(meaningOf(removal)) + ": " }),
      element("strong", { id: "headline-value", text: valueText(report, "so2_removal") }),
      document.createTextNode(" " + unitOf(removal)));
  }
  const st = $("state");
  st.className = report.state === "ok" ? "ok" : "flagged";
  st.replaceChildren(report.state === "ok"
    ? element("p", { text: "Computed plainly: no warning." })
    : element("ul", {}, ...conditionTexts(report).map((t) => element("li", { text: t }))));
  showFlags(report);

  const out = $("report");
  out.replaceChildren();
  for (const step of state.steps) {
    const rows = state.quantities.filter((q) => q.step === step && report.quantities[q.key] !== null);
    // An input's flag stands beside its field; every other warning under its step (the first for
    // those of a design target, which are the search's).
    const warnings = report.warnings.filter((w) => !w.input &&
      (w.step === step || (w.step === null && step === state.steps[0])));
    if (rows.length === 0 && warnings.length === 0) continue;
    const table = element("table", {}, element("caption", { text: state.stepHeadings[step] ?? state.stepTitles[step] }));
    const tbody = element("tbody");
    for (const q of rows) {
      tbody.append(element("tr", {},
        element("th", { scope: "row", text: capital(meaningOf(q)) }),
        element("td", { class: "value", id: `q-${q.key}`, text: valueText(report, q.key) }),
        element("td", { class: "unit", text: unitOf(q) })));
    }
    table.append(tbody);
    const section = element("section", { class: "step", id: `step-${step}` }, table);
    if (warnings.length) {
      section.append(element("ul", { class: "warnings" },
        ...warnings.map((w) => element("li", {},
          element("strong", { text: capital(conditionWords(w.condition)) + ": " }),
          document.createTextNode(w.message)))));
    }
    out.append(section);
  }
  // The inputs as used (defaults, TGOUT found for an approach, the derived film conductivity and
  // heat of evaporation): what the printed report records.
  const used = element("tbody");
  for (const input of state.inputs) {
    const v = report.inputs[input.key];
    if (v === null || v === undefined) continue;
    used.append(element("tr", {},
      element("th", { scope: "row", text: capital(meaningOf(input)) }),
      element("td", { class: "value", text: String(v) }),
      element("td", { class: "unit", text: unitOf(input) })));
  }
  if (report.curve) {
    used.append(element("tr", {}, element("th", { scope: "row", text: "Desorption curve" }),
      element("td", { class: "value", text: report.curve.source }), element("td", { class: "unit" })));
  }
  out.append(element("section", { class: "step used" },
    element("table", {}, element("caption", { text: "Inputs as used" }), used)));
  drawCurve(report.curve);
}

// ---- Charts ------------------------------------------------------------------------------------

function chartsAvailable() {
  return typeof window.Chart !== "undefined";
}

function replaceChart(id, config) {
  state.charts[id]?.destroy();
  delete state.charts[id];
  if (!config || !chartsAvailable()) return null;
  state.charts[id] = new window.Chart($(id), config);
  return state.charts[id];
}

function drawCurve(curve) {
  $("curve-figure").hidden = !curve;
  if (!curve) return;
  replaceChart("curve-chart", {
    type: "scatter",
    data: { datasets: [{ label: curve.source, showLine: true, borderColor: COLOURS[0], backgroundColor: COLOURS[0],
      data: curve.moisture.map((u, k) => ({ x: u, y: curve.humidity[k] })) }] },
    options: { animation: false, maintainAspectRatio: false,
      plugins: { legend: { display: false } },
      scales: { x: { title: { display: true, text: "moisture content [kg H2O/kg Ca(OH)2]" } },
                y: { title: { display: true, text: "relative humidity [-]" } } } },
  });
}

function label(key) {
  const q = state.quantities.find((x) => x.key === key);
  const i = state.byKey.get(key);
  const [meaning, unit] = q ? [meaningOf(q), unitOf(q)] : i ? [meaningOf(i), unitOf(i)] : [key, ""];
  return `${capital(meaning)}${unit ? ` [${unit}]` : ""}`;
}

// ---- The study ---------------------------------------------------------------------------------

function option(value, text) {
  return element("option", { value, text });
}

function buildStudy() {
  const x = $("x-input"), c = $("c-input"), y = $("y-key");
  c.append(option("", "nothing (one curve)"));
  for (const i of state.inputs) {
    x.append(option(i.key, `${i.key}: ${i.meaning}`));
    c.append(option(i.key, `${i.key}: ${i.meaning}`));
  }
  const results = element("optgroup", { label: "results" });
  for (const q of state.quantities) results.append(option(q.key, `${q.key}: ${q.meaning}`));
  const used = element("optgroup", { label: "inputs as used" });
  for (const i of state.inputs) used.append(option(i.key, `${i.key}: ${i.meaning}`));
  y.append(results, used);
  y.value = "so2_removal";
  $("study").addEventListener("submit", (e) => { e.preventDefault(); runStudy(); });
  $("download-csv").addEventListener("click", () => download("csv", "kalvo-study.csv"));
  $("download-svg").addEventListener("click", () => download("svg", "kalvo-chart.svg"));
  $("download-png").addEventListener("click", () => download("png", "kalvo-chart.png"));
}

// The inputs of the point less those the study sets: a varied or solved input, and of tgout and
// the approach the one not set (the one fixes the other).
function inputsWithout(keys) {
  const given = readFields();
  for (const k of keys) {
    delete given[k];
    if (k === "approach") delete given.tgout;
    if (k === "tgout") delete given.approach;
  }
  return given;
}

function studyBody() {
  const vary = [{ input: $("x-input").value, values: $("x-values").value.trim() }];
  if ($("c-input").value) vary.push({ input: $("c-input").value, values: $("c-values").value.trim() });
  const body = pointBody();
  body.inputs = inputsWithout(vary.map((a) => a.input));
  body.vary = vary;
  body.y = $("y-key").value;
  return body;
}

async function runStudy() {
  $("study-error").textContent = "";
  let body;
  try { body = studyBody(); } catch (refusal) { $("study-error").textContent = refusal.error; return; }
  const answer = await post("/api/sweep", body);
  for (const b of ["download-csv", "download-svg", "download-png"]) $(b).disabled = !answer.ok;
  if (!answer.ok) {
    $("study-error").textContent = (answer.body.input ? `${answer.body.input}: ` : "") + answer.body.error;
    state.studyBody = null;
    $("study-panel").classList.remove("has-chart");
    replaceChart("study-chart", null);
    $("study-note").textContent = "";
    return;
  }
  state.studyBody = body;
  $("study-panel").classList.add("has-chart");
  drawStudy(answer.body, body);
}

function drawStudy(table, body) {
  const col = (name) => table.columns.indexOf(name);
  const xi = col(body.vary[0].input), yi = col(body.y), si = col("state");
  const ci = body.vary.length > 1 ? col(body.vary[1].input) : -1;
  const curves = new Map();
  let notOk = 0, missing = 0;
  for (const row of table.rows) {
    const key = ci >= 0 ? row[ci] : "";
    if (!curves.has(key)) curves.set(key, []);
    if (row[si] !== "ok") notOk++;
    if (row[yi] === null || row[xi] === null) { missing++; continue; }
    curves.get(key).push({ x: row[xi], y: row[yi], ok: row[si] === "ok", state: row[si] });
  }
  const datasets = [...curves.entries()].map(([value, points], k) => {
    points.sort((a, b) => a.x - b.x);
    const colour = COLOURS[k % COLOURS.length];
    return {
      label: ci >= 0 ? `${body.vary[1].input} = ${value}` : label(body.y),
      data: points, showLine: true, borderColor: colour, backgroundColor: colour,
      pointStyle: points.map((p) => (p.ok ? "circle" : "crossRot")),
      pointRadius: points.map((p) => (p.ok ? 3 : 7)),
      pointBorderWidth: points.map((p) => (p.ok ? 1 : 2)),
    };
  });
  const chart = replaceChart("study-chart", {
    type: "scatter",
    data: { datasets },
    options: { animation: false, maintainAspectRatio: false,
      plugins: { tooltip: { callbacks: { afterLabel: (c) => c.raw.state } } },
      scales: { x: { title: { display: true, text: label(body.vary[0].input) } },
                y: { title: { display: true, text: label(body.y) } } } },
  });
  const parts = [`${table.rows.length} points`];
  if (notOk) parts.push(`${notOk} not ok, marked with a cross`);
  if (missing) parts.push(`${missing} without a value to draw`);
  if (!chart) parts.push("no chart: Chart.js is not installed (Debian: libjs-chart.js)");
  $("study-note").textContent = parts.join("; ") + ".";
}

async function download(format, name) {
  if (!state.studyBody) return;
  const answer = await post(`/api/sweep?format=${format}`, state.studyBody);
  if (!answer.ok) {
    $("study-error").textContent = answer.body.error || `the ${format} could not be made`;
    return;
  }
  const url = URL.createObjectURL(answer.body);
  const a = element("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- The design target -------------------------------------------------------------------------

function buildTarget() {
  const q = $("t-quantity"), i = $("t-input");
  for (const x of state.quantities) q.append(option(x.key, `${x.key}: ${x.meaning}`));
  for (const x of state.inputs) if (!x.integer) i.append(option(x.key, `${x.key}: ${x.meaning}`));
  q.value = "so2_removal";
  i.value = state.byKey.has("sr") ? "sr" : i.value;
  const unit = () => { $("t-unit").textContent = (state.quantities.find((x) => x.key === q.value) ?? {}).unit_text || ""; };
  q.addEventListener("change", unit);
  unit();
  $("target").addEventListener("submit", (e) => { e.preventDefault(); solve(); });
  $("target-use").addEventListener("click", () => {
    if (!state.solved) return;
    const key = state.solved.input;
    $(`in-${key}`).value = String(state.solved.value);
    if (key === "approach") $("in-tgout").value = "";
    if (key === "tgout") $("in-approach").value = "";
    state.editing = false;
    compute();
  });
}

async function solve() {
  $("target-error").textContent = "";
  const out = $("target-result");
  out.replaceChildren();
  $("target-use").hidden = true;
  let body;
  try { body = pointBody(); } catch (refusal) { $("target-error").textContent = refusal.error; return; }
  const input = $("t-input").value;
  // The uncertain inputs as written, INPUT=DISTRIBUTION apart by ";": the server checks each.
  const uncertain = {};
  for (const item of $("t-uncertain").value.split(";").map((x) => x.trim()).filter((x) => x !== "")) {
    const eq = item.indexOf("=");
    uncertain[eq < 0 ? item : item.slice(0, eq).trim()] = eq < 0 ? "" : item.slice(eq + 1).trim();
  }
  body.inputs = inputsWithout([ input, ...Object.keys(uncertain) ]);
  body.target = { quantity: $("t-quantity").value, value: $("t-value").value.trim() };
  if ($("t-direction").value !== "=")
    body.target.direction = $("t-direction").value;
  body.solve = { input, low: $("t-low").value.trim(), high: $("t-high").value.trim() };
  if ($("t-tolerance").value.trim() !== "") body.tolerance = $("t-tolerance").value.trim();
  if ($("t-confidence").value.trim() !== "")
    body.confidence = $("t-confidence").value.trim();
  if (Object.keys(uncertain).length > 0)
    body.uncertain = uncertain;
  const samples = $("t-samples").value.trim();
  if (samples !== "")
    body.samples = /^[0-9]+$/.test(samples) ? Number(samples) : samples;
  const answer = await post("/api/solve", body);
  if (!answer.ok) {
    $("target-error").textContent = (answer.body.input ? `${answer.body.input}: ` : "") + answer.body.error;
    return;
  }
  if (body.confidence !== undefined) {
    showGuarantee(answer.body, input);
    return;
  }
  const r = answer.body;
  const quantity = state.quantities.find((x) => x.key === body.target.quantity);
  // A target not reachable within the bracket has no value: the closest point is said in the
  // library's words below, and nothing is offered to use.
  const unreachable = r.conditions.includes("target_unreachable");
  const solvedInput = state.byKey.get(r.solved.input);
  out.append(unreachable
    ? element("p", {}, element("strong", { id: "target-value", text: "Not reachable within the bracket" }),
        document.createTextNode(` of ${r.solved.input}.`))
    : element("p", {},
        element("strong", { id: "target-value", text: `${r.solved.input} = ${r.solved.value}` }),
        document.createTextNode(` ${solvedInput ? unitOf(solvedInput) : ""}, where ${quantity.key} is ` +
          `${valueText(r, quantity.key)} ${unitOf(quantity)}.`)));
  if (r.state !== "ok")
    out.append(element("ul", {}, ...conditionTexts(r).map((t) => element("li", { text: t }))));
  state.solved = unreachable ? null : r.solved;
  $("target-use").hidden = unreachable;
}

/// The row of a guarantee: the value found with the probability reached and its interval, the
/// nominal design target and the margin beside it, or that no value reaches the confidence.
function showGuarantee(table, input) {
  const row = table.rows[0];
  const at = (name) => row[table.columns.indexOf(name)];
  const text = (v) => (v === null || v === undefined ? "none" : String(v));
  const unit = state.byKey.get(input)?.unit || "";
  const reached = !String(at("state")).split(";").includes("confidence_unreachable");
  state.solved = {input, value : at(input)};
  const out = $("target-result");
  out.append(element(
      "p", {}, element("strong", {id : "target-value", text : `${input} = ${text(at(input))}`}),
      document.createTextNode(
          ` ${unit}: ${at("target")} with probability ${text(at("probability"))} ` +
          `(95 % interval ${text(at("probability_low95"))} to ${text(at("probability_high95"))}) for a ` +
          `confidence of ${text(at("confidence"))}${
              reached ? "" : ", not reached: the highest probability sampled"}; ` +
          `searched from the ${at("search_from")} end.`)));
  out.append(element("p", {
    id : "target-nominal",
    text :
        `At the nominal inputs ${input} = ${text(at("nominal_" + input))} ${unit}; the uncertainty costs ` +
            `${text(at("margin_" + input))} ${unit}.`
  }));
  if (at("state") !== "ok")
    out.append(
        element("ul", {},
                ...String(at("state")).split(";").map((c) => element("li", {
                                                        text : capital(conditionWords(c.split(":")[0])) + "."
                                                      }))));
  $("target-use").hidden = !reached;
}

// ---- The tornado -------------------------------------------------------------------------------

function buildTornado() {
  const q = $("s-quantity");
  for (const x of state.quantities) q.append(option(x.key, `${x.key}: ${x.meaning}`));
  q.value = "so2_removal";
  const named = () => { $("s-inputs").hidden = $("s-range").value !== "named"; };
  $("s-range").addEventListener("change", named);
  named();
  $("tornado").addEventListener("submit", (e) => { e.preventDefault(); tornado(); });
}

// The inputs named, as kalvo-sweep --sensitivity takes them: KEY (10 % either side) or
// KEY=LOW:HIGH, apart by ";". The server checks each.
function sensitivityOf(text) {
  return text.split(";").map((x) => x.trim()).filter((x) => x !== "").map((item) => {
    const eq = item.indexOf("=");
    if (eq < 0) return item;
    const [low, ...high] = item.slice(eq + 1).split(":");
    return { input: item.slice(0, eq).trim(), low: low.trim(), high: high.join(":").trim() };
  });
}

function hideTornado() {
  $("tornado-figure").hidden = true;
  $("tornado-table").hidden = true;
  replaceChart("tornado-chart", null);
  $("tornado-note").textContent = "";
}

async function tornado() {
  $("tornado-error").textContent = "";
  let body;
  try { body = pointBody(); } catch (refusal) { $("tornado-error").textContent = refusal.error; hideTornado(); return; }
  const range = $("s-range").value;
  body.sensitivity = range === "named" ? sensitivityOf($("s-inputs").value) : range;
  body.y = $("s-quantity").value;
  const answer = await post("/api/tornado", body);
  if (!answer.ok) {
    $("tornado-error").textContent = (answer.body.input ? `${answer.body.input}: ` : "") + answer.body.error;
    hideTornado();
    return;
  }
  drawTornado(answer.body);
}

// Each number as the server sends it, the digits kalvo-sweep's CSV writes; "none" where the point
// has no value.
function tornadoNumber(v) {
  return v === null || v === undefined ? "none" : String(v);
}

function drawTornado(t) {
  $("tornado-caption").textContent =
    `${capital(label(t.quantity))}: ${tornadoNumber(t.y_base)} at the point above (${t.base_state})`;
  const rows = t.rows.map((r) => element("tr", { id: `tornado-${r.input}` },
    element("th", { scope: "row", text: r.input, title: r.meaning }),
    element("td", { text: r.unit_text }),
    ...[r.low, r.base, r.high, r.y_low, r.y_high, r.change].map((v) => element("td", { text: tornadoNumber(v) }))));
  $("tornado-table").tBodies[0].replaceChildren(...rows);
  $("tornado-table").hidden = false;
  $("tornado-figure").hidden = false;
  // Bars from the base value to the result at each input's low and high value; the value at the end
  // of each bar.
  const drawn = t.rows.filter((r) => r.y_low !== null && r.y_high !== null);
  const barValues = {
    id: "barValues",
    afterDatasetsDraw(chart) {
      const ctx = chart.ctx;
      ctx.save();
      ctx.font = "12px sans-serif";
      ctx.fillStyle = "#111";
      ctx.textBaseline = "middle";
      chart.data.datasets.forEach((d, k) => chart.getDatasetMeta(k).data.forEach((bar, n) => {
        const [from, to] = d.data[n];
        const x = chart.scales.x.getPixelForValue(to);
        ctx.textAlign = to < from ? "right" : "left";
        ctx.fillText(String(to), x + (to < from ? -4 : 4), bar.y);
      }));
      ctx.restore();
    },
  };
  const chart = replaceChart("tornado-chart", {
    type: "bar",
    data: {
      labels: drawn.map((r) => r.input),
      datasets: [
        { label: "at the low value", data: drawn.map((r) => [t.y_base, r.y_low]), backgroundColor: COLOURS[0] },
        { label: "at the high value", data: drawn.map((r) => [t.y_base, r.y_high]), backgroundColor: COLOURS[1] },
      ],
    },
    options: { indexAxis: "y", animation: false, maintainAspectRatio: false,
      layout: { padding: { left: 60, right: 60 } },
      plugins: { legend: { position: "top" } },
      // grace: room beside the bars for the values at their ends
      scales: { x: { beginAtZero: false, grace: "25%", title: { display: true, text: label(t.quantity) },
                     grid: { color: "#e5e7eb" } },
                y: { stacked: true, grid: { display: false } } } },
    plugins: [barValues],
  });
  const parts = [`${t.rows.length} inputs`];
  if (drawn.length < t.rows.length) parts.push(`${t.rows.length - drawn.length} without a value at a bound, not drawn`);
  if (!chart) parts.push("no chart: Chart.js is not installed (Debian: libjs-chart.js)");
  $("tornado-note").textContent = parts.join("; ") + ".";
}

// ---- Plant data: the calibration of one input ---------------------------------------------------

function buildFit() {
  const q = $("fit-quantity"), i = $("fit-input");
  for (const x of state.quantities) q.append(option(x.key, `${x.key}: ${x.meaning}`));
  for (const x of state.inputs) if (!x.integer) i.append(option(x.key, `${x.key}: ${x.meaning}`));
  q.value = "so2_removal";
  i.value = state.byKey.has("bsorb") ? "bsorb" : i.value;
  $("fit").addEventListener("submit", (e) => { e.preventDefault(); fit(); });
  $("fit-use").addEventListener("click", () => {
    if (!state.fitted) return;
    $(`in-${state.fitted.input}`).value = String(state.fitted.value);
    state.editing = false;
    compute();
  });
}

// The inputs a pasted log's header names as columns (by key, or "key [unit]"), which the point's
// fields must not give too. The server reads the header by its own rules and refuses an input
// given both ways; this only keeps the fields above out of the way of the columns.
function headerInputs(text) {
  const header = text.split(/\r?\n/, 1)[0] || "";
  const count = (c) => header.split(c).length;
  const separator = [",", ";", "\t"].reduce((a, b) => (count(b) > count(a) ? b : a));
  const keys = new Set();
  for (const name of header.split(separator)) {
    const key = name.trim().replace(/^"|"$/g, "").replace(/\s*\[[^\]]*\]$/, "").trim().replace(/-/g, "_")
      .toLowerCase();
    if (state.byKey.has(key)) keys.add(key);
  }
  return keys;
}

async function fit() {
  $("fit-error").textContent = "";
  $("fit-summary").replaceChildren();
  $("fit-note").textContent = "";
  $("fit-use").hidden = true;
  $("fit-figure").hidden = true;
  $("fit-residuals-figure").hidden = true;
  replaceChart("fit-chart", null);
  replaceChart("fit-residuals-chart", null);
  let body;
  try { body = pointBody(); } catch (refusal) { $("fit-error").textContent = refusal.error; return; }
  const text = $("fit-table").value;
  const input = $("fit-input").value;
  const columns = headerInputs(text);
  body.cases = { name: "pasted", text };
  body.measured = { quantity: $("fit-quantity").value, column: $("fit-column").value.trim() };
  body.fit = { input, low: $("fit-low").value.trim(), high: $("fit-high").value.trim() };
  // The plant log's parts, as kalvo-sweep's --map, --time, --where and --steady take them; several
  // entries of one field separated by ';'.
  const entries = (id) => $(id).value.split(";").map((t) => t.trim()).filter((t) => t !== "");
  const map = {};
  for (const entry of entries("fit-map")) {
    const at = entry.indexOf("=");
    if (at < 0) { $("fit-error").textContent = `map: '${entry}' is no INPUT=COLUMN`; return; }
    map[entry.slice(0, at).trim()] = entry.slice(at + 1).trim();
  }
  if (Object.keys(map).length) body.map = map;
  body.inputs = inputsWithout([input, ...columns, ...Object.keys(map).map((k) => k.toLowerCase())]);
  if ($("fit-time").value.trim()) body.time = $("fit-time").value.trim();
  if (entries("fit-where").length) body.where = entries("fit-where");
  if (entries("fit-steady").length) body.steady = entries("fit-steady");
  const answer = await post("/api/fit", body);
  if (!answer.ok) {
    $("fit-error").textContent = (answer.body.input ? `${answer.body.input}: ` : "") + answer.body.error;
    return;
  }
  const r = answer.body;
  $("fit-summary").append(...r.summary.map((line) => element("li", { text: line })));
  const v = r.fit.values[0];
  state.fitted = { input: v.input, value: v.value };
  $("fit-use").hidden = false;
  drawParity(r);
  drawResiduals(r);
  const notes = r.notes.length ? ` ${r.refused} rows refused: ${r.notes.join("; ")}` : "";
  $("fit-note").textContent = `${r.fit.used} of ${r.fit.rows} rows drawn.${notes}`;
}

// Measured against predicted, each row used a point, and the 1:1 line.
function drawParity(r) {
  const q = state.quantities.find((x) => x.key === r.parity.quantity);
  const points = [];
  r.parity.measured.forEach((m, k) => {
    const p = r.parity.predicted[k];
    if (m !== null && p !== null) points.push({ x: p, y: m });
  });
  const all = points.flatMap((p) => [p.x, p.y]);
  const low = Math.min(...all), high = Math.max(...all);
  $("fit-figure").hidden = points.length === 0;
  const unit = q && unitOf(q) ? ` [${unitOf(q)}]` : "";
  replaceChart("fit-chart", {
    type: "scatter",
    data: { datasets: [
      { label: "rows", data: points, backgroundColor: COLOURS[0], borderColor: COLOURS[0] },
      { label: "1:1", data: [{ x: low, y: low }, { x: high, y: high }], showLine: true, pointRadius: 0,
        borderColor: COLOURS[7], borderDash: [4, 4] },
    ] },
    options: { animation: false, maintainAspectRatio: false,
      scales: { x: { title: { display: true, text: `predicted ${q ? meaningOf(q) : r.parity.quantity}${unit}` } },
                y: { title: { display: true, text: `measured${unit}` } } } },
  });
}

// The residuals against the time (hours since the first row's) or the row: the rows used filled,
// those the fit left out hollow, and the mean residual with its interval, as kalvo-sweep draws them.
function drawResiduals(r) {
  const q = state.quantities.find((x) => x.key === r.parity.quantity);
  const times = r.residuals.time;
  const first = times ? times.find((t) => t !== null) : undefined;
  const byTime = first !== undefined;
  const used = [], left = [];
  r.residuals.residual.forEach((y, k) => {
    if (y === null) return;
    const x = byTime ? (times[k] === null ? null : (times[k] - first) / 3600) : k + 1;
    if (x === null) return;
    (r.residuals.left_out[k] ? left : used).push({ x, y });
  });
  $("fit-residuals-figure").hidden = used.length === 0;
  if (used.length === 0) return;
  // Rows left out drawn only within the span of the rows used widened by half of it, as
  // kalvo-sweep draws them: a span gas far off would take the scale from the rows used.
  const ys = used.map((p) => p.y), lowest = Math.min(...ys), highest = Math.max(...ys);
  const margin = Math.max(0.5 * (highest - lowest), 1e-3 * Math.max(Math.abs(lowest), Math.abs(highest)));
  const shown = left.filter((p) => p.y >= lowest - margin && p.y <= highest + margin);
  left.splice(0, left.length, ...shown);
  const xs = used.concat(left).map((p) => p.x);
  const low = Math.min(...xs), high = Math.max(...xs);
  const level = (y) => [{ x: low, y }, { x: high, y }];
  const unit = q && q.unit ? ` [${q.unit}]` : "";
  const f = r.fit;
  replaceChart("fit-residuals-chart", {
    type: "scatter",
    data: { datasets: [
      { label: "rows used", data: used, backgroundColor: COLOURS[0], borderColor: COLOURS[0] },
      { label: "rows left out", data: left, backgroundColor: "transparent", borderColor: COLOURS[0] },
      { label: "no residual", data: level(0), showLine: true, pointRadius: 0, borderColor: COLOURS[7] },
      { label: "mean residual", data: level(f.mean_residual), showLine: true, pointRadius: 0,
        borderColor: COLOURS[1] },
      { label: "its 95 % interval", data: [...level(f.mean_low95), { x: null, y: null }, ...level(f.mean_high95)],
        showLine: true, spanGaps: false, pointRadius: 0, borderColor: COLOURS[2], borderDash: [4, 4] },
    ] },
    options: { animation: false, maintainAspectRatio: false,
      scales: { x: { title: { display: true, text: byTime ? "hours since the first row" : "row" } },
                y: { title: { display: true, text: `residual, measured - predicted${unit}` } } } },
  });
}

// ---- Start -------------------------------------------------------------------------------------

async function start() {
  const [inputs, quantities] = await Promise.all([getJson("/api/inputs"), getJson("/api/quantities")]);
  state.inputs = inputs.inputs;
  for (const i of state.inputs) state.byKey.set(i.key, i);
  state.quantities = quantities.quantities;
  state.steps = quantities.steps;
  state.stepTitles = quantities.step_titles;
  state.stepHeadings = quantities.step_headings ?? {};
  for (const c of quantities.conditions) state.conditions.set(c.name, c.meaning);
  $("version").textContent = inputs.version;
  buildForm();
  buildStudy();
  buildTarget();
  buildTornado();
  buildFit();
  fillFields(new URLSearchParams(location.search));
  window.addEventListener("popstate", () => {
    fillFields(new URLSearchParams(location.search));
    state.editing = false;
    compute(true);
  });
  $("print").addEventListener("click", () => window.print());
  $("clear").addEventListener("click", () => {
    fillFields(new URLSearchParams());
    state.editing = false;
    compute();
  });
  document.body.dataset.ready = "true";
  if (location.search) compute(true);
  else showWaiting();
}

start().catch((e) => {
  $("state").textContent = `The page cannot start: ${e.message}`;
});
