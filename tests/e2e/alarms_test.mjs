// Browser test of alarms during acquisition: the demo process on the default scenario with real-time testing on.
// Wafers are tested, alarms reach the real-time window and the alarm window, the overshoot alarm's decision tree
// opens in a new tab, the Pareto chart shows their kinds, the review clears them and the status colour of the strip
// chart follows; the menus that need the strip chart in front look dimmed while the alarm window is in front.
// Usage: node alarms_test.mjs <bin directory> <platform/web directory> <screenshot directory> <make_demo_dir> <setup file>
//        <browser size: 1280x720 or 1920x1080>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ProgramSession, expect, answering, panelOf, control, button, listItems, pressed, controlSelector, pickMenu,
  menuItem, expectClass, expectDimmedTitles, settled, shootMeasured, noteCanvasText, stripButtonHeights, stripButtonsBackTo, stripChartFills,
} from './harness.mjs';

const [binDir, webDir, shots, makeDemoDir, setupFile, size] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const shotDir = path.join(shots, `alarms_${size}`);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 400000 });
const test = (name, body) => session.test(name, body);
const YELLOW = '#ffff00', WHITE = '#ffffff';
// The anomalies of the scenario's period and the upper limit of the demo's chart that sees each: overshoot, slow
// turn-off, late endpoint, shifted mean, noise burst. The board's chamber runs from the program's start, so
// acquisition begins part way into the schedule: the wafer it cuts may add alarms of its own, and an anomaly it
// missed comes round again a period (12 wafers) later.
const SCHEDULED = [/^RF_FWD .* > 80\.000 /, /^GAS_A_OFF .* > 1\.300 /, /^ETCH_TO_ENDPOINT .* > 13\.000 /,
  /^GAS_B .* > 47\.500 /, /^OES .* > 42\.500 /];
const ALARM_LINE = /^\S.* \(-?\d+\.\d{3}\) [<>] -?\d+\.\d{3} on trigger \d+ of \S+/;

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  session.start({ VANTREL_SIM_SPEED: '60' });
  const page = await session.openPage({ width, height }, { scrollBars: true, initScript: noteCanvasText });

  const top = panelOf(page, 'TOP');
  const chart = panelOf(page, 'SCHART');
  const title = (panel) => panel.locator(':scope > .titlebar > .title').innerText();
  const alarms = panelOf(page, 'REVIEW');
  const apop = panelOf(page, 'APOP');
  const realtimeLines = listItems(page, 'REALTIME_ALARMS');
  const alarmLines = listItems(page, 'REVIEW_ALARMS');
  const strip = controlSelector('SCHART_STRIP');
  const background = () => page.evaluate((s) => document.querySelector(s)?.dataset.background, strip);
  const running = () => pressed(page, 'SCHART_START');
  const toggle = button(page, 'SCHART_START');
  const clearAlarms = menuItem(top, 'Alarms/Clear Alarms...');
  // A window left open by a failed step does not spoil the next one.
  const closeAlarms = async () => {
    if (!(await alarms.count())) return;
    await button(page, 'REVIEW_CLOSE').click();
    await alarms.waitFor({ state: 'detached', timeout: 15000 });
  };
  // The alarm display popup of an Alarms menu item: how many alarms, then its one offered button.
  const fromPopup = async (item, offered, count) => {
    await closeAlarms();
    await pickMenu(top, item);
    await apop.waitFor({ timeout: 15000 });
    const field = control(page, 'APOP_COUNT').locator('input');
    await field.fill(String(count));
    await field.press('Enter');
    await button(page, offered).click();
    await alarms.waitFor({ timeout: 15000 });
  };
  let lines = 0;

  await test('the demo process is current and its channels are on the strip chart', async () => {
    await chart.waitFor({ timeout: 20000 });
    await page.waitForFunction(() => document.querySelector('[data-panel="TOP"] > .titlebar > .title')?.textContent.includes('ETCH'),
      null, { timeout: 15000 });
    expect(await background() === WHITE, `the status starts ${await background()}`);
  });

  await test('real-time testing is switched on from the Configure menu', async () => {
    const item = menuItem(top, 'Configure/Real-Time Testing');
    expect(!(await item.evaluate((el) => el.classList.contains('checked'))), 'real-time testing is already on');
    await pickMenu(top, 'Configure/Real-Time Testing');
    await expectClass(item, 'checked');
  });

  await test('acquisition starts and the first alarm turns the status yellow', async () => {
    await toggle.click();
    await answering(page, 'Vantrel', async () => (await running()) && (await realtimeLines.count()) >= 1,
      'the first alarm line', 90000);
    // Chart title, value, the limit it broke, the wafer within its run and the trace id.
    const first = await realtimeLines.first().innerText();
    expect(ALARM_LINE.test(first), `the first alarm line reads ${JSON.stringify(first)}`);
    await page.waitForFunction(([s, y]) => document.querySelector(s)?.dataset.background === y, [strip, YELLOW],
      { timeout: 15000 });
    // The menu follows the status in a change of its own.
    await page.waitForFunction((el) => !el.classList.contains('dimmed'), await clearAlarms.elementHandle(), { timeout: 15000 })
      .catch(() => { throw new Error('Clear Alarms stays dimmed under a yellow status'); });
  });

  await test('the alarm list shows the alarms while acquisition goes on', async () => {
    await fromPopup('Alarms/Alarm List...', 'APOP_LIST', 20);
    expect(await title(alarms) === 'Alarm List', `the alarm window is titled ${await title(alarms)}`);
    const listed = await alarmLines.allInnerTexts();
    expect(listed.length >= 2 && listed.length % 2 === 0, `the alarm list holds ${listed.length} lines`);
    const oldest = listed.slice(-2);
    expect(/ETCH, .*#\d+$/.test(oldest[0]) && /Rule 1[ab]$/.test(oldest[1]), `the oldest alarm reads ${JSON.stringify(oldest)}`);
    expect(await running(), 'acquisition stopped while the alarm window opened');
    await closeAlarms();
  });

  await test('every anomaly of the schedule raises its alarm; then acquisition stops', async () => {
    const texts = () => realtimeLines.allInnerTexts();
    const seen = async () => { const t = await texts(); return SCHEDULED.every((re) => t.some((l) => re.test(l))); };
    await answering(page, 'Vantrel', seen, 'an alarm line of every scheduled anomaly', 240000);
    await toggle.click();
    await answering(page, 'Vantrel', async () => !(await running()), 'the toggle released', 20000);
    // A wafer Stop left untested is tested while the program is idle, its alarm lines with it: counted once it was.
    await session.waitFor(() => !fs.existsSync(path.join(session.work, 'UNTESTED.TXT')), 'the wafers Stop left tested', 60000);
    await settled(page);
    lines = await realtimeLines.count();
    for (const line of await texts()) expect(ALARM_LINE.test(line), `an alarm line reads ${JSON.stringify(line)}`);
    await shootMeasured(page, shotDir, 'alarms_realtime.png');
  });

  await test('the real-time window draws scroll bars where its lines overflow, and the wheel brings every end in view', async () => {
    const listbox = control(page, 'REALTIME_ALARMS').locator('.listbox');
    // A scroll bar takes room inside the border: what the box holds less what it shows.
    const measure = () => listbox.evaluate((e) => {
      const cs = getComputedStyle(e);
      const px = (v) => parseFloat(v) || 0;
      return {
        right: e.offsetWidth - e.clientWidth - px(cs.borderLeftWidth) - px(cs.borderRightWidth),
        bottom: e.offsetHeight - e.clientHeight - px(cs.borderTopWidth) - px(cs.borderBottomWidth),
        wide: e.scrollWidth > e.clientWidth, tall: e.scrollHeight > e.clientHeight,
      };
    });
    const m = await measure();
    expect(m.wide, `the alarm lines fit the window's width (${lines} lines)`);
    expect(m.bottom >= 8, `no horizontal scroll bar under lines wider than the window (${m.bottom} px)`);
    if (m.tall) expect(m.right >= 8, `no vertical scroll bar beside more lines than the window shows (${m.right} px)`);
    else expect(m.right === 0, `a vertical scroll bar beside lines that all fit (${m.right} px)`);
    // The ends a person scrolls to: the far end of the widest line and the end of the last line, each seen at the
    // point where its text ends. Which way the wheel must turn to show one (none: it shows), and whether it shows.
    const aimAt = (which) => listbox.evaluate((e, w) => {
      const inside = e.getBoundingClientRect();
      const left = inside.left + e.clientLeft, top = inside.top + e.clientTop;
      const right = left + e.clientWidth, bottom = top + e.clientHeight;
      const textOf = (row) => {
        const range = document.createRange();
        range.selectNodeContents(row.querySelector('.item-text') ?? row);
        return range.getBoundingClientRect();
      };
      const rows = [...e.querySelectorAll('.list-item')];
      const row = w === 'last' ? rows.reduce((a, r) => (Number(r.dataset.index) > Number(a.dataset.index) ? r : a))
        : rows.reduce((a, r) => (textOf(r).width > textOf(a).width ? r : a));
      const t = textOf(row);
      const dx = t.right > right + 0.5 ? 1 : t.right - 2 < left ? -1 : 0;
      const dy = t.bottom > bottom + 0.5 ? 1 : t.top < top - 0.5 ? -1 : 0;
      return { dx, dy, shows: !dx && !dy && row.contains(document.elementFromPoint(t.right - 2, t.top + t.height / 2)) };
    }, which);
    const box = await listbox.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // With more lines than the window shows, the widest may lie above the last page: each end is brought into view
    // in turn. Lines of later alarms may arrive meanwhile: the wheel turns within a bound of time rather than of turns.
    for (const which of ['last', 'widest']) {
      let aim = await aimAt(which);
      for (const until = Date.now() + 60000; !aim.shows && Date.now() < until; aim = await aimAt(which)) {
        await page.mouse.wheel(120 * aim.dx, 120 * aim.dy);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      }
      expect(aim.shows, `the wheel does not bring the end of the ${which} line into view`);
    }
    await shootMeasured(page, shotDir, 'alarms_realtime_scrolled.png');
  });

  await test('the overshoot alarm opens its decision tree in a new tab; an alarm of a chart without a tree dims the button', async () => {
    await fromPopup('Alarms/Alarm List...', 'APOP_LIST', 500);
    const tree = control(page, 'REVIEW_TREE');
    const treeDimmed = (dimmed, what) => page.waitForFunction(([s, d]) => document.querySelector(s)?.classList.contains('dimmed') === d,
      [controlSelector('REVIEW_TREE'), dimmed], { timeout: 15000 }).catch(() => { throw new Error(what); });
    // Each alarm is a header line (process, trace id, wafer) and its detail line, and either selects the alarm.
    const detail = (re) => alarmLines.filter({ hasText: re }).first();
    const header = (row) => row.locator('xpath=preceding-sibling::*[1]');
    const overshoot = detail(/ RF_FWD Overshoot Maximum Step 01 Rule 1a\b/);
    await overshoot.click();
    await expectClass(overshoot, 'current');
    await header(overshoot).click();
    await expectClass(header(overshoot), 'current');
    await treeDimmed(false, 'Decision Tree stays dimmed for the overshoot alarm');
    const shown = fs.readFileSync(path.join(path.dirname(setupFile), 'trees', 'RF_OVER.TXT'), 'utf8');
    const [tab] = await Promise.all([session.context.waitForEvent('page', { timeout: 30000 }), tree.locator('button').click()]);
    await tab.waitForURL(/RF_OVER\.TXT/i, { timeout: 15000 });
    await tab.waitForLoadState('load', { timeout: 15000 });
    const flat = (t) => t.replace(/\s+/g, ' ').trim();
    const text = await tab.locator('body').innerText();
    expect(flat(text) === flat(shown), `the tree's tab reads ${JSON.stringify(text.slice(0, 200))}`);
    await tab.close();
    await page.bringToFront();
    const noTree = detail(/ GAS_A_OFF Rule 1a\b/);
    await noTree.click();
    await expectClass(noTree, 'current');
    await treeDimmed(true, 'Decision Tree stays enabled for GAS_A_OFF, whose chart has no tree');
    await closeAlarms();
  });

  await test('the Pareto chart shows the alarm kinds, largest first', async () => {
    await fromPopup('Alarms/Alarm Pareto...', 'APOP_PARETO', 500);
    const graph = control(page, 'REVIEW_PARETO');
    await graph.waitFor({ timeout: 15000 });
    expect(await graph.isVisible(), 'the Pareto graph is hidden');
    await page.waitForFunction((g) => Number(document.querySelector(g)?.dataset.plots ?? 0) > 0, controlSelector('REVIEW_PARETO'),
      { timeout: 15000 });
    // Bars, not a line: some pixel column of the plot holds a tall run of the bars' red.
    const tallest = await graph.locator('canvas').evaluate((cv) => {
      const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
      let best = 0;
      for (let x = 0; x < cv.width; x++) {
        let n = 0;
        for (let y = 0; y < cv.height; y++) {
          const i = (y * cv.width + x) * 4;
          if (d[i] === 255 && d[i + 1] === 0 && d[i + 2] === 0) n++;
        }
        best = Math.max(best, n);
      }
      return best;
    });
    expect(tallest > 20, `the tallest red column of the Pareto graph is ${tallest} pixels`);
    const kinds = await alarmLines.allInnerTexts();
    expect(kinds.length >= 5, `the Pareto lists ${kinds.length} kinds: ${JSON.stringify(kinds)}`);
    for (const name of ['RF_FWD', 'GAS_A_OFF', 'ETCH_TO_ENDPOINT', 'GAS_B', 'OES'])
      expect(kinds.some((k) => k.includes(`Rule 1a ${name}`)), `no Pareto kind is ${name} above its limit: ${JSON.stringify(kinds)}`);
    const counts = kinds.map((k) => Number(/^\s*\d+\s+(\d+)\s/.exec(k)?.[1] ?? NaN));
    expect(counts.reduce((a, b) => a + b, 0) === lines, `the kinds count ${counts} for ${lines} alarms`);
    expect(counts.every((c, i) => i === 0 || counts[i - 1] >= c), `the kinds are not largest first: ${counts}`);
    await shootMeasured(page, shotDir, 'alarms_pareto.png');
    await closeAlarms();
  });

  await test('with the alarm window in front the dimmed menu titles look grey and do not open; they open again once it closes with the strip chart in front', async () => {
    const usable = ['File', 'Configure', 'Charts'];
    const dimmedTitles = () => Promise.all(usable.map((t) => menuItem(top, t).evaluate((el) => el.classList.contains('dimmed'))));
    await closeAlarms();
    await pickMenu(top, 'Alarms/Clear Alarms...');
    await alarms.waitFor({ timeout: 15000 });
    // The chart list is closed with the alarm window in front of the strip chart.
    const list = panelOf(page, 'SPC_LIST');
    await pickMenu(top, 'Charts/SPC Chart List...');
    await list.waitFor({ timeout: 15000 });
    await alarms.locator(':scope > .titlebar').click({ position: { x: 10, y: 5 } });  // the list covers its middle
    // Done is clicked once the raise has reached the page: a click aimed before it may land on the alarm window as
    // it comes up, and then, as a person would, Done is clicked again.
    await settled(page);
    for (let attempt = 1; ; attempt++) {
      await button(page, 'SPC_LIST_DONE').click();
      if (await list.waitFor({ state: 'detached', timeout: 15000 }).then(() => true, () => false)) break;
      expect(attempt < 3, 'Done did not close the chart list');
    }
    await expectDimmedTitles(top, usable);
    await closeAlarms();
    await page.waitForFunction(() => !document.querySelector('[data-panel="TOP"] .menubar > .menu.dimmed'), null, { timeout: 15000 })
      .catch(async () => { throw new Error(`still dimmed after the alarm window closed: ${await dimmedTitles()}`); });
    await menuItem(top, 'File').click();
    await top.locator('.menubar > .menu.open').filter({ hasText: /^File/ }).waitFor({ timeout: 5000 });
    await page.keyboard.press('Escape');
    await top.locator('.menubar > .menu.open').waitFor({ state: 'detached', timeout: 5000 });
  });

  await test('a tiled alarm list gives the strip chart its layout back when it closes', async () => {
    await closeAlarms();
    const before = await stripButtonHeights(page, ['START', 'PAUSE', 'PLAY', 'EXIT', 'PRINT']);
    await fromPopup('Alarms/Alarm List...', 'APOP_LIST', 20);
    await button(page, 'SCHART_TILE').click();
    await stripChartFills(page, false);
    await shootMeasured(page, shotDir, 'alarms_tiled.png');
    await closeAlarms();
    await stripButtonsBackTo(page, before);
  });

  await test('the review clears one kind, then all; the status follows', async () => {
    await closeAlarms();
    await pickMenu(top, 'Alarms/Clear Alarms...');
    await alarms.waitFor({ timeout: 15000 });
    expect(await title(alarms) === 'Active Alarm Pareto', `the review is titled ${await title(alarms)}`);
    const before = await alarmLines.count();
    expect(before >= 5, `the review lists ${before} kinds`);
    await alarmLines.first().click();
    await button(page, 'REVIEW_CLEAR').click();
    await page.waitForFunction(([list, n]) => document.querySelectorAll(`${list} .list-item`).length === n,
      [controlSelector('REVIEW_ALARMS'), before - 1], { timeout: 15000 });
    expect(await background() === YELLOW, `one kind cleared of several: the status is ${await background()}`);
    await button(page, 'REVIEW_CLEAR_ALL').click();
    await page.waitForFunction(([s, w]) => document.querySelector(s)?.dataset.background === w, [strip, WHITE],
      { timeout: 15000 });
    expect(await realtimeLines.count() === 0, 'the real-time window still holds alarm lines');
    await closeAlarms();
    // Nothing is left to review: the command is dimmed, out of the mouse's reach.
    await expectClass(clearAlarms, 'dimmed');
    expect(await alarms.count() === 0, 'the review is open with every alarm cleared');
  });

  await test('the page raised no script errors', async () => {
    expect(session.pageErrors.length === 0, session.pageErrors.join('; '));
  });

  await test('SIGTERM ends the program with exit code 0', () => session.stopProgram());

  await session.done();
}

main().catch((e) => { console.error(e); session.finish(1); });
