// The live page: the current reading once a second, the chart's new points with it; with
// several sensors a card and a line of the chart for each, in the run's order. A request that
// fails, or takes longer than a few seconds, means lm75 is gone: the page then says so and
// stops showing the last value as current.
'use strict';

const POLL_MS = 1000;
const TIMEOUT_MS = 3000;
// A gap this long between two readings breaks the curve (the run's cycle is about 90 ms).
const GAP_MS = 2000;

const $ = (id) => document.getElementById(id);
// A line's colour per sensor in the run's order; the first is the page's own curve colour.
const COLOURS = ['#4fc3f7', '#ffd54f', '#ce93d8', '#81c784', '#ff8a65', '#f48fb1', '#4db6ac',
                 '#e0e0e0'];
const DASHES = '\u2013\u2013.\u2013';
let windowS = Number($('span').value);
let sensors = [];  // /api/sensors' list: the run's sensors in its order
// By address: {t: Unix ms, c: degrees Celsius or null when the sensor did not answer}
let series = new Map();
let fetchedAt = new Map();  // by address: performance.now() at the start of its last answer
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

function several() {
  return sensors.length > 1;
}

function show(state, temperature, status, age) {
  $('now').className = state + (several() ? ' several' : '');
  $('temperature').innerHTML = temperature + '<span class="unit">&deg;C</span>';
  $('status').textContent = status;
  $('age').textContent = age;
  document.title = (state === 'ok' && !several() ? temperature + ' \u00B0C' : status) + ' \u2013 LM75';
}

function merge(address, readings) {
  const points = series.get(address) || [];
  const newest = points.length ? points[points.length - 1].t : -Infinity;
  for (const r of readings) {
    const t = Date.parse(r.time);
    if (t > newest) points.push({t: t, c: r.acknowledged ? r.celsius : null});
  }
  series.set(address, points);
  trim();
}

function trim() {
  for (const [address, points] of series) {
    if (!points.length) continue;
    const oldest = points[points.length - 1].t - windowS * 1000;
    let drop = 0;
    while (drop < points.length && points[drop].t < oldest) drop++;
    if (drop) series.set(address, points.slice(drop));
  }
}

// A sensor's card: its address and resolution, its temperature, whether it answers, its limit
// and alarm once read back, its read errors. Made of text nodes only: nothing from an answer is
// read as markup.
function card(s, i, ended) {
  let c = document.getElementById('sensor-' + s.address);
  if (!c) {
    c = document.createElement('div');
    c.id = 'sensor-' + s.address;
    c.innerHTML = '<div class="head"><span class="address"></span><span class="bits"></span></div>' +
                  '<div class="celsius"><span class="value"></span><span class="unit">&deg;C</span></div>' +
                  '<div class="state"></div><div class="limit"></div><div class="errors"></div>';
  }
  const part = (name) => c.querySelector('.' + name);
  c.className = 'card' + (ended ? ' ended' : s.answering ? '' : ' down') +
                (!ended && s.alarm ? ' alarm' : '');
  c.style.setProperty('--swatch', COLOURS[i % COLOURS.length]);
  part('address').textContent = s.address;
  part('bits').textContent = s.resolution_bits + ' bits';
  part('value').textContent = !ended && s.answering ? fmt(s.celsius) : DASHES;
  part('state').textContent = ended ? 'lm75 has ended'
                            : s.answering ? 'answers'
                            : s.time ? 'does not answer since ' + clock(Date.parse(s.time))
                            : 'does not answer';
  let limit = '';
  if (s.high_celsius !== null) {
    limit = (!ended && s.alarm ? 'above limit ' : 'limit ') + fmt(s.high_celsius) + ' \u00B0C';
    part('limit').title = 'TOS ' + fmt(s.high_celsius) + ' \u00B0C, THYST ' +
                          fmt(s.hysteresis_celsius) + ' \u00B0C';
  }
  part('limit').textContent = limit;
  part('errors').textContent = s.read_errors === 1 ? '1 read error' : s.read_errors + ' read errors';
  return c;
}

function showSensors(ended) {
  const box = $('sensors');
  box.hidden = !several();
  if (!several()) return;
  const cards = sensors.map((s, i) => card(s, i, ended));
  if (cards.some((c, i) => box.children[i] !== c) || box.children.length !== cards.length)
    box.replaceChildren(...cards);
}

async function poll() {
  const started = performance.now();
  const missed = (address) => fetchedAt.has(address)
      ? Math.min(windowS, Math.ceil((started - fetchedAt.get(address)) / 1000) + 2) : windowS;
  try {
    const list = await getJson('/api/sensors');
    sensors = list.body.sensors || [];
    const asked = sensors.map((s) => s.address);
    const [now, ...recent] = await Promise.all([
      several() ? null : getJson('/api/reading'),
      ...asked.map((a) => getJson('/api/readings?address=' + a + '&seconds=' + missed(a))),
    ]);
    lastAnswer = new Date();
    asked.forEach((a, i) => {
      fetchedAt.set(a, started);
      merge(a, recent[i].body.readings || []);
    });
    for (const address of [...series.keys()]) if (!asked.includes(address)) series.delete(address);
    const port = sensors.length ? sensors[0].port : null;
    if (several()) {
      const answering = sensors.filter((s) => s.answering).length;
      const alarms = sensors.filter((s) => s.alarm).length;
      $('where').textContent = 'port ' + port + ', ' + sensors.length + ' sensors';
      const status = (answering === sensors.length ? 'All ' + answering + ' sensors answer'
                      : answering + ' of ' + sensors.length + ' sensors answer') +
                     (alarms ? ', ' + alarms + ' above ' + (alarms === 1 ? 'its limit' : 'their limits') : '');
      show(answering ? 'ok' : 'stale', DASHES, status, '');
    } else {
      const b = now.body;
      if (b.sensor) $('where').textContent = 'port ' + b.sensor.port + ', address ' + b.sensor.address;
      if (now.status === 200) {
        show('ok', fmt(b.celsius), 'The sensor answers', 'Reading ' + ago(b.age_seconds) + ' old, at ' +
             clock(Date.parse(b.time)));
      } else {
        show('stale', DASHES, 'The sensor does not answer',
             b.last_time ? 'Last reading ' + ago(b.age_seconds) + ' ago, at ' + clock(Date.parse(b.last_time))
                         : 'No reading yet');
      }
    }
    showSensors(false);
  } catch (e) {
    show('ended', DASHES, 'lm75 has ended, or cannot be reached',
         lastAnswer ? 'No answer since ' + clock(lastAnswer.getTime()) + '; the chart shows the readings before'
                    : 'No answer from lm75');
    showSensors(true);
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
  // The lines in the run's order, each in its sensor's colour.
  const lines = sensors.map((s, i) => ({address: s.address, colour: COLOURS[i % COLOURS.length],
                                        points: series.get(s.address) || []}));
  const all = lines.flatMap((l) => l.points);
  let lo = Infinity, hi = -Infinity, loAt = '', hiAt = '', answered = 0, drawn = 0;
  for (const l of lines) {
    let some = false;
    for (const p of l.points) {
      if (p.c === null) continue;
      answered++;
      some = true;
      if (p.c < lo) { lo = p.c; loAt = l.address; }
      if (p.c > hi) { hi = p.c; hiAt = l.address; }
    }
    if (some) drawn++;
  }
  canvas.dataset.points = String(answered);
  canvas.dataset.lines = String(drawn);
  if (answered) {
    const where = (address) => several() ? ' (' + address + ')' : '';
    $('range').textContent = 'min ' + fmt(lo) + ' \u00B0C' + where(loAt) + ' \u00B7 max ' + fmt(hi) +
                             ' \u00B0C' + where(hiAt);
  } else {
    $('range').textContent = all.length ? (several() ? 'no sensor answered in this window'
                                                     : 'the sensor did not answer in this window')
                                        : 'no readings in this window';
  }
  const left = 44, right = 8, top = 8, bottom = 22;
  const pw = w - left - right, ph = h - top - bottom;
  // The chart spans the window, or from the first reading when the window is not full yet.
  let first = Infinity, newest = -Infinity;
  for (const l of lines) {
    if (!l.points.length) continue;
    first = Math.min(first, l.points[0].t);
    newest = Math.max(newest, l.points[l.points.length - 1].t);
  }
  const t1 = all.length ? newest : Date.now();
  const t0 = Math.max(t1 - windowS * 1000, Math.min(all.length ? first : t1, t1 - 60000));
  if (!answered) { lo = 20; hi = 25; }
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
  // Stretches where the sensor did not answer, shaded. With several, a sensor's gaps are the
  // breaks in its line, and its card says whether it answers.
  g.fillStyle = 'rgba(255, 107, 107, 0.14)';
  for (const l of several() ? [] : lines) {
    const points = l.points;
    for (let i = 0; i < points.length; i++) {
      if (points[i].c !== null) continue;
      let j = i;
      while (j + 1 < points.length && points[j + 1].c === null) j++;
      const from = x(points[i].t), to = Math.max(x(points[j].t), from + 2);
      g.fillRect(from, top, to - from, ph);
      i = j;
    }
  }
  g.lineWidth = 2;
  g.lineJoin = 'round';
  for (const l of lines) {
    g.strokeStyle = l.colour;
    g.beginPath();
    let previous = null;
    for (const p of l.points) {
      if (p.c === null) { previous = null; continue; }
      if (previous && p.t - previous.t <= GAP_MS) g.lineTo(x(p.t), y(p.c));
      else g.moveTo(x(p.t), y(p.c));
      previous = p;
    }
    g.stroke();
  }
}

$('span').addEventListener('change', () => {
  const wider = Number($('span').value) > windowS;
  windowS = Number($('span').value);
  if (wider) { series = new Map(); fetchedAt = new Map(); }
  trim();
  draw();
});
window.addEventListener('resize', draw);
poll();
