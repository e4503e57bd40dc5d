// The live page: the current reading once a second, the chart's new points with it. A request
// that fails, or takes longer than a few seconds, means lm75 is gone: the page then says so and
// stops showing the last value as current.
'use strict';

const POLL_MS = 1000;
const TIMEOUT_MS = 3000;
// A gap this long between two readings breaks the curve (the run's cycle is about 90 ms).
const GAP_MS = 2000;

const $ = (id) => document.getElementById(id);
let windowS = Number($('span').value);
let points = [];  // {t: Unix ms, c: degrees Celsius or null when the sensor did not answer}
let fetchedAt = 0;  // performance.now() at the start of the last request that was answered
let lastAnswer = null;  // Date of the last answer from lm75

// A temperature as lm75 writes it everywhere: every decimal it has and at least one (23.0,
// 23.125, -10.0625; a sixteenth of a degree has four).
function fmt(c) {
  const digits = Math.abs(c).toFixed(4).replace(/0+$/, '');
  return (c < 0 ? '\u2212' : '') + (digits.endsWith('.') ? digits + '0' : digits);
}

function clock(ms, seconds = true) {
  const shown = {hour: '2-digit', minute: '2-digit', hourCycle: 'h23'};
  if (seconds) shown.second = '2-digit';
  return new Date(ms).toLocaleTimeString([], shown);
}

function ago(seconds) {
  if (seconds < 10) return seconds.toFixed(1) + ' s';
  if (seconds < 120) return Math.round(seconds) + ' s';
  return Math.round(seconds / 60) + ' min';
}

async function getJson(url) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), TIMEOUT_MS);
  try {
    const response = await fetch(url, {cache: 'no-store', signal: abort.signal});
    return {status: response.status, body: await response.json()};
  } finally {
    clearTimeout(timer);
  }
}

function show(state, temperature, status, age) {
  $('now').className = state;
  $('temperature').innerHTML = temperature + '<span class="unit">&deg;C</span>';
  $('status').textContent = status;
  $('age').textContent = age;
  document.title = (state === 'ok' ? temperature + ' \u00B0C' : status) + ' \u2013 LM75';
}

function merge(readings) {
  const newest = points.length ? points[points.length - 1].t : -Infinity;
  for (const r of readings) {
    const t = Date.parse(r.time);
    if (t > newest) points.push({t: t, c: r.acknowledged ? r.celsius : null});
  }
  trim();
}

function trim() {
  if (!points.length) return;
  const oldest = points[points.length - 1].t - windowS * 1000;
  let drop = 0;
  while (drop < points.length && points[drop].t < oldest) drop++;
  if (drop) points = points.slice(drop);
}

async function poll() {
  const started = performance.now();
  const missed = fetchedAt ? Math.ceil((started - fetchedAt) / 1000) + 2 : windowS;
  try {
    const [now, recent] = await Promise.all([
      getJson('/api/reading'),
      getJson('/api/readings?seconds=' + Math.min(windowS, missed)),
    ]);
    fetchedAt = started;
    lastAnswer = new Date();
    merge(recent.body.readings || []);
    const b = now.body;
    if (b.sensor) $('where').textContent = 'port ' + b.sensor.port + ', address ' + b.sensor.address;
    if (now.status === 200) {
      show('ok', fmt(b.celsius), 'The sensor answers', 'Reading ' + ago(b.age_seconds) + ' old, at ' +
           clock(Date.parse(b.time)));
    } else {
      show('stale', '\u2013\u2013.\u2013', 'The sensor does not answer',
           b.last_time ? 'Last reading ' + ago(b.age_seconds) + ' ago, at ' + clock(Date.parse(b.last_time))
                       : 'No reading yet');
    }
  } catch (e) {
    show('ended', '\u2013\u2013.\u2013', 'lm75 has ended, or cannot be reached',
         lastAnswer ? 'No answer since ' + clock(lastAnswer.getTime()) + '; the chart shows the readings before'
                    : 'No answer from lm75');
  }
  draw();
  setTimeout(poll, Math.max(0, POLL_MS - (performance.now() - started)));
}

function niceStep(span, lines) {
  const raw = span / lines;
  for (const step of [0.5, 1, 2, 5, 10, 20, 50]) if (step >= raw) return step;
  return 100;
}

function draw() {
  const canvas = $('chart');
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const style = getComputedStyle(document.documentElement);
  const dim = style.getPropertyValue('--dim'), line = style.getPropertyValue('--line');
  const answered = points.filter((p) => p.c !== null);
  canvas.dataset.points = String(answered.length);
  if (answered.length) {
    let lo = Infinity, hi = -Infinity;
    for (const p of answered) { lo = Math.min(lo, p.c); hi = Math.max(hi, p.c); }
    $('range').textContent = 'min ' + fmt(lo) + ' \u00B0C \u00B7 max ' + fmt(hi) + ' \u00B0C';
  } else {
    $('range').textContent = points.length ? 'the sensor did not answer in this window' : 'no readings in this window';
  }
  const left = 44, right = 8, top = 8, bottom = 22;
  const pw = w - left - right, ph = h - top - bottom;
  // The chart spans the window, or from the first reading when the window is not full yet.
  const t1 = points.length ? points[points.length - 1].t : Date.now();
  const t0 = Math.max(t1 - windowS * 1000, Math.min(points.length ? points[0].t : t1, t1 - 60000));
  let lo = 20, hi = 25;
  if (answered.length) {
    lo = Math.min(...answered.map((p) => p.c));
    hi = Math.max(...answered.map((p) => p.c));
  }
  const step = niceStep(Math.max(hi - lo, 1), 4);
  lo = Math.floor(lo / step) * step - step;
  hi = Math.ceil(hi / step) * step + step;
  const x = (t) => left + (t - t0) / (t1 - t0) * pw;
  const y = (c) => top + (hi - c) / (hi - lo) * ph;
  g.font = '12px system-ui, sans-serif';
  g.lineWidth = 1;
  g.fillStyle = dim;
  g.strokeStyle = line;
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  for (let c = lo; c <= hi + 1e-9; c += step) {
    g.beginPath();
    g.moveTo(left, Math.round(y(c)) + 0.5);
    g.lineTo(w - right, Math.round(y(c)) + 0.5);
    g.stroke();
    g.fillText(fmt(c), left - 6, y(c));
  }
  g.textAlign = 'center';
  g.textBaseline = 'top';
  const steps = [10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600].map((s) => s * 1000);
  const tickMs = steps.find((s) => s / (t1 - t0) * pw >= 80) || 3600000;
  for (let t = Math.ceil(t0 / tickMs) * tickMs; t <= t1; t += tickMs) {
    g.fillText(clock(t, tickMs < 60000), x(t), h - bottom + 6);
  }
  // Stretches where the sensor did not answer, shaded.
  g.fillStyle = 'rgba(255, 107, 107, 0.14)';
  for (let i = 0; i < points.length; i++) {
    if (points[i].c !== null) continue;
    let j = i;
    while (j + 1 < points.length && points[j + 1].c === null) j++;
    const from = x(points[i].t), to = Math.max(x(points[j].t), from + 2);
    g.fillRect(from, top, to - from, ph);
    i = j;
  }
  g.strokeStyle = style.getPropertyValue('--curve');
  g.lineWidth = 2;
  g.lineJoin = 'round';
  g.beginPath();
  let previous = null;
  for (const p of points) {
    if (p.c === null) { previous = null; continue; }
    if (previous && p.t - previous.t <= GAP_MS) g.lineTo(x(p.t), y(p.c));
    else g.moveTo(x(p.t), y(p.c));
    previous = p;
  }
  g.stroke();
}

$('span').addEventListener('change', () => {
  const wider = Number($('span').value) > windowS;
  windowS = Number($('span').value);
  if (wider) { points = []; fetchedAt = 0; }
  trim();
  draw();
});
window.addEventListener('resize', draw);
poll();
