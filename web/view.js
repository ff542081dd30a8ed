// The page of boardsim --view: one WebSocket to the simulator, JSON control
// messages out, JSON state and binary frames in (tools/boardsim/src/view/
// protocol.h describes both). Everything shown comes from the simulator;
// the page keeps only what it was sent.

const FRAME_DISPLAY = 1;
const FRAME_SERIAL = 2;
const FRAME_TRACE = 3;
const MAX_SERIAL_BYTES = 256; // per message, as the simulator accepts
const MAX_TRACE_CHANGES = 500000; // kept per pin: the oldest go first

const $ = (id) => document.getElementById(id);

// What the tests and a curious person can look at from the console.
const view = {
  hello: null,
  state: null,
  states: [], // the last 300 states, the newest last
  serial: {}, // port name -> every byte received, as a string of char codes
  lines: {}, // port name -> [[ms of its first byte, text without CR LF], ...], complete lines
  trace: new Map(), // pin name -> [[ns, level], ...], the first at 0 the level at reset
  lastScenario: null,
  errors: [],
  frames: 0,
  send,
};
window.boardView = view;

let socket = null;
const terminals = new Map(); // port name -> { term, stamps, number }
const display = $('display').getContext('2d');
const picture = display.createImageData(240, 320);

// ---- the connection ----------------------------------------------------

function connect() {
  const watch = new URLSearchParams(location.search).has('watch');
  socket = new WebSocket(`ws://${location.host}/ws${watch ? '?watch' : ''}`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => setBadge('connection', 'connected', 'ok');
  socket.onclose = () => {
    setBadge('connection', 'disconnected: reconnecting', 'bad');
    setTimeout(connect, 1000);
  };
  socket.onmessage = (event) => {
    if (typeof event.data === 'string') {
      onJson(JSON.parse(event.data));
    } else {
      onFrame(new DataView(event.data));
    }
  };
}

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

function setBadge(id, text, kind) {
  const el = $(id);
  el.textContent = text;
  el.className = `badge ${kind || ''}`;
}

function onJson(m) {
  if (m.type === 'hello') {
    view.hello = m;
    $('image').textContent = m.image;
    const list = $('pin-list');
    list.replaceChildren(...m.pins.map((p) => new Option(p, p)));
    // A page that reconnects starts over with what the simulator sends.
    forgetOutput();
    view.state = null;
    for (const t of terminals.values()) t.term.reset();
    traceApply();
  } else if (m.type === 'state') {
    onState(m);
  } else if (m.type === 'scenario') {
    view.lastScenario = m.yaml;
    download('scenario.yaml', m.yaml, 'application/yaml');
  } else if (m.type === 'error') {
    view.errors.push(m.message);
    $('status').textContent = m.message;
  }
}

function onState(s) {
  if (view.state && s.generation !== view.state.generation) {
    // The board was powered on again: its output starts over.
    forgetOutput();
    for (const t of terminals.values()) t.term.write('\r\n\x1b[7m power-on \x1b[0m\r\n');
  }
  view.state = s;
  view.states.push(s);
  if (view.states.length > 300) view.states.shift();
  view.frames++;
  $('time').textContent = s.time_ms.toFixed(3);
  $('cycles').textContent = s.cycles;
  $('pc').textContent = `0x${(s.pc >>> 0).toString(16).padStart(8, '0')}`;
  $('status').textContent = s.stopped || (s.idle ? 'the core sleeps' : s.running ? 'running' : 'paused');
  setBadge('role', s.control ? 'in control' : 'watching', s.control ? 'ok' : '');
  for (const [name, share] of Object.entries(s.leds)) {
    document.querySelector(`#led-${name} .led-lit`).style.opacity = share.toFixed(3);
  }
  $('backlight').setAttribute('class', s.backlight ? 'backlight-on' : 'backlight-off');
  for (const [name, down] of Object.entries(s.keys)) $(`key-${name}`).classList.toggle('down', down);
  const forced = Object.entries(s.forced).map(([p, l]) => `${p}=${l}`);
  $('forced').textContent = forced.length ? forced.join(', ') : 'none';
  $('record').textContent = s.recording ? 'Stop recording' : 'Record';
  for (const port of s.ports) terminalFor(port);
  for (const el of document.querySelectorAll('#controls button, #controls select, #pins-area button')) {
    el.disabled = !s.control;
  }
}

function onFrame(d) {
  const kind = d.getUint8(0);
  if (kind === FRAME_DISPLAY) onDisplay(d);
  else if (kind === FRAME_SERIAL) onSerial(d);
  else if (kind === FRAME_TRACE) onTrace(d);
}

// ---- the display -------------------------------------------------------

function onDisplay(d) {
  const count = d.getUint16(2, true);
  let at = 4;
  const px = picture.data;
  for (let r = 0; r < count; r++) {
    const x = d.getUint16(at, true), y = d.getUint16(at + 2, true);
    const w = d.getUint16(at + 4, true), h = d.getUint16(at + 6, true);
    at += 8;
    for (let row = y; row < y + h; row++) {
      let o = (row * 240 + x) * 4;
      for (let col = 0; col < w; col++, o += 4, at += 3) {
        px[o] = d.getUint8(at);
        px[o + 1] = d.getUint8(at + 1);
        px[o + 2] = d.getUint8(at + 2);
        px[o + 3] = 255;
      }
    }
    display.putImageData(picture, 0, 0, x, y, w, h);
  }
}

// ---- terminals -----------------------------------------------------------

function terminalFor(port) {
  let t = terminals.get(port);
  if (t) return t;
  const box = document.createElement('div');
  box.className = 'terminal-box';
  box.id = `terminal-${port}`;
  const title = document.createElement('h3');
  const stampsLabel = document.createElement('label');
  const stamps = document.createElement('input');
  stamps.type = 'checkbox';
  stampsLabel.append(stamps, ' simulated time of each line');
  title.append(port, stampsLabel);
  const host = document.createElement('div');
  box.append(title, host);
  $('terminals').append(box);
  const term = new window.Terminal({ rows: 12, cols: 80, convertEol: false, scrollback: 5000 });
  term.open(host);
  const number = view.hello.ports.indexOf(port) + 1;
  // Typing sends bytes to the port's RX line; the simulator sends them at
  // the port's baud rate.
  term.onData((text) => {
    const bytes = Array.from(new TextEncoder().encode(text));
    for (let i = 0; i < bytes.length; i += MAX_SERIAL_BYTES) {
      send({ type: 'serial', port: number, bytes: bytes.slice(i, i + MAX_SERIAL_BYTES) });
    }
  });
  t = { term, stamps, number };
  terminals.set(port, t);
  return t;
}

function onSerial(d) {
  const port = view.hello.ports[d.getUint8(1) - 1];
  const count = d.getUint16(2, true);
  const starts = [];
  let at = 4;
  for (let i = 0; i < count; i++, at += 12) starts.push([d.getUint32(at, true), d.getFloat64(at + 4, true)]);
  const bytes = new Uint8Array(d.buffer, d.byteOffset + at);
  const text = String.fromCharCode(...bytes);
  view.serial[port] = (view.serial[port] || '') + text;
  keepLines(port, text, starts);
  const t = terminalFor(port);
  if (!t.stamps.checked) {
    t.term.write(bytes);
    return;
  }
  let from = 0;
  for (const [offset, ms] of starts) {
    t.term.write(bytes.subarray(from, offset));
    t.term.write(`[${ms.toFixed(3).padStart(10)}] `);
    from = offset;
  }
  t.term.write(bytes.subarray(from));
}

const openLine = {}; // port name -> [ms, text so far] of the line not yet ended

// The serial output kept so far, and the lines not yet ended.
function forgetOutput() {
  view.serial = {};
  view.lines = {};
  for (const k of Object.keys(openLine)) delete openLine[k];
}

function keepLines(port, text, starts) {
  const lines = (view.lines[port] = view.lines[port] || []);
  let next = 0;
  for (let i = 0; i < text.length; i++) {
    if (next < starts.length && starts[next][0] === i) openLine[port] = [starts[next++][1], ''];
    const line = openLine[port] || (openLine[port] = [NaN, '']);
    if (text[i] === '\n') {
      lines.push([line[0], line[1].replace(/\r$/, '')]);
      delete openLine[port];
    } else {
      line[1] += text[i];
    }
  }
}

// ---- the touch panel -----------------------------------------------------

// A press on the display is a touch of the board's touch panel at that
// pixel (the canvas is the panel upright, 240 x 320, however it is scaled);
// it holds until the pointer lets go. One finger: the pixel of the press.
{
  const canvas = $('display');
  let touching = false;
  const pixel = (e) => {
    const r = canvas.getBoundingClientRect();
    const clamp = (v, max) => Math.min(max, Math.max(0, Math.floor(v)));
    return [clamp(((e.clientX - r.left) * 240) / r.width, 239), clamp(((e.clientY - r.top) * 320) / r.height, 319)];
  };
  canvas.addEventListener('pointerdown', (e) => {
    canvas.setPointerCapture(e.pointerId);
    const [x, y] = pixel(e);
    touching = true;
    send({ type: 'touch', x, y, down: true });
  });
  const lift = (e) => {
    if (!touching) return;
    touching = false;
    const [x, y] = pixel(e);
    send({ type: 'touch', x, y, down: false });
  };
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
}

// ---- pins and keys -------------------------------------------------------

function pressable(id, press, release) {
  const el = $(id);
  el.addEventListener('pointerdown', (e) => {
    el.setPointerCapture(e.pointerId);
    view.lastPressAt = performance.timeOrigin + performance.now();
    press();
  });
  el.addEventListener('pointerup', release);
  el.addEventListener('pointercancel', release);
  el.addEventListener('keydown', (e) => {
    if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) press();
  });
  el.addEventListener('keyup', (e) => {
    if (e.key === ' ' || e.key === 'Enter') release();
  });
}

const keyOfShortcut = { 0: 'K0', 1: 'K1', w: 'WK_UP', W: 'WK_UP' };
for (const name of ['K0', 'K1', 'WK_UP']) {
  pressable(`key-${name}`, () => send({ type: 'key', key: name, down: true }), () => send({ type: 'key', key: name, down: false }));
}
pressable('key-reset', () => send({ type: 'reset' }), () => {});

// Keyboard shortcuts, held as the keys are, outside the terminals and fields.
function shortcutTarget(e) {
  return !e.target.closest || !e.target.closest('.terminal-box, input, select, textarea');
}
document.addEventListener('keydown', (e) => {
  if (!shortcutTarget(e) || e.repeat || e.ctrlKey || e.altKey || e.metaKey) return;
  if (keyOfShortcut[e.key]) send({ type: 'key', key: keyOfShortcut[e.key], down: true });
  else if (e.key === 'r' || e.key === 'R') send({ type: 'reset' });
});
document.addEventListener('keyup', (e) => {
  if (shortcutTarget(e) && keyOfShortcut[e.key]) send({ type: 'key', key: keyOfShortcut[e.key], down: false });
});

for (const level of ['high', 'low']) {
  $(`pin-${level}`).onclick = () => send({ type: 'pin', pin: $('pin-list').value, level });
}
$('pin-release').onclick = () => send({ type: 'pin', pin: $('pin-list').value, level: 'none' });

// ---- run control -----------------------------------------------------------

$('run').onclick = () => send({ type: 'run' });
$('pause').onclick = () => send({ type: 'pause' });
$('step').onclick = () => send({ type: 'step' });
$('speed').onchange = () => send({ type: 'speed', factor: Number($('speed').value) });
$('run-to').onclick = () => {
  const ms = Number($('pause-at').value);
  if ($('pause-at').value !== '' && ms >= 0) send({ type: 'run', until_ms: ms });
};
$('record').onclick = () => send({ type: 'record', on: !(view.state && view.state.recording) });

function download(name, text, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], { type }));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// ---- the logic trace ---------------------------------------------------------

const traceCanvas = $('trace');
const traceView = { from: 0, to: 0, fit: true, cursor: null };

function traceApply() {
  const pins = $('trace-pins').value.split(',').map((p) => p.trim().toUpperCase()).filter((p) => p);
  view.trace = new Map(pins.map((p) => [p, []]));
  send({ type: 'trace', pins });
}
$('trace-apply').onclick = traceApply;

function onTrace(d) {
  const count = d.getUint32(4, true);
  for (let i = 0, at = 8; i < count; i++, at += 12) {
    const name = `P${String.fromCharCode(65 + d.getUint8(at))}${d.getUint8(at + 1)}`;
    const level = d.getUint8(at + 2);
    const initial = d.getUint8(at + 3) & 1;
    const ns = d.getFloat64(at + 4, true);
    let list = view.trace.get(name);
    if (!list) continue;
    if (initial) list.length = 0;
    list.push([ns, level]);
    if (list.length > MAX_TRACE_CHANGES) list.splice(1, list.length - MAX_TRACE_CHANGES);
  }
}

function nowNs() {
  return view.state ? view.state.time_ms * 1e6 : 0;
}

function levelAt(list, ns) {
  let level = list.length ? list[0][1] : 0;
  for (const [t, l] of list) {
    if (t > ns) break;
    level = l;
  }
  return level;
}

function formatNs(ns) {
  return `${(ns / 1e6).toFixed(6)} ms`;
}

function drawTrace() {
  const w = (traceCanvas.width = traceCanvas.clientWidth || 900);
  const rows = [...view.trace.keys()];
  const rowH = 24;
  const h = (traceCanvas.height = Math.max(40, rows.length * rowH + 20));
  traceCanvas.style.height = `${h}px`;
  const g = traceCanvas.getContext('2d');
  g.clearRect(0, 0, w, h);
  if (traceView.fit) {
    traceView.from = 0;
    traceView.to = Math.max(nowNs(), 1);
  }
  const left = 50;
  const span = Math.max(traceView.to - traceView.from, 1);
  const xOf = (ns) => left + ((ns - traceView.from) / span) * (w - left - 4);
  g.font = '11px monospace';
  rows.forEach((name, r) => {
    const list = view.trace.get(name);
    const top = r * rowH + 4, high = top + 3, low = top + rowH - 6;
    g.fillStyle = '#333';
    g.fillText(name, 4, top + 14);
    g.strokeStyle = '#1565c0';
    g.beginPath();
    let level = levelAt(list, traceView.from);
    g.moveTo(left, level ? high : low);
    for (const [t, l] of list) {
      if (t <= traceView.from) continue;
      if (t > traceView.to) break;
      const x = xOf(t);
      g.lineTo(x, level ? high : low);
      g.lineTo(x, l ? high : low);
      level = l;
    }
    g.lineTo(xOf(Math.min(traceView.to, nowNs())), level ? high : low);
    g.stroke();
  });
  g.fillStyle = '#666';
  g.fillText(formatNs(traceView.from), left, h - 4);
  const end = formatNs(traceView.to);
  g.fillText(end, w - 4 - g.measureText(end).width, h - 4);
  if (traceView.cursor !== null) {
    const x = xOf(traceView.cursor);
    g.strokeStyle = '#d32f2f';
    g.beginPath();
    g.moveTo(x, 0);
    g.lineTo(x, h);
    g.stroke();
  }
}

function zoom(factor, centre) {
  traceView.fit = false;
  const c = centre ?? (traceView.from + traceView.to) / 2;
  const half = ((traceView.to - traceView.from) * factor) / 2;
  traceView.from = Math.max(0, c - half);
  traceView.to = Math.max(traceView.from + 1, c + half);
}
$('zoom-in').onclick = () => zoom(0.5);
$('zoom-out').onclick = () => zoom(2);
$('zoom-fit').onclick = () => {
  traceView.fit = true;
};
traceCanvas.addEventListener('wheel', (e) => {
  e.preventDefault();
  zoom(e.deltaY < 0 ? 0.8 : 1.25, traceAt(e));
});
traceCanvas.addEventListener('click', (e) => {
  traceView.cursor = traceAt(e);
  const levels = [...view.trace].map(([p, list]) => `${p}=${levelAt(list, traceView.cursor)}`);
  $('cursor').textContent = `${formatNs(traceView.cursor)}: ${levels.join(' ')}`;
});
function traceAt(e) {
  const left = 50;
  const r = traceCanvas.getBoundingClientRect();
  const frac = Math.min(Math.max((e.clientX - r.left - left) / (r.width - left - 4), 0), 1);
  return traceView.from + frac * (traceView.to - traceView.from);
}

// The trace as a VCD file, times in nanoseconds: GTKWave and PulseView read it.
function vcd() {
  const pins = [...view.trace.keys()];
  const id = (i) => String.fromCharCode(33 + i);
  let out = '$date boardsim --view $end\n$timescale 1ns $end\n$scope module board $end\n';
  pins.forEach((p, i) => (out += `$var wire 1 ${id(i)} ${p} $end\n`));
  out += '$upscope $end\n$enddefinitions $end\n';
  const events = [];
  pins.forEach((p, i) => view.trace.get(p).forEach(([ns, l]) => events.push([Math.round(ns), i, l])));
  events.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let at = -1;
  for (const [ns, i, l] of events) {
    if (ns !== at) out += `#${ns}\n`;
    at = ns;
    out += `${l}${id(i)}\n`;
  }
  return out;
}
view.vcd = vcd;
$('export-vcd').onclick = () => download('trace.vcd', vcd(), 'text/plain');

function animate() {
  drawTrace();
  requestAnimationFrame(animate);
}

connect();
requestAnimationFrame(animate);
