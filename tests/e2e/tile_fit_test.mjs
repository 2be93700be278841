// Browser test of tiled windows at 1280 x 720 and 1920 x 1080: the strip chart, the SPC chart, the alarm list and
// the SPC chart list tiled from the Window menu each show every control and the whole plot inside their tile and the
// browser, without scrolling, with no text below 11 px, no button or read-out cut and no label over another; an alarm's
// chart (its Defects figure six digits long, its values to the last decimal) opened from the alarm list is whole in its
// place and tiled, also when a point stepped to after Tile writes a longer value; the strip chart's y axis reads the
// range the program holds. Screenshots go to screenshots/ in the test's working directory.
// Usage: node tile_fit_test.mjs <bin directory> <Vantrel|VantrelReview> <platform/web directory> <make_demo_dir>
//        <setup file> <seed_compare_runs>
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  ProgramSession, answerPopup, button, control, controlSelector, expect, listItems, noteCanvasText, panelOf, pickMenu,
  settled, shootMeasured, smallestText, steady, MIN_TEXT_PX,
} from './harness.mjs';

const [binDir, edition, webDir, makeDemoDir, setupFile, seedRuns] = process.argv.slice(2);
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 280000 });
const test = (name, body) => session.test(name, body);
const SIZES = [[1280, 720], [1920, 1080]];
const shots = path.join(process.cwd(), 'screenshots', `tile_fit_${edition}`);

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  // The alarms' chart far out of its limits: its Defects read-out runs to six digits, the widest it gets.
  execFileSync(seedRuns, [session.work, 'spec_alarms'], { stdio: 'inherit' });
  session.start();
  const page = await session.openPage({ width: 1280, height: 720 }, { initScript: noteCanvasText, scrollBars: true });
  const top = panelOf(page, 'TOP'), strip = panelOf(page, 'SCHART'), spc = panelOf(page, 'SPC');
  const alarms = panelOf(page, 'REVIEW'), list = panelOf(page, 'SPC_LIST');
  if (edition === 'VantrelReview') await answerPopup(page, 'Version 6.96');
  await strip.waitFor({ timeout: 20000 });

  // Everything a window shows, each by Playwright's own look at it: shown, and its box inside the window's client
  // area (its tile) and inside the browser. The page itself does not scroll.
  const outside = async (window, name) => {
    const faults = [];
    const view = page.viewportSize();
    const tile = await window.locator(':scope > .client').boundingBox();
    if (!tile) return [`${name} has no client area`];
    const within = (b, r) => b.x >= r.x - 1 && b.y >= r.y - 1 && b.x + b.width <= r.x + r.width + 1 && b.y + b.height <= r.y + r.height + 1;
    const show = (b) => `${Math.round(b.x)},${Math.round(b.y)} ${Math.round(b.width)}x${Math.round(b.height)}`;
    const screen = { x: 0, y: 0, ...view };
    if (!within(tile, screen)) faults.push(`${name}'s tile ${show(tile)} runs out of the ${view.width} x ${view.height} browser`);
    const shown = window.locator(':scope > .client > .ctrl:not(.hidden), :scope > .client > .panel:not(.hidden)');
    for (const ctrl of await shown.all()) {
      if (!(await ctrl.isVisible())) continue;
      const what = `${name}.${(await ctrl.getAttribute('data-constant')) ?? (await ctrl.getAttribute('data-panel')) ?? 'maximise button'}`;
      const b = await ctrl.boundingBox();
      if (!b || !within(b, tile)) faults.push(`${what} ${b ? show(b) : 'unboxed'} is not inside its tile ${show(tile)}`);
    }
    return faults;
  };
  // Buttons and read-outs (every text message these windows have is one the program writes, every read-only field an
  // indicator) get the room their text needs at 11 px or more: never cut, never scrolled inside, no smaller text.
  const uncut = (names) => page.evaluate((panels) => {
    const faults = [];
    for (const name of panels) {
      const shown = `[data-panel="${name}"] > .client > .ctrl:not(.hidden)`;
      const texts = document.querySelectorAll(`${shown} > button, ${shown} > .text-msg, ${shown} > input[readonly]`);
      for (const t of texts) {
        const text = t.matches('input') ? t.value : t.textContent;
        // A picture button's symbol is drawn at its own size.
        if (text.trim().length <= 1 || t.parentElement.dataset.style === '235') continue;
        const what = `${name}.${t.parentElement.dataset.constant} "${text}"`;
        const px = parseFloat(getComputedStyle(t).fontSize);
        if (t.classList.contains('cut') || t.dataset.fitTitle) faults.push(`${what} is cut`);
        else if (t.scrollWidth > t.clientWidth + 1 || t.scrollHeight > t.clientHeight + 1)
          faults.push(`${what} runs out of its ${t.clientWidth} x ${t.clientHeight} box (${t.scrollWidth} x ${t.scrollHeight})`);
        if (px < 11) faults.push(`${what} is ${px} px`);
      }
    }
    return faults;
  }, names);
  // Nothing scrolls, nor is scrolled: a client shown from anywhere but its top-left corner hides its first column.
  const scrolled = () => page.evaluate(() => {
    const s = [];
    const root = document.scrollingElement;
    if (root.scrollHeight > innerHeight + 1 || root.scrollWidth > innerWidth + 1) s.push(`the page is ${root.scrollWidth} x ${root.scrollHeight}`);
    for (const c of document.querySelectorAll('.panel:not(.hidden) > .client')) {
      const name = c.parentElement.dataset.panel;
      if (c.scrollHeight > c.clientHeight + 1 || c.scrollWidth > c.clientWidth + 1)
        s.push(`${name} holds ${c.scrollWidth} x ${c.scrollHeight} in ${c.clientWidth} x ${c.clientHeight}`);
      if (c.scrollLeft || c.scrollTop) s.push(`${name} is scrolled by ${c.scrollLeft}, ${c.scrollTop}`);
      if (c.offsetWidth - c.clientWidth > 2 || c.offsetHeight - c.clientHeight > 2) s.push(`${name} draws scroll bars`);
    }
    return s;
  });
  // A label above its control stays clear of every other label and control of its window, a text the program writes of
// its lists and fields.
  const overlapping = (names) => page.evaluate((panels) => {
    const faults = [];
    const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
    for (const name of panels) {
      const ctrls = [...document.querySelectorAll(`[data-panel="${name}"] > .client > .ctrl:not(.hidden)`)];
      const boxes = ctrls.map((c) => ({ what: c.dataset.constant, box: c.getBoundingClientRect() }));
      for (const c of ctrls) {
        const label = c.querySelector(':scope > .label');
        if (!label || !label.textContent.trim()) continue;
        // The text as drawn, not its box's nominal width.
        const range = document.createRange();
        range.selectNodeContents(label);
        const box = range.getBoundingClientRect();
        const others = boxes.filter((b) => b.what !== c.dataset.constant);
        for (const o of ctrls.filter((x) => x !== c).map((x) => x.querySelector(':scope > .label')).filter(Boolean)) {
          const r = document.createRange();
          r.selectNodeContents(o);
          others.push({ what: `${o.parentElement.dataset.constant}'s label`, box: r.getBoundingClientRect() });
        }
        for (const o of others) if (meets(box, o.box)) faults.push(`${name}.${c.dataset.constant}'s label "${label.textContent}" runs into ${o.what}`);
      }
      // A heading or read-out the program writes stands clear of the lists and fields.
      for (const c of ctrls.filter((x) => x.querySelector(':scope > .text-msg')?.textContent.trim())) {
        const box = c.getBoundingClientRect();
        for (const o of boxes) {
          const kind = document.querySelector(`[data-panel="${name}"] > .client > .ctrl[data-constant="${o.what}"]`);
          if (o.what !== c.dataset.constant && kind?.querySelector('.listbox, input, textarea, select') && meets(box, o.box))
            faults.push(`${name}.${c.dataset.constant} "${c.textContent.trim()}" is drawn over ${o.what}`);
        }
      }
    }
    return faults;
  }, names);
  // The strip chart's y-axis numbers, top and bottom, as drawn on its canvas, with where they stand on the screen and
  // the strip chart window's client area there.
  const yLabels = () => page.evaluate((sel) => {
    const canvas = document.querySelector(sel)?.querySelector('canvas');
    const boxes = (canvas && window.__canvasText.boxes.get(canvas)) ?? [];
    const column = Math.max(...boxes.map((b) => Math.round(b.x1)));
    const ys = boxes.filter((b) => Math.round(b.x1) === column).sort((a, b) => a.y - b.y);
    if (ys.length < 2) return null;
    const r = canvas.getBoundingClientRect(), k = r.height / canvas.height;
    const client = document.querySelector('[data-panel="SCHART"] > .client').getBoundingClientRect();
    return [Number(ys[0].text), Number(ys[ys.length - 1].text), Math.round(r.top + ys[0].y * k),
      Math.round(r.top + ys[ys.length - 1].y * k), Math.round(client.top), Math.round(Math.min(client.bottom, innerHeight))];
  }, controlSelector('SCHART_STRIP'));
  const tileByMenu = async () => {
    await pickMenu(top, 'Window/Tile');
    await settled(page);
    // The windows are placed, then their controls, then the front end fits their text: all seen still.
    await steady(page, async () => JSON.stringify(await page.evaluate(() => [...document.querySelectorAll('.panel .ctrl')]
      .map((c) => c.getBoundingClientRect()).map((r) => [r.x, r.y, r.width, r.height].map(Math.round)))), 'the tiled windows');
  };
  const expectFits = async (windows, where) => {
    const faults = [];
    for (const [name, window] of Object.entries(windows)) faults.push(...(await outside(window, name)));
    faults.push(...(await scrolled()), ...(await uncut(Object.keys(windows))), ...(await overlapping(Object.keys(windows))));
    const text = await smallestText(page);
    if (text.least < MIN_TEXT_PX) faults.push(`text of ${text.least.toFixed(1)} px (${text.where})`);
    expect(faults.length === 0, `${where}: ${faults.join('; ')}`);
  };

  let yAxis = null;
  await test('the strip chart\'s axes, the SPC chart, the chart list and the alarm list are opened by mouse', async () => {
    // The range the program holds, as its Axes dialog shows it.
    await pickMenu(top, 'View/Axes...');
    const axes = panelOf(page, 'AXES');
    await axes.waitFor({ timeout: 15000 });
    yAxis = [Number(await control(page, 'AXES_YMAX').locator('input').inputValue()), Number(await control(page, 'AXES_YMIN').locator('input').inputValue())];
    await button(page, 'AXES_CANCEL').click();
    await axes.waitFor({ state: 'detached', timeout: 15000 });
    await pickMenu(top, 'Charts/SPC Chart List...');
    await list.waitFor({ timeout: 15000 });
    await listItems(page, 'SPC_LIST_CHARTS').filter({ has: page.locator('.item-text', { hasText: /^PRESSURE Mean$/ }) }).click();
    await button(page, 'SPC_LIST_VIEW').click();
    const wafers = panelOf(page, 'WAFERS');
    await wafers.waitFor({ timeout: 15000 });
    await button(page, 'WAFERS_OK').click();
    await spc.waitFor({ timeout: 15000 });
    await pickMenu(top, 'Alarms/Alarm List...');
    const apop = panelOf(page, 'APOP');
    await apop.waitFor({ timeout: 15000 });
    await control(page, 'APOP_COUNT').locator('input').fill('20');
    await control(page, 'APOP_COUNT').locator('input').press('Enter');
    await button(page, 'APOP_LIST').click();
    await alarms.waitFor({ timeout: 15000 });
    await listItems(page, 'REVIEW_ALARMS').first().waitFor({ timeout: 15000 });
  });

  const atSize = async ([width, height]) => {
    await page.setViewportSize({ width, height });
    await page.waitForFunction((w) => Math.abs(document.querySelector('[data-panel="TOP"]').offsetWidth - w) < 30, width, { timeout: 15000 });
    return `${width} x ${height}`;
  };
  for (const size of SIZES) {
    const where = await atSize(size);
    await test(`at ${where} four tiled windows show every control and their plots inside their tiles`, async () => {
      await tileByMenu();
      await expectFits({ SCHART: strip, SPC: spc, REVIEW: alarms, SPC_LIST: list }, `four windows at ${where}`);
      await shootMeasured(page, shots, `four_${where.replace(' x ', 'x')}.png`);
    });

    await test(`at ${where} the tiled strip chart's y axis reads the range the program holds, whole`, async () => {
      const labels = JSON.parse(await steady(page, async () => JSON.stringify(await yLabels()), 'the strip chart\'s axis'));
      expect(labels, 'the strip chart writes no y-axis numbers');
      const [high, low, highY, lowY, shownFrom, shownTo] = labels;
      expect(high === yAxis[0] && low === yAxis[1], `the y axis reads ${high}..${low}, the program holds ${yAxis[0]}..${yAxis[1]}`);
      expect(highY >= shownFrom && lowY <= shownTo, `the y-axis numbers stand at y ${highY}..${lowY}, the window shows ${shownFrom}..${shownTo}`);
    });
  }

  await button(page, 'SPC_LIST_DONE').click();
  await list.waitFor({ state: 'detached', timeout: 15000 });
  for (const size of SIZES.slice().reverse()) {
    const where = await atSize(size);
    await test(`at ${where} the alarm list tiled under the strip chart shows View Chart and Close with its rows`, async () => {
      await tileByMenu();
      await expectFits({ SCHART: strip, SPC: spc, REVIEW: alarms }, `three windows at ${where}`);
      await shootMeasured(page, shots, `three_${where.replace(' x ', 'x')}.png`);
      for (const name of ['REVIEW_VIEW', 'REVIEW_CLOSE', 'SPC_CP', 'SPC_CPK', 'SPC_CLOSE']) expect(await control(page, name).isVisible(), `${name} is not shown`);
      expect(await listItems(page, 'REVIEW_ALARMS').first().isVisible(), 'no alarm row is shown');
    });
  }

  // The chart of an alarm opened from the list takes its place among the tiled windows whole, and keeps it at Tile.
  // A point typed into Point, as a user steps to it; its run and value read-outs are then written.
  const stepTo = async (point, traceId, value) => {
    const field = control(page, 'SPC_POINT').locator('input');
    await field.fill(String(point));
    await field.press('Enter');
    const shown = async () => [await control(page, 'SPC_TRACE_ID').locator('input').inputValue(),
      await control(page, 'SPC_VALUE').locator('input').inputValue()];
    await page.waitForFunction(([t, v]) => document.querySelector(t)?.querySelector('input')?.value === v,
      [controlSelector('SPC_TRACE_ID'), traceId], { timeout: 15000 }).catch(async () => {
      throw new Error(`point ${point} shows ${(await shown()).join(', ')}, not ${traceId}`);
    });
    const [, now] = await shown();
    expect(value.test(now), `point ${point} (${traceId}) reads ${now}`);
    await settled(page);
    await steady(page, async () => JSON.stringify(await page.evaluate(() => [...document.querySelectorAll('.panel .ctrl')]
      .map((c) => c.getBoundingClientRect()).map((r) => [r.x, r.y, r.width, r.height].map(Math.round)))), 'the stepped chart');
  };
  await button(page, 'SPC_CLOSE').click();
  await spc.waitFor({ state: 'detached', timeout: 15000 });
  for (const size of SIZES) {
    const where = await atSize(size);
    await test(`at ${where} the chart of an alarm opens from the alarm list into its place whole, and stays whole tiled`, async () => {
      await listItems(page, 'REVIEW_ALARMS').filter({ hasText: 'PRESSURE Mean' }).first().click();
      await button(page, 'REVIEW_VIEW').click();
      await spc.waitFor({ timeout: 15000 });
      await page.waitForFunction((s) => /^Defects = \d{6} PPM/.test(document.querySelector(s)?.textContent ?? ''),
        controlSelector('SPC_DEFECTS'), { timeout: 15000 });
      await settled(page);
      await steady(page, async () => JSON.stringify(await page.evaluate(() => [...document.querySelectorAll('.panel .ctrl')]
        .map((c) => c.getBoundingClientRect()).map((r) => [r.x, r.y, r.width, r.height].map(Math.round)))), 'the opened chart');
      await expectFits({ SCHART: strip, SPC: spc, REVIEW: alarms }, `the alarm's chart opened at ${where}`);
      await tileByMenu();
      await expectFits({ SCHART: strip, SPC: spc, REVIEW: alarms }, `the alarm's chart tiled at ${where}`);
      await shootMeasured(page, shots, `alarm_chart_${where.replace(' x ', 'x')}.png`);
      // Stepping through the points writes the read-outs after Tile: tiled on LOT9's round mean, the next point's
      // mean to its last decimal gets its room too.
      await stepTo(-1, 'LOT9', /^100\.5$/);
      await tileByMenu();
      await expectFits({ SCHART: strip, SPC: spc, REVIEW: alarms }, `the alarm's chart tiled on a short value at ${where}`);
      await stepTo(0, 'LOT58', /^\d+\.\d{9}$/);
      await expectFits({ SCHART: strip, SPC: spc, REVIEW: alarms }, `a longer value written after Tile at ${where}`);
      await button(page, 'SPC_CLOSE').click();
      await spc.waitFor({ state: 'detached', timeout: 15000 });
    });
  }

  expect(session.pageErrors.length === 0, `page errors: ${session.pageErrors.join('; ')}`);
  await session.done();
}

main().catch(async (e) => {
  console.error(e);
  await session.finish(1);
});
