// The page's connection to the program: mirrors the model from the snapshot and the changes, sends what the user does.
import { Screen } from './panels.js';
import { Popups } from './popups.js';
import { keyCode, fieldEditKey } from './keys.js';
import { showStatusLine } from './statusline.js';
import { reportScreen, forgetScreen } from './screensize.js';

const statusBox = document.getElementById('status');
let socket = null;
// Requests awaiting their answer, by number: what resolves each and what was sent. One asked while no connection is
// open (the page just loaded, or reconnecting) goes out when one opens, as does one whose connection was lost.
let pendingLists = new Map();
let nextRequest = 1;
let ended = false;
// Attempts in a row that found no program; reset once a connection opens.
let failures = 0;
let frameAsked = false;
// Without the program's word that it ended, the page tries again for as long as it stays open, at most this far
// apart; an attempt not answered by then (a paused program, a network that drops packets) counts as failed.
const RETRY_FIRST_MS = 500;
const RETRY_MOST_MS = 4000;
const OPEN_WITHIN_MS = 10000;

// A page that did not arrive whole loads again in a moment (index.html): meanwhile it says nothing to the program, so
// a page drawn without its style sheet does not take the seat its own reload then finds still held.
const reloading = () => document.documentElement.hasAttribute('data-reloading');

// Everything the user does goes through here.
export function send(action) {
  if (reloading()) return;
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(action));
}

// Directory listings for a file popup: the server lists what that popup may show.
function request(action) {
  return new Promise((resolve) => {
    const req = nextRequest++;
    const asked = { ...action, req };
    const open = socket && socket.readyState === WebSocket.OPEN;
    pendingLists.set(req, { resolve, asked, sent: open });
    if (open) send(asked);
  });
}

// On a connection just opened: the requests not sent yet go out.
function sendWaitingRequests() {
  for (const p of pendingLists.values()) {
    if (p.sent) continue;
    p.sent = true;
    send(p.asked);
  }
}

export function listDirectory(dir, popup) {
  return request({ op: 'list_dir', dir, popup });
}

// A new folder for a file or directory popup that allows it; answered with the new folder's listing.
export function makeDirectory(dir, name, popup) {
  return request({ op: 'make_dir', dir, name, popup });
}

const screenRoot = document.getElementById('screen');
const screen = new Screen(screenRoot, send);
let resizing = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizing);
  resizing = setTimeout(() => reportScreen(screenRoot, send), 150);
});
const popups = new Popups(document.getElementById('popups'), send, listDirectory, makeDirectory);

function openDocument(path) {
  const url = 'doc?path=' + encodeURIComponent(path);
  const tab = window.open(url, '_blank');
  if (!tab) {
    // A blocked pop-up still leaves the user a way to the document.
    const n = document.createElement('div');
    n.className = 'notice';
    const a = document.createElement('a');
    a.href = url; a.target = '_blank'; a.textContent = 'Open ' + path;
    a.addEventListener('click', () => n.remove());
    n.append(a);
    document.body.append(n);
  }
}

// A strip block comes as a float64 head [2, panel, id, first_scan, end_scan, bucket, traces, then per trace its
// first column, count, gain and offset], then the min/max pairs of each trace whose gain is 0 as float64, then
// those of each other trace as int16 counts, each worth gain * count + offset (the program's own values, exactly).
// Each trace is a view on the frame's bytes with its scale: the chart reads the values once, where it keeps them.
function stripOfFrame(buf) {
  const n = new Float64Array(buf, 0, 7)[6];
  const head = new Float64Array(buf, 0, 7 + 4 * n);
  let valuesLength = 0;
  for (let t = 0; t < n; t++) if (head[9 + 4 * t] === 0) valuesLength += head[8 + 4 * t];
  const values = new Float64Array(buf, head.byteLength, valuesLength);
  const counts = new Int16Array(buf, head.byteLength + values.byteLength);
  const traces = [];
  let at = 0, countAt = 0;
  for (let t = 0; t < n; t++) {
    const first = head[7 + 4 * t], length = head[8 + 4 * t], gain = head[9 + 4 * t], offset = head[10 + 4 * t];
    if (gain === 0) {
      traces.push({ first, pairs: values.subarray(at, at + length), gain: 1, offset: 0 });
      at += length;
    } else {
      traces.push({ first, pairs: counts.subarray(countAt, countAt + length), gain, offset });
      countAt += length;
    }
  }
  return { type: 'strip', panel: head[1], id: head[2], first_scan: head[3], end_scan: head[4], bucket: head[5], traces };
}

// Windows the program could not load (a damaged or missing panel file): said on the page, not left blank.
const KEPT_LOAD_ERRORS = 20;
function showLoadErrors(errors, more = false) {
  let box = document.getElementById('load-errors');
  if (!box) {
    box = document.createElement('div');
    box.id = 'load-errors';
    box.className = 'load-errors';
    document.body.prepend(box);
  }
  if (!more) box.replaceChildren();
  for (const e of errors) {
    const line = document.createElement('div');
    line.textContent = 'A window could not be loaded: ' + e;
    box.append(line);
  }
  // The latest, as many as the program keeps.
  while (box.childElementCount > KEPT_LOAD_ERRORS) box.firstElementChild.remove();
  box.hidden = box.childElementCount === 0;
}

function handle(m) {
  switch (m.type) {
    case 'snapshot':
      screen.load(m);
      popups.load(m);
      showLoadErrors(m.load_errors || []);
      if (typeof m.title === 'string' && m.title) document.title = m.title;
      forgetScreen();
      requestAnimationFrame(() => reportScreen(screenRoot, send));
      document.body.style.cursor = m.wait_cursor ? 'wait' : '';
      break;
    case 'reset': screen.clear(); popups.clear(); break;
    case 'panel': screen.panel(m.panel); break;
    case 'panel_gone':
      screen.panelGone(m.handle);
      if (screen.lastActive === m.handle) screen.lastActive = 0;
      break;
    case 'ctrl': screen.ctrl(m.panel, m.ctrl); break;
    case 'ctrl_gone': screen.ctrlGone(m.panel, m.id); break;
    case 'rows': screen.listRows(m); break;
    case 'graph': screen.chart(m.panel, m.id)?.setGraph(m.graph); break;
    case 'plot': screen.chart(m.panel, m.id)?.addPlot(m.plot); break;
    case 'plots_deleted': screen.chart(m.panel, m.id)?.deletePlots(m.plot, m.immediate); break;
    case 'refresh': screen.chart(m.panel, m.id)?.refresh(); break;
    case 'strip': screen.chart(m.panel, m.id)?.appendStrip(m); break;
    case 'strip_clear': screen.chart(m.panel, m.id)?.clearStrip(); break;
    case 'menubar': screen.menubar(m.menubar); break;
    case 'menu_delta': screen.menuDelta(m); break;
    case 'menubar_gone': screen.menubarGone(m.handle); break;
    case 'popup': popups.open(m.popup); break;
    case 'popup_gone': popups.close(m.id); break;
    case 'popup_refused': popups.refused(m.id, m.text); break;
    case 'stacking': screen.stacking(m.parent, m.order); break;
    case 'modal': screen.modal(m.stack); break;
    // The window the program makes active takes the keys that no focused field holds (Esc closes it).
    case 'active': if (m.panel > 0) screen.lastActive = m.panel; break;
    case 'mouse_cursor': document.body.style.cursor = m.wait || m.cursor === 17 ? 'wait' : ''; break;
    case 'document': openDocument(m.path); break;
    case 'status_line': showStatusLine(m.text, m.held); break;
    case 'load_error': showLoadErrors([m.error], true); break;
    case 'dir_list': {
      const done = pendingLists.get(m.req);
      pendingLists.delete(m.req);
      if (done) done.resolve(m);
      break;
    }
    // This page operates the program (a page that watched, too, once the operating one has gone: it no longer only
    // watches); its reload shows the seat to get its place back.
    // Its size, sent while it only watched, was not taken: the program's window now fits this page.
    case 'seat':
      sessionStorage.setItem('vantrel_seat', m.seat);
      if (!ended) showStatus('', 'status ok');
      forgetScreen();
      requestAnimationFrame(() => reportScreen(screenRoot, send));
      break;
    case 'role':
      showStatus('Another page is operating the program: this one only watches.');
      break;
  }
}

function showStatus(text, className = 'status') {
  statusBox.textContent = text;
  statusBox.className = className;
}

function connect() {
  const url = new URL('ws', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const seat = sessionStorage.getItem('vantrel_seat');
  if (seat) url.searchParams.set('seat', seat);
  const ws = new WebSocket(url);
  socket = ws;
  const unanswered = setTimeout(() => ws.close(), OPEN_WITHIN_MS);
  ws.onopen = () => {
    clearTimeout(unanswered);
    showStatus('', 'status ok');
    failures = 0;
    sendWaitingRequests();
  };
  ws.binaryType = 'arraybuffer';
  ws.onmessage = (e) => {
    if (typeof e.data === 'string') return handle(JSON.parse(e.data));
    handle(stripOfFrame(e.data));
    // Drawn at the next animation frame; then the program may send the next strip data (at most a screen of it).
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame(() => { frameAsked = false; send({ op: 'frame' }); });
    }
  };
  ws.onclose = (e) => {
    clearTimeout(unanswered);
    // A listing asked on the lost connection is asked again on the next; a new folder may have been made, so it
    // is not asked for twice.
    for (const [req, p] of pendingLists) {
      if (p.asked.op === 'list_dir') p.sent = false;
      else pendingLists.delete(req);
    }
    // 1001 (going away) is the program's own word that it ends (Exit, or a stop signal): nothing comes back at
    // this address until it is started again. Any other loss (a network blip, a proxy restarting, a program
    // paused or killed) is tried again: the page takes the whole state anew once it is back.
    if (e.code === 1001) {
      ended = true;
      showStatus('The program has ended. Start it again, then reload this page.', 'status ended');
      popups.clear();
      screen.ended();
      return;
    }
    failures++;
    showStatus(failures === 1 ? 'Connection lost: reconnecting…'
      : 'The program cannot be reached: trying again…');
    setTimeout(connect, Math.min(RETRY_FIRST_MS * 2 ** (failures - 1), RETRY_MOST_MS));
  };
}

// Shortcut keys go to the panel the user works in; plain typing stays in the fields.
document.addEventListener('keydown', (e) => {
  if (popups.active() || ended) return;
  const code = keyCode(e);
  if (!code) return;
  const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLSelectElement;
  if (inField && fieldEditKey(e)) return;
  // In a field, only Ctrl combinations, function keys and Esc are the program's; the rest edit the field.
  if (inField && !(code & 0x40000) && !(code >= 0xF00 && (code & 0xff00) <= 0x1A00) && code !== 0x300) return;
  const panel = screen.activePanelFor(e.target);
  if (!panel) return;
  e.preventDefault();
  send({ op: 'key', panel, key: code });
});

// The server drops pages it has not heard from for five minutes.
setInterval(() => send({ op: 'ping' }), 60000);

connect();
