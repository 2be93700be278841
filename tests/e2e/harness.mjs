// Harness of the browser tests: for the real programs a fresh copy of bin/ and working directory, the program's
// output, headless Chromium on its page, named test steps and a bounded run; for every script the controls by
// their generated names, menu items by their paths, the wait until the program has handled the clicks, shared steps.
import { execFileSync, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export function expect(cond, what) { if (!cond) throw new Error(what); }

// The live rows of dBase tables in `dir`, read independently of the programs with python3-dbfread: by file name in any
// case ("VT_INFO.DBF"), text without its trailing blanks. A table that is not there is left out of the answer.
const READ_ROWS = `
import dbfread, json, os, sys
d = sys.argv[1]
files = {n.upper(): n for n in os.listdir(d)}
out = {}
for name in sys.argv[2:]:
    if name in files:
        out[name] = [dict((k, v.rstrip() if isinstance(v, str) else v) for k, v in r.items())
                     for r in dbfread.DBF(os.path.join(d, files[name]), char_decode_errors='strict')]
print(json.dumps(out, default=str))
`;
export const tableRows = (dir, names) => JSON.parse(execFileSync('/usr/bin/python3', ['-c', READ_ROWS, dir, ...names],
  { encoding: 'utf8', stdio: 'pipe' }));

// Headless Chromium with its own profile. The headless shell draws pages as the full browser does at about a
// quarter less processor time, which the browser tests feel on a busy machine; it has no PDF viewer, so a test of
// a printout opening in a tab asks for the full browser (`pdfViewer`).
const HEADLESS_SHELL = '/usr/lib/chromium/chromium-headless-shell';
export async function launchBrowser(webDir, profileDir, viewport, { scrollBars = false, pdfViewer = false } = {}) {
  const require = createRequire(path.join(path.resolve(webDir), 'package.json'));
  const { chromium } = require('playwright-core');
  return chromium.launchPersistentContext(profileDir, {
    executablePath: !pdfViewer && fs.existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport,
    ignoreDefaultArgs: scrollBars ? ['--hide-scrollbars'] : [],
  });
}

export class ProgramSession {
  // The whole run is bounded by `limitMs`: whatever hangs, it ends by itself. A program other than the two
  // (`program` with its `args`, as the web view's demo) runs as it is, in a fresh working directory. `workDir`
  // makes another session's working directory this program's too (two programs on one directory); it stays
  // that session's to remove. `shotDir`, if given, keeps a screenshot of the page at each failed step.
  constructor({ binDir, edition, webDir, limitMs, program, args = [], workDir, shotDir }) {
    this.edition = edition ?? path.basename(program);
    this.shotDir = shotDir;
    this.webDir = webDir;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-program-'));
    this.work = workDir ?? path.join(this.root, 'work');
    fs.mkdirSync(this.work, { recursive: true });
    if (program) {
      this.command = [path.resolve(program), args];
    } else {
      this.progDir = path.join(this.root, 'bin');
      fs.cpSync(path.resolve(binDir), this.progDir, { recursive: true, filter: (src) => path.basename(src) !== 'VANTREL.INI' });
      fs.writeFileSync(path.join(this.progDir, 'VANTREL.INI'), `[VANTREL]\nDIR = ${this.work}\n`);
      this.command = [path.join(this.progDir, this.edition), ['--http', '127.0.0.1:0']];
    }
    this.out = [];
    this.err = [];
    this.waiters = [];
    this.pageErrors = [];
    this.child = null;
    this.context = null;
    this.exited = null;
    this.passed = 0;
    this.failed = 0;
    this.overall = setTimeout(() => { console.error(`${edition}: out of time`); this.finish(1); }, limitMs);
  }

  // Starts the program on the simulated board; `env` adds to (or with undefined removes from) the environment.
  start(env = {}) {
    const all = { ...process.env, VANTREL_BOARD: 'sim' };
    for (const k of ['VANTREL_HTTP', 'VANTREL_SIM_SCENARIO', 'VANTREL_USB_ID', 'VANTREL_SIM_SPEED']) delete all[k];
    for (const [k, v] of Object.entries(env)) if (v === undefined) delete all[k]; else all[k] = v;
    const proc = spawn(this.command[0], this.command[1], { cwd: this.work, env: all, stdio: ['ignore', 'pipe', 'pipe'] });
    proc.on('error', (e) => { console.error(`cannot start ${this.edition}: ${e.message}`); this.finish(1); });
    proc.on('exit', (code, signal) => { this.exited = { code, signal }; this.wake(); });
    const collect = (stream, into, echo) => readline.createInterface({ input: stream }).on('line', (line) => {
      into.push(line);
      if (echo) console.error(`${this.edition}: ${line}`);
      this.wake();
    });
    collect(proc.stdout, this.out, false);
    collect(proc.stderr, this.err, true);
    this.child = proc;
    return proc;
  }

  wake() { for (const w of this.waiters.slice()) w(); }

  // Waits until `check` returns something truthy; re-checked whenever the program prints or ends, and every
  // 100 ms for what the program does silently (a file it writes after taking down its dialog).
  waitFor(check, what, ms) {
    return new Promise((resolve, reject) => {
      const test = () => {
        const v = check();
        if (!v) return false;
        this.waiters.splice(this.waiters.indexOf(test), 1);
        clearTimeout(timer);
        clearInterval(poll);
        resolve(v);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(test), 1);
        clearInterval(poll);
        reject(new Error(`${what} not within ${ms} ms`));
      }, ms);
      const poll = setInterval(test, 100);
      this.waiters.push(test);
      test();
    });
  }

  // The first line the program printed after line index `from` that matches `re`, as its match.
  waitLine(re, from = 0, ms = 20000) {
    return this.waitFor(() => this.out.slice(from).map((l) => re.exec(l)).find(Boolean),
      `a line ${re} (last lines: ${this.out.slice(-5).join(' | ')})`, ms);
  }

  // The address the program prints.
  async address() {
    return (await this.waitFor(
      () => this.out.map((l) => /^Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/.exec(l)).find(Boolean),
      'the address line', 30000))[1];
  }

  // The address the program prints, then a page on it in headless Chromium (a 1920 x 1080 screen unless told).
  // `scrollBars` draws the scroll bars that headless Chromium leaves out by default, as a person's browser shows them.
  // `initScript` runs in the page before its own scripts (a test's measuring hooks). `pdfViewer`: see launchBrowser.
  // `via` gives the address the page takes instead of the program's own (a relay between them).
  async openPage(viewport = { width: 1920, height: 1080 }, { scrollBars = false, initScript, pdfViewer = false, via } = {}) {
    let url = await this.address();
    if (via) url = await via(url);
    this.context = await launchBrowser(this.webDir, path.join(this.root, 'profile'), viewport, { scrollBars, pdfViewer });
    const page = this.context.pages()[0] || await this.context.newPage();
    page.on('pageerror', (e) => { this.pageErrors.push(e.message); console.log('page error: ' + e.message); });
    if (initScript) await page.addInitScript(initScript);
    await page.goto(url);
    this.url = url;
    this.page = page;
    return page;
  }

  async test(name, body) {
    const started = Date.now();
    try {
      await body();
      this.passed++;
      console.log(`ok    ${this.edition}: ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      this.failed++;
      console.log(`FAIL  ${this.edition}: ${name}: ${e.message}`);
      await this.describeWindows();
      if (this.shotDir && this.page) await shoot(this.page, this.shotDir, `failed_${this.edition}_${this.failed}.png`).catch(() => {});
    }
  }

  // After a failure: which windows were showing, front first, so a covered control can be told from a lost one.
  async describeWindows() {
    if (!this.page || !this.context) return;
    // A popup is laid out fixed, so it has no offset parent: shown is having a box.
    const shown = await this.page.evaluate(() => [...document.querySelectorAll('[data-panel], .popup')]
      .filter((el) => !el.classList.contains('hidden') && el.getClientRects().length > 0)
      .map((el) => {
        const r = el.getBoundingClientRect();
        const popup = el.classList.contains('popup');
        const title = popup ? el.innerText.replace(/\s+/g, ' ').slice(0, 300) : el.querySelector(':scope .title')?.textContent ?? '';
        return { panel: el.dataset.panel, title, z: Number(getComputedStyle(el).zIndex) || 0,
          popup, box: [r.left, r.top, r.width, r.height].map(Math.round) };
      })
      .sort((a, b) => b.z - a.z)).catch(() => []);
    for (const w of shown) console.log(`  window ${w.panel} "${w.title}" z ${w.z}${w.popup ? ' popup' : ''} at ${w.box.join(' ')}`);
    if (this.err.length) console.log(`  the program's last words: ${this.err.slice(-5).join(' | ').slice(0, 1000)}`);
  }

  // SIGTERM must end the program cleanly.
  async stopProgram() {
    await this.context.close();
    this.context = null;
    this.child.kill('SIGTERM');
    const e = await this.waitFor(() => this.exited, 'the end of the program', 30000);
    expect(e.code === 0 && e.signal === null, `it ended with code ${e.code}, signal ${e.signal}`);
  }

  // Ends the program and starts it again on the same working directory, with a new page; `env` as for start.
  async restartProgram(env = {}, viewport = undefined) {
    await this.stopProgram();
    this.exited = null;
    this.out.length = 0;
    this.start(env);
    return this.openPage(viewport);
  }

  // Closes the browser, kills a program still running and removes the session's folder, leaving the script
  // running: a session beside another ends this way before the other's `finish`.
  async release() {
    try { if (this.context) await this.context.close(); } catch { /* already gone */ }
    this.context = null;
    if (this.child && !this.exited) this.child.kill('SIGKILL');
    fs.rmSync(this.root, { recursive: true, force: true });
    clearTimeout(this.overall);
  }

  async finish(code) {
    await this.release();
    process.exit(code);
  }

  async done() {
    console.log(`${this.edition}: ${this.passed} passed, ${this.failed} failed`);
    await this.finish(this.failed ? 1 : 0);
  }
}

// --- finding what is shown ---------------------------------------------------------------------------------

// A window by its panel constant ("SCHART").
export const panelOf = (page, constant) => page.locator(`[data-panel="${constant}"]`);

// CSS selector of a control by its generated name ("SCHART_START": the control START of a panel SCHART, as in
// panels/s_chart.h), for locators and for scripts that wait in the page alike.
export const controlSelector = (name) => `[data-name="${name}"]`;

// A control by its generated name; `within` (a window's locator) picks one of two windows of the same panel.
export function control(page, name, within = null) {
  return (within ?? page).locator(controlSelector(name));
}
export const button = (page, name, within = null) => control(page, name, within).locator('button');
export const listItems = (page, name, within = null) => control(page, name, within).locator('.list-item');
// A toggle button that shows itself pressed.
export const pressed = async (page, name) => (await control(page, name).locator('button.pressed').count()) === 1;

// The program has handled everything the page sent before: a directory listing is asked for on the same
// connection and is answered by the program's UI thread after the earlier actions, whose changes come first.
export async function settled(page) {
  await page.evaluate(async () => {
    const app = await import(new URL('app.js', document.baseURI).href);
    await app.listDirectory('', 0);
  });
}

// Waits until `read` gives the same value over `rounds` page redraws in a row, each followed by a round trip to the
// program. Strip data goes out one batch per frame the page has drawn, so data still on its way shows in one of them.
export async function steady(page, read, what, rounds = 3, most = 200) {
  let last = await read();
  for (let i = 0, same = 0; i < most; i++) {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await settled(page);
    const now = await read();
    if (now !== last) {
      last = now;
      same = 0;
    } else if (++same === rounds) {
      return now;
    }
  }
  throw new Error(`${what} still changes after ${most} redraws (last ${last})`);
}

const xpathText = (s) => (s.includes('"') ? `concat("${s.split('"').join('", \'"\', "')}")` : `"${s}"`);
const HAS_CLASS = (c) => `contains(concat(" ", @class, " "), " ${c} ")`;
// A menu of a menu bar, the rows of a menu or submenu, and one row, by the names they show.
const menuNamed = (name) => `xpath=./div[${HAS_CLASS('menu')}][normalize-space(text()[1])=${xpathText(name)}]`;
const ROWS = `./div[${HAS_CLASS('menu-list')}]/div[${HAS_CLASS('menu-item')}]`;
const rowNamed = (name) => `xpath=${ROWS}[span[1][normalize-space(.)=${xpathText(name)}]]`;

// Opens the menus of a window with the mouse down to a menu bar item, by its path of names ("File/Save",
// "Configure/Control Limits/Mean..."): a click on the menu, a hover on each submenu's row; gives the item's row,
// not clicked. A name may hold "/" itself ("View/Show/Hide Traces..."): the longest name the menu shows is taken.
// Playwright checks that each target is visible and not covered, as a person would see it.
export async function openMenu(window, menuPath) {
  const names = Array.isArray(menuPath) ? menuPath : menuPath.split('/');
  const menu = window.locator(':scope > div > .menubar').locator(menuNamed(names[0]));
  // A menu that did not open (the click came while the page was still busy) is clicked again, as a person would.
  const open = menu.locator(`xpath=self::*[${HAS_CLASS('open')}]`);
  for (let attempt = 1; ; attempt++) {
    await menu.click({ position: { x: 5, y: 5 } });
    // Clicked again only when the menu did not open: a second click on an open menu would close it.
    if (names.length === 1 || attempt >= 3 || await open.waitFor({ timeout: 5000 }).then(() => true, () => false)) break;
  }
  let level = menu;
  for (let i = 1; i < names.length;) {
    const shown = await level.locator(`xpath=${ROWS}`)
      .evaluateAll((rows) => rows.map((r) => r.querySelector(':scope > span').textContent.trim()));
    let k = names.length - i;
    while (k > 1 && !shown.includes(names.slice(i, i + k).join('/'))) k--;
    const row = level.locator(rowNamed(names.slice(i, i + k).join('/')));
    i += k;
    if (i < names.length) await row.hover();
    level = row;
  }
  return level;
}

// Picks a menu bar item of a window with the mouse by its path of names (see openMenu).
export async function pickMenu(window, menuPath) {
  const names = Array.isArray(menuPath) ? menuPath : menuPath.split('/');
  const item = await openMenu(window, names);
  if (names.length > 1) await item.click();
}

// A menu bar item's row by its path of names, to read its state (checked, dimmed) without opening the menu.
export function menuItem(window, menuPath) {
  const names = Array.isArray(menuPath) ? menuPath : menuPath.split('/');
  let at = window.locator(':scope > div > .menubar').locator(menuNamed(names[0]));
  for (const name of names.slice(1)) at = at.locator(rowNamed(name));
  return at;
}

// The menu titles of `window` named in `titles` are dimmed: once a title is, each of them is, looks grey unlike an
// enabled title, and stays closed when clicked (forced: Playwright would refuse a click on what looks disabled).
export async function expectDimmedTitles(window, titles) {
  await window.locator(':scope > div > .menubar > .menu.dimmed').first().waitFor({ timeout: 15000 });
  for (const title of titles) {
    const menu = menuItem(window, title);
    const look = await menu.evaluate((el) => ({ dimmed: el.classList.contains('dimmed'), color: getComputedStyle(el).color,
      normal: getComputedStyle(el.parentElement.querySelector('.menu:not(.dimmed)')).color }));
    expect(look.dimmed, `${title} is not dimmed`);
    const [r, g, b] = look.color.match(/\d+/g).map(Number);
    expect(r === g && g === b && look.color !== look.normal, `the dimmed ${title} is ${look.color}, an enabled title ${look.normal}`);
    await menu.click({ position: { x: 5, y: 5 }, force: true });
    expect(await window.locator(':scope > div > .menubar > .menu.open').count() === 0, `the dimmed ${title} opened`);
  }
}

// Waits until an element (a menu item, a control) carries a class: "checked", "dimmed".
export async function expectClass(locator, cls, ms = 15000) {
  // Found again on every change: a menu bar that changes is drawn anew.
  await locator.locator(`xpath=self::*[${HAS_CLASS(cls)}]`).waitFor({ state: 'attached', timeout: ms });
}

// What a control shows: the text of its field, else its own text.
export async function valueOf(page, name) {
  const el = control(page, name);
  const input = el.locator('input, textarea');
  return ((await input.count()) ? await input.first().inputValue() : await el.innerText()).trim();
}

// Screenshots go to the folder the test was given.
export async function shoot(page, dir, name) {
  fs.mkdirSync(dir, { recursive: true });
  const shot = path.join(dir, name);
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
}

// Answers whatever the program asks (trigger notices, messages) with the first button while waiting for `done`.
export async function answering(page, label, done, what, ms) {
  const popup = page.locator('.popup');
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (await done()) return;
    const p = popup.first();
    if (await p.count()) {
      // A message the program takes down itself (the trigger came) may be gone by now.
      const text = await p.innerText({ timeout: 2000 }).catch(() => null);
      if (text !== null) {
        console.log(`${label}: answering "${text.replace(/\s+/g, ' ')}"`);
        await p.locator('.buttons button').first().click({ timeout: 5000 }).catch(() => {});
      }
    } else {
      // Looked at again as soon as a popup comes up, and at least every 200 ms.
      await p.waitFor({ timeout: 200 }).catch(() => {});
    }
  }
  throw new Error(`${what} not within ${ms} ms`);
}

// Answers the popup that shows `text` with its first button and waits until it has gone.
export async function answerPopup(page, text) {
  const shown = page.locator('.popup').filter({ hasText: text });
  await shown.waitFor({ timeout: 15000 });
  await shown.locator('.buttons button').first().click();
  await shown.waitFor({ state: 'detached', timeout: 15000 });
}

// Acquisition from the strip chart's Start toggle until `done`, answering what the program asks on the way; then
// Stop, and the toggle is seen released.
export async function acquire(page, label, done, what, ms) {
  const toggle = button(page, 'SCHART_START');
  await toggle.click();
  await answering(page, label, done, what, ms);
  await toggle.click();
  await answering(page, label, async () => !(await pressed(page, 'SCHART_START')), 'the toggle released', 20000);
}

// Real-time testing switched on from the Configure menu, then acquisition until a line of the real-time window
// matches `alarm` (and `later`, if given) and at least `wafers` wafers have ended, then Stop. A loaded machine may show the alarm of the
// first wafer before any other has ended: a chart of one point has no other point to move to.
export async function recordAlarm(page, label, alarm, what, wafers = 0, later = null) {
  const top = panelOf(page, 'TOP');
  await pickMenu(top, 'Configure/Real-Time Testing');
  await expectClass(menuItem(top, 'Configure/Real-Time Testing'), 'checked');
  // A wafer has ended once the strip chart's header names a later one.
  const started = new Set();
  const seen = async () => {
    const wafer = await valueOf(page, 'SCHART_WAFER');
    if (/^# \d+$/.test(wafer)) started.add(`${await valueOf(page, 'SCHART_TRACE_ID')} ${wafer}`);
    if (started.size <= wafers) return false;
    const lines = await listItems(page, 'REALTIME_ALARMS').allInnerTexts();
    // An alarm of a later wafer: wafers are tested in order, so every wafer before it has been tested too.
    return lines.some((l) => alarm.test(l)) && (!later || lines.some((l) => later.test(l)));
  };
  try {
    await acquire(page, label, seen, what, 240000);
  } catch (e) {
    // What the recording had come to: a log cut to its last lines then still tells a slow machine from a fault.
    const lines = await listItems(page, 'REALTIME_ALARMS').allInnerTexts().catch(() => []);
    throw new Error(`${e.message}; ${started.size} wafers begun (the last: ${[...started].slice(-2).join(', ')}), `
      + `the real-time window lists ${lines.length} lines, the last: ${JSON.stringify(lines.slice(-4))}`);
  }
}

// Waits until the strip chart fills the main window (`fills`) or is tiled beside other windows (not `fills`).
export async function stripChartFills(page, fills, timeout = 15000) {
  await page.waitForFunction((f) => {
    const client = document.querySelector('[data-panel="TOP"] > .client').getBoundingClientRect();
    const strip = document.querySelector('[data-panel="SCHART"]').getBoundingClientRect();
    // Filling is fitting too: a strip chart still at the size of a larger browser runs out of the window.
    const full = strip.width >= client.width * 0.9 && strip.height >= client.height * 0.9
      && strip.right <= client.right + 1 && strip.bottom <= client.bottom + 1;
    return full === f;
  }, fills, { timeout });
}

// Waits until the program has fitted its main window to the browser, in both directions. Until the page has reported
// its room, the main window is laid out for a default 1920 x 1080 screen: as wide as a 1920-pixel browser, but taller,
// and the strip chart's buttons with it.
export async function mainWindowFitted(page, timeout = 15000) {
  await page.waitForFunction(() => {
    const main = document.querySelector('[data-panel="TOP"]');
    return !!main && main.offsetWidth <= innerWidth && main.offsetWidth > innerWidth - 30
      && main.offsetHeight <= innerHeight && main.offsetHeight > innerHeight - 30;
  }, null, { timeout });
}

// The heights of the strip chart's buttons by name (START, PAUSE, ...), and a wait until they are again as `was`.
// `selector` finds a button by its name ("{}"): the panel's controls by constant, or the play buttons by their labels.
const STRIP_CONTROL = '[data-panel="SCHART"] > .client > [data-constant="{}"]';
export const PLAY_BUTTON = '[data-panel="SCHART"] button[aria-label="{}"]';
export const stripButtonHeights = (page, names, selector = STRIP_CONTROL) => page.evaluate(([list, sel]) => Object.fromEntries(
  list.map((n) => [n, document.querySelector(sel.replace('{}', n))?.getBoundingClientRect().height ?? 0])), [names, selector]);
export async function stripButtonsBackTo(page, was, what = '', selector = STRIP_CONTROL, timeout = 15000) {
  await page.waitForFunction(([heights, sel]) => Object.entries(heights).every(([n, h]) => {
    const b = document.querySelector(sel.replace('{}', n));
    return b && Math.abs(b.getBoundingClientRect().height - h) <= 1;
  }), [was, selector], { timeout }).catch(async () => {
    const now = await stripButtonHeights(page, Object.keys(was), selector);
    const room = await page.evaluate(() => {
      const h = (sel) => document.querySelector(sel)?.getBoundingClientRect().height;
      return `view ${innerWidth} x ${innerHeight}, main window's client ${h('[data-panel="TOP"] > .client')} px high, strip chart's ${h('[data-panel="SCHART"] > .client')}`;
    });
    throw new Error(`the buttons are ${JSON.stringify(now)} px tall (${JSON.stringify(was)} before${what}; ${room})`);
  });
}

// Ticks single trace IDs in the open batch selection, each seen ticked once the program has taken it; then "Select
// all" must show unticked.
export async function tickTraceIds(page, ids) {
  const rows = listItems(page, 'WAFERS_TRACE_LIST');
  for (const id of ids) {
    const row = rows.filter({ has: page.locator('.item-text', { hasText: new RegExp(`^${id}$`) }) });
    await row.scrollIntoViewIfNeeded();
    await row.locator('input[type="checkbox"]').click();
    await page.waitForFunction((l) => [...document.querySelectorAll('[data-panel="WAFERS"] [data-constant="TRACE_LIST"] .list-item')]
      .some((r) => r.querySelector('.item-text')?.textContent.trim() === l && r.querySelector('input')?.checked), id, { timeout: 10000 });
  }
  expect(!(await rows.filter({ hasText: 'Select all' }).locator('input[type="checkbox"]').isChecked()), '"Select all" is still ticked');
}

// --- text a person can read ---------------------------------------------------------------------------------

// A page's init script that notes canvas text where it is drawn: each canvas keeps the smallest font it drew text
// with, in its own pixels (the font's size times the drawing's vertical scale), and the boxes of the texts of its
// latest drawing (from the fill of its whole face), in its own pixels.
export const noteCanvasText = () => {
  const smallest = new WeakMap(), boxes = new WeakMap();
  window.__canvasText = { smallest, boxes, canvases: new Set() };
  const fillRect = CanvasRenderingContext2D.prototype.fillRect;
  CanvasRenderingContext2D.prototype.fillRect = function (...args) {
    const t = this.getTransform();
    if (!t.e && !t.f && !args[0] && !args[1] && args[2] * t.a >= this.canvas.width - 1) boxes.set(this.canvas, []);
    return fillRect.apply(this, args);
  };
  for (const name of ['fillText', 'strokeText']) {
    const draw = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      const px = Number(/(\d+(?:\.\d+)?)px/.exec(this.font)?.[1]);
      const t = this.getTransform();
      const size = px * Math.hypot(t.b, t.d);
      const text = String(args[0]);
      if (text.trim() && size > 0) {
        if (!(smallest.get(this.canvas) <= size)) smallest.set(this.canvas, size);
        window.__canvasText.canvases.add(this.canvas);
        const x = t.a * args[1] + t.c * args[2] + t.e;
        const width = this.measureText(text).width * t.a;
        const x0 = this.textAlign === 'center' ? x - width / 2 : ['right', 'end'].includes(this.textAlign) ? x - width : x;
        const list = boxes.get(this.canvas) ?? [];
        if (list.length < 256) list.push({ x0, x1: x0 + width, y: Math.round(t.b * args[1] + t.d * args[2] + t.f), text });
        boxes.set(this.canvas, list);
      }
      return draw.apply(this, args);
    };
  }
};

// The smallest text on the page in screen pixels: every element's own text and the values shown in fields, rings
// and text boxes, their font size times the scale they are shown at; and the text drawn on each canvas shown, its
// size in the canvas's pixels times the canvas's scale on the screen.
export const smallestText = (page) => page.evaluate(() => {
  const root = document.getElementById('screen');
  const scale = Number(root.dataset.scale) || 1;
  let least = Infinity, where = '';
  const shown = (el) => {
    if (!el.getClientRects().length) return null;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? r : null;
  };
  const note = (px, what) => { if (px < least) { least = px; where = what; } };
  const named = (el) => {
    const ctrl = el.closest('[data-constant]'), panel = el.closest('[data-panel]');
    return `${panel?.dataset.panel ?? ''}.${ctrl?.dataset.constant ?? el.tagName}`;
  };
  for (const el of document.querySelectorAll('body *')) {
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    const value = el.matches('input:not([type="checkbox"]):not([type="radio"]), textarea') ? el.value.trim()
      : el.matches('select') ? (el.selectedOptions[0]?.textContent.trim() ?? '') : '';
    if ((!own && !value) || !shown(el)) continue;
    const px = parseFloat(getComputedStyle(el).fontSize) * (root.contains(el) ? scale : 1);
    note(px, value ? `the value of ${named(el)} "${value.slice(0, 20)}"` : `${el.className || el.tagName} "${el.textContent.trim().slice(0, 20)}"`);
  }
  const drawn = window.__canvasText;
  let canvases = 0, canvasLeast = Infinity;
  for (const canvas of drawn?.canvases ?? []) {
    const r = canvas.isConnected && shown(canvas);
    if (!r || !canvas.height) continue;
    const px = drawn.smallest.get(canvas) * (r.height / canvas.height);
    canvases++;
    canvasLeast = Math.min(canvasLeast, px);
    note(px, `text drawn on ${named(canvas)}`);
  }
  if (!drawn && document.querySelector('canvas')) note(0, 'canvas text not measured');
  return { least, where, scale, canvases, canvasLeast };
});

// No text on the page is smaller than this, in screen pixels.
export const MIN_TEXT_PX = 11;

// A screenshot, with the smallest text on the page measured and checked.
export async function shootMeasured(page, dir, name) {
  fs.mkdirSync(dir, { recursive: true });
  const shot = path.join(dir, name);
  await page.screenshot({ path: shot });
  const m = await smallestText(page);
  console.log(`screenshot: ${shot}; smallest text ${m.least.toFixed(1)} px (${m.where}), window scale ${m.scale}; `
    + `canvas text from ${m.canvasLeast.toFixed(1)} px on ${m.canvases} canvases`);
  expect(m.least >= MIN_TEXT_PX, `text of ${m.least.toFixed(1)} px (${m.where}) at scale ${m.scale}`);
}
