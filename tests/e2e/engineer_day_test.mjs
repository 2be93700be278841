// Browser test of an engineer's day with Vantrel or VantrelReview, by real clicks: the window sized to the browser at
// 1280 x 720 and 1920 x 1080 with no text below 11 px and the clock and legend both in sight, the tab's title, the
// slideshow and the setup and run commands saying how they ended, batch selection ticks that mean what they show,
// dimmed menu titles, a click in the SPC chart moving its read-out, text-field keys, and the strip chart's layout back
// after a tiled chart closes with its legend beside the graph; tall dialogs and tiled windows with their text readable
// and nothing overprinted, a tiled chart window showing its Close button without scrolling.
// The start checks and tiling run at both sizes; the day's steps at the size given, so that each program is tried
// at each size by one run of its own.
// Screenshots go to screenshots/ in the test's working directory.
// Usage: node engineer_day_test.mjs <bin directory> <Vantrel|VantrelReview> <1280x720|1920x1080>
//        <platform/web directory> <make_demo_dir> <setup file> <seed_compare_runs>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ProgramSession, answerPopup, control, expect, listItems, panelOf, pickMenu, settled, steady, stripButtonHeights, stripButtonsBackTo,
  mainWindowFitted,
  stripChartFills, tickTraceIds, noteCanvasText, smallestText, shootMeasured, MIN_TEXT_PX, expectDimmedTitles, controlSelector,
} from './harness.mjs';

const [binDir, edition, workSize, webDir, makeDemoDir, setupFile, seedRuns] = process.argv.slice(2);
const review = edition === 'VantrelReview';
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 280000 });
const test = (name, body) => session.test(name, body);
// The strip chart's buttons whose height tiling once took: the review program has no START/STOP.
const BUTTONS = review ? ['PAUSE', 'PLAY', 'EXIT', 'PRINT'] : ['START', 'PAUSE', 'PLAY', 'EXIT', 'PRINT'];

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  execFileSync(seedRuns, [session.work], { stdio: 'inherit' });
  session.start();
  const page = await session.openPage({ width: 1920, height: 1080 }, { initScript: noteCanvasText, scrollBars: true });

  const top = panelOf(page, 'TOP'), chart = panelOf(page, 'SCHART'), list = panelOf(page, 'SPC_LIST'), wafers = panelOf(page, 'WAFERS'), spc = panelOf(page, 'SPC');
  const popups = page.locator('.popup');
  const statusLine = page.locator('#status-line');
  // Waits for the status line to read `pattern`; what a command said there is a note, not a popup.
  const waitStatus = async (pattern, what) => {
    await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status-line')?.textContent ?? ''),
      pattern.source, { timeout: 30000 }).catch(async () => {
      throw new Error(`${what}: the status line reads ${JSON.stringify(await statusLine.textContent().catch(() => null))}`);
    });
    // It covers nothing a person needs: what lies beneath it, end to end, is the free part of the menu bar (looked at
    // again while a "Please wait" window still shades the page).
    const beneath = (good) => {
      const line = document.getElementById('status-line');
      const r = line.getBoundingClientRect();
      const over = [r.left + 2, r.left + r.width / 2, r.right - 2].map((x) => {
        const at = document.elementFromPoint(x, r.top + r.height / 2);
        return at?.classList.contains('menubar') ? '' : `${at?.className || at?.tagName} at x ${Math.round(x)}`;
      }).filter(Boolean);
      return good ? over.length === 0 : over;
    };
    if (await page.waitForFunction(beneath, true, { timeout: 5000 }).then(() => true, () => false)) return;
    const over = await page.evaluate(beneath, false);
    expect(over.length === 0, `${what}: the status line lies over ${over.join(', ')}`);
  };
  const shots = path.join(process.cwd(), 'screenshots', `engineer_day_${edition}_${workSize}`);
  const shootAt = (name) => shootMeasured(page, shots, name);
  const buttonHeights = () => stripButtonHeights(page, BUTTONS);
  // The texts of the clock and the legend that a person cannot read: at the left end, the middle or the right end of
  // each, the element on top is not the one that holds it.
  // Polled: a resize reaches the windows and the legend in separate changes.
  const coveredTexts = async () => {
    const covered = ([good, clocks]) => {
    const holders = [
      ...clocks.map((c) => document.querySelector(c)),
      ...document.querySelectorAll('[data-panel="LEGEND"] .list-item .item-text'),
    ];
    const covered = [];
    for (const el of holders) {
      if (!el) { covered.push('a clock control is missing'); continue; }
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const r = range.getBoundingClientRect();
        const y = r.top + r.height / 2;
        const hidden = [r.left + 1, r.left + r.width / 2, r.right - 1].some((x) => {
          // Text takes no clicks: what is hit there is the text itself or what it lies on, never something over it.
          const at = document.elementFromPoint(x, y);
          return !at || !(node.parentElement.contains(at) || at.contains(node.parentElement));
        });
        if (hidden) covered.push(`${el.dataset.constant ?? 'legend entry'} "${node.textContent.trim()}"`);
      }
    }
    return good ? covered.length === 0 : covered;
    };
    const clocks = [controlSelector('SCHART_CLOCK_TIME'), controlSelector('SCHART_CLOCK_DATE')];
    if (await page.waitForFunction(covered, [true, clocks], { timeout: 15000 }).then(() => true, () => false)) return [];
    return page.evaluate(covered, [false, clocks]);
  };
  // Text that does not fit its control or lies over another control of its window: buttons whose caption runs out
  // of them, and labels that cross another control's box.
  // Polled: a tiled window's text is fitted to its controls in a frame after they are placed.
  const overprintedIn = ([good, panels]) => {
    const faults = [];
    const boxes = (p) => [...p.querySelectorAll(':scope > .client > .ctrl')].filter((c) => c.getClientRects().length)
      .map((c) => ({ c, r: c.getBoundingClientRect() }));
    const crosses = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
    for (const name of panels) {
      const p = document.querySelector(`[data-panel="${name}"]`);
      if (!p) continue;
      const all = boxes(p);
      for (const { c } of all) {
        const b = c.querySelector(':scope > button');
        // A caption cut with an ellipsis is shown whole on hover.
        const cut = b && getComputedStyle(b).textOverflow === 'ellipsis' && b.title === b.textContent;
        if (b && !cut && b.textContent.length > 1 && (b.scrollWidth > b.clientWidth || b.scrollHeight > b.clientHeight))
          faults.push(`${name}.${c.dataset.constant} "${b.textContent}" does not fit its button`);
        const label = c.querySelector(':scope > .label');
        if (!label || !label.textContent.trim()) continue;
        const lr = label.getBoundingClientRect();
        for (const o of all) {
          if (o.c === c || o.c.contains(label) || o.c.classList.contains('decoration')) continue;
          if (crosses(lr, o.r)) faults.push(`${name}.${c.dataset.constant}'s label "${label.textContent}" lies over ${o.c.dataset.constant}`);
        }
      }
    }
    return good ? faults.length === 0 : faults;
  };
  const overprinted = async (names) => {
    if (await page.waitForFunction(overprintedIn, [true, names], { timeout: 10000 }).then(() => true, () => false)) return [];
    return page.evaluate(overprintedIn, [false, names]);
  };
  // The chart's key writes each of its texts whole inside its box, and the histogram's numbers under its axis stand
  // apart, however narrow tiling made them.
  // The strip chart's x axis is read from the seconds at its corners: the graph writes no sample counts under its
  // axis, only its y-axis numbers, all in one column (their right ends).
  const expectStripTextInOneColumn = async (where) => {
    const columns = await page.waitForFunction((strip) => {
      const ends = new Map();
      for (const canvas of document.querySelector(strip)?.querySelectorAll('canvas') ?? []) {
        for (const b of window.__canvasText.boxes.get(canvas) ?? []) ends.set(Math.round(b.x1), `${b.text} ending at x ${Math.round(b.x1)}`);
      }
      return ends.size ? [...ends.values()] : null;
    }, controlSelector('SCHART_STRIP'), { timeout: 15000 }).then((h) => h.jsonValue());
    expect(columns.length === 1, `${where}: the strip chart writes text in ${columns.length} columns: ${columns.join(', ')}`);
  };
  const expectChartTextsWhole = async (where) => {
    const faults = ([good, graphs]) => {
      const boxesOf = (name) => {
        const canvas = document.querySelector(graphs[name])?.querySelector('canvas');
        return { canvas, boxes: (canvas && window.__canvasText.boxes.get(canvas)) ?? [] };
      };
      const found = [];
      const key = boxesOf('LEGEND');
      if (!key.boxes.length) found.push('the key has no text');
      for (const b of key.boxes) {
        if (b.x0 < 0 || b.x1 > key.canvas.width) found.push(`the key's "${b.text}" runs from ${b.x0.toFixed(0)} to ${b.x1.toFixed(0)} of ${key.canvas.width}`);
      }
      const histogram = boxesOf('HISTOGRAM');
      const lowest = Math.max(...histogram.boxes.map((b) => b.y));
      const under = histogram.boxes.filter((b) => b.y === lowest).sort((a, b) => a.x0 - b.x0);
      if (under.length < 2) found.push(`the histogram has ${under.length} numbers under its axis`);
      for (let k = 1; k < under.length; k++) {
        if (under[k].x0 < under[k - 1].x1 + 2) found.push(`the histogram's "${under[k - 1].text}" and "${under[k].text}" run together`);
      }
      return good ? found.length === 0 : found;
    };
    // Polled: the tiled sizes reach the chart window's graphs in changes of their own.
    const graphs = { LEGEND: controlSelector('SPC_LEGEND'), HISTOGRAM: controlSelector('SPC_HISTOGRAM') };
    if (await page.waitForFunction(faults, [true, graphs], { timeout: 10000 }).then(() => true, () => false)) return;
    expect(false, `${where}: ${(await page.evaluate(faults, [false, graphs])).join('; ')}`);
  };
  const expectReadable = async (names, where) => {
    const faults = await overprinted(names);
    expect(faults.length === 0, `${where}: ${faults.join('; ')}`);
  };
  // The legend, a child window of the strip chart: across inside the strip chart window, between the status box and
  // the x-end label, right of the graph and not over it. A tiled strip chart may scroll: then its legend goes down
  // with the controls, past the window's lower edge.
  // Polled: the legend is placed after the strip chart's resize reaches the page.
  const expectLegendBesideGraph = async (where) => {
    const legendFaults = ([good, controls]) => {
      const client = document.querySelector('[data-panel="SCHART"] > .client');
      const box = (el) => el?.getBoundingClientRect();
      const at = (c) => box(document.querySelector(controls[c]));
      // A child window is placed by its client area: the legend's title bar may lie beside the status box.
      const c = box(client), l = box(document.querySelector('[data-panel="LEGEND"]'));
      const inner = box(document.querySelector('[data-panel="LEGEND"] > .client'));
      const strip = at('STRIP'), status = at('STATUS'), end = at('X_END');
      if (!l || !inner || !strip || !status || !end) return good ? false : ['the legend, graph, status or x-end label is missing'];
      const f = [];
      const show = (r) => `${Math.round(r.left)},${Math.round(r.top)}..${Math.round(r.right)},${Math.round(r.bottom)}`;
      if (l.left < c.left - 1 || l.right > c.right + 1) f.push(`the legend ${show(l)} runs out of the window ${show(c)}`);
      if (!client.classList.contains('scrolls') && (l.top < c.top - 1 || l.bottom > c.bottom + 1))
        f.push(`the legend ${show(l)} runs out of the window ${show(c)}`);
      if (inner.top < status.bottom - 1 || l.bottom > end.top + 1)
        f.push(`the legend ${show(inner)} is not between the status ${show(status)} and the x-end label ${show(end)}`);
      if (strip.right > l.left + 1) f.push(`the graph ${show(strip)} runs under the legend ${show(l)}`);
      return good ? f.length === 0 : f;
    };
    const controls = Object.fromEntries(['STRIP', 'STATUS', 'X_END'].map((c) => [c, controlSelector(`SCHART_${c}`)]));
    if (await page.waitForFunction(legendFaults, [true, controls], { timeout: 15000 }).then(() => true, () => false)) return;
    const faults = await page.evaluate(legendFaults, [false, controls]);
    expect(faults.length === 0, `${where}: ${faults.join('; ')}`);
  };
  // The windows whose maximise button cannot be clicked: hidden under a scroll bar or scrolled out of the window.
  const maximiseOutOfReach = (names) => page.evaluate((panels) => panels.filter((name) => {
    const b = document.querySelector(`[data-panel="${name}"] > .client > .ctrl:not(.hidden):not([data-constant]) > button`);
    if (!b) return true;
    const r = b.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !(at && (b === at || b.contains(at)));
  }), names);
  // The maximise buttons shown on the strip chart (the framework's picture button, top right).
  const maximiseShown = () => chart.locator(':scope > .client > .ctrl:not(.hidden):not([data-constant]) > button').count();
  const [workWidth, workHeight] = workSize.split('x').map(Number);
  const WORK = { width: workWidth, height: workHeight };
  const WORK_NAME = `${WORK.width} x ${WORK.height}`;
  const startHeights = {};
  const atSize = async (size) => {
    await page.setViewportSize(size);
    await mainWindowFitted(page);
  };
  const expectClockAndLegendSeen = async (size) => {
    const covered = await coveredTexts();
    expect(covered.length === 0, `at ${size} these cannot be read: ${covered.join(', ')}`);
  };

  if (review) {
    await test('the "Vantrel Review" popup is answered', async () => {
      await answerPopup(page, 'Version 6.96');
    });
  }

  await test('at 1920 x 1080 the main window fills the browser, the clock and legend are in sight and no text is below 11 px', async () => {
    await chart.waitFor({ timeout: 20000 });
    // Measured once the program has heard of the browser's size: before, its layout is that of a default screen.
    await mainWindowFitted(page);
    await panelOf(page, 'LEGEND').locator('.list-item').first().waitFor({ timeout: 15000 });
    await stripChartFills(page, true);
    startHeights[1920] = await buttonHeights();
    await expectClockAndLegendSeen('1920 x 1080');
    await expectStripTextInOneColumn('1920 x 1080');
    await shootAt(`engineer_day_${edition}_1920x1080.png`);
  });

  await test('at 1920 x 1080 the strip chart has its layout back after a tiled chart list closes', async () => {
    const before = await buttonHeights();
    await pickMenu(top, 'Charts/SPC Chart List...');
    await list.waitFor({ timeout: 15000 });
    await control(page, 'SCHART_TILE').locator('button').click();
    // Tiled: the strip chart no longer fills the main window.
    await stripChartFills(page, false);
    await settled(page);
    await expectLegendBesideGraph('1920 x 1080 tiled with the chart list');
    await control(page, 'SPC_LIST_DONE').locator('button').click();
    await list.waitFor({ state: 'detached', timeout: 15000 });
    await stripButtonsBackTo(page, before);
    expect(await maximiseShown() === 0, 'the lone strip chart still shows a maximise button');
    await expectClockAndLegendSeen('1920 x 1080 after tiling');
    await expectLegendBesideGraph('1920 x 1080 after tiling');
  });

  await test(`the tab is titled "${review ? 'Vantrel Review' : 'Vantrel'}"${review ? ' and there is no START/STOP' : ''}`, async () => {
    const title = review ? 'Vantrel Review' : 'Vantrel';
    await page.waitForFunction((t) => document.title === t, title, { timeout: 10000 })
      .catch(async () => { throw new Error(`the tab is titled ${JSON.stringify(await page.title())}`); });
    if (review) expect(!(await control(page, 'SCHART_START').isVisible()), 'START/STOP is shown');
  });

  await test('at 1280 x 720 the main window is sized to the browser, not shrunk, the clock and legend are in sight and no text is below 11 px', async () => {
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.waitForFunction(() => {
      const main = document.querySelector('[data-panel="TOP"]');
      return main.offsetWidth <= innerWidth && main.offsetWidth > innerWidth - 30 && main.offsetHeight <= innerHeight
        && document.getElementById('screen').dataset.scale === '1.0000';
    }, null, { timeout: 15000 });
    // The strip chart follows the main window in a change of its own.
    await stripChartFills(page, true);
    startHeights[1280] = await buttonHeights();
    for (const [b, h] of Object.entries(startHeights[1280])) expect(h >= 20, `${b} is ${h} px tall`);
    await expectClockAndLegendSeen('1280 x 720');
    await expectStripTextInOneColumn('1280 x 720');
    await shootAt(`engineer_day_${edition}_1280x720.png`);
  });
  await atSize(WORK);
  console.log(`${edition}: the engineer's steps run at ${WORK_NAME}`);

  await test('the current legend row reads clearly on its highlight', async () => {
    // Read off the row the page shows now: a resize redraws the legend's rows.
    const ratio = await page.waitForFunction(() => {
      const el = document.querySelector('[data-panel="LEGEND"] .list-item.current .coloured');
      if (!el?.isConnected) return null;
      const rgb = (c) => c.match(/\d+(\.\d+)?/g)?.slice(0, 3).map(Number);
      const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
      let bg = el;
      while (bg && getComputedStyle(bg).backgroundColor.match(/rgba\(.*, 0\)|transparent/)) bg = bg.parentElement;
      const [fore, back] = [rgb(getComputedStyle(el).color), bg && rgb(getComputedStyle(bg).backgroundColor)];
      if (!fore || !back) return null;
      const [a, b] = [lum(fore), lum(back)];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    }, null, { timeout: 10000 }).then((h) => h.jsonValue());
    expect(ratio >= 3, `the current row's text has a contrast of ${ratio.toFixed(2)}:1`);
  });

  await test('the alarm count\'s label is whole inside its popup', async () => {
    await pickMenu(top, 'Alarms/Alarm List...');
    const shown = panelOf(page, 'APOP');
    await shown.waitFor({ timeout: 15000 });
    const [label, box] = await Promise.all([control(page, 'APOP_COUNT').locator('.label').boundingBox(), shown.locator(':scope > .client').boundingBox()]);
    expect(label.x >= box.x && label.x + label.width <= box.x + box.width, `the label spans ${label.x}..${label.x + label.width}, the popup ${box.x}..${box.x + box.width}`);
    await page.keyboard.press('Escape');
    await shown.waitFor({ state: 'detached', timeout: 15000 });
  });

  // Channel Setup is taller than 720 px, not than 1080.
  if (WORK.height < 844) {
    await test('a dialog taller than the browser scrolls the page instead of shrinking its text', async () => {
      await pickMenu(top, 'Configure/Channel Setup...');
      const setup = panelOf(page, 'CHAN');
      await setup.waitFor({ timeout: 15000 });
      const m = await smallestText(page);
      expect(m.scale === 1 && m.least >= MIN_TEXT_PX, `text of ${m.least.toFixed(1)} px (${m.where}) at scale ${m.scale}`);
      // Its lowest control is reached by scrolling the page, as a person does with the wheel.
      const lowest = setup.locator('.ctrl').last();
      const bottom = async () => (await lowest.boundingBox()).y + (await lowest.boundingBox()).height;
      // (Seen once the dialog has all its controls: a slow machine draws it in steps.)
      const tall = await page.waitForFunction(() => {
        const c = document.querySelectorAll('[data-panel="CHAN"] .ctrl');
        return c.length > 0 && c[c.length - 1].getBoundingClientRect().bottom > 720;
      }, null, { timeout: 15000 }).then(() => true, () => false);
      expect(tall && await bottom() > 720, 'the dialog fits the browser: nothing to scroll');
      await page.mouse.move(640, 400);
      for (let k = 0; k < 30 && (await bottom()) > 720; k++) { await page.mouse.wheel(0, 200); await settled(page); }
      expect(await bottom() <= 720, 'the page does not scroll to the dialog\'s bottom');
      await shootAt(`engineer_day_${edition}_channel_setup_1280x720.png`);
      await page.mouse.wheel(0, -5000);
      // A channel's name stops taking characters at its 32.
      const name = control(page, 'SUB_NAME_1').locator('input');
      await name.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type('CHANNEL_NAME_'.repeat(4));
      expect(await name.inputValue() === 'CHANNEL_NAME_'.repeat(4).slice(0, 32), `the name field holds ${JSON.stringify(await name.inputValue())}`);
      // A one-line field keeps Ctrl+A, X and V too.
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Control+X');
      expect(await name.inputValue() === '', `Ctrl+X left ${JSON.stringify(await name.inputValue())} in the name field`);
      await page.keyboard.press('Control+V');
      expect(await name.inputValue() === 'CHANNEL_NAME_'.repeat(4).slice(0, 32), `Ctrl+V gave ${JSON.stringify(await name.inputValue())}`);
      await control(page, 'CHAN_CANCEL').locator('button').click();
      await setup.waitFor({ state: 'detached', timeout: 15000 });
    });
  }

  await test('a slideshow of charts without data says so in the status line', async () => {
    await pickMenu(top, 'Charts/Chart Slideshow');
    await waitStatus(/^None of the active charts has data to display\.$/, 'the slideshow');
    expect(await popups.count() === 0, 'a popup was shown');
  });

  await test('Save and Pack Database end with a note in the status line', async () => {
    await pickMenu(top, 'File/Save');
    await waitStatus(/^Process ".+" saved\.$/, 'Save');
    await pickMenu(top, 'File/Pack Database');
    await waitStatus(/^Database packed\.$/, 'Pack Database');
  });

  await test('Open says which setup it opened', async () => {
    await pickMenu(top, 'File/Open...');
    const chooser = popups.filter({ hasText: 'Please select a setup file...' });
    await chooser.waitFor({ timeout: 15000 });
    await chooser.locator('.buttons button').first().click();
    await chooser.waitFor({ state: 'detached', timeout: 15000 });
    await waitStatus(/^Process ".+" opened\.$/, 'Open');
  });

  await test('Export warns before it replaces an existing file, then says where it wrote', async () => {
    for (const round of [1, 2]) {
      await pickMenu(top, 'File/Export...');
      const chooser = popups.filter({ hasText: 'Export setup as...' });
      await chooser.waitFor({ timeout: 15000 });
      await chooser.locator('input.response').fill(path.join(session.work, 'day.Vantrel'));
      await chooser.locator('.buttons button', { hasText: 'Save' }).click();
      if (round === 2) {
        await chooser.locator('.replace').filter({ hasText: 'day.Vantrel already exists' }).waitFor({ timeout: 10000 });
        // The second note reads as the first: it counts as new only when the line is written again after this.
        await statusLine.evaluate((line) => {
          window.notesSince = 0;
          new MutationObserver(() => { window.notesSince++; }).observe(line, { childList: true, characterData: true, subtree: true });
        });
        await chooser.locator('button[data-button="Replace"]').click();
      }
      await chooser.waitFor({ state: 'detached', timeout: 15000 });
      if (round === 2) await page.waitForFunction(() => window.notesSince > 0, null, { timeout: 30000 });
      await waitStatus(/^Process exported to .*day\.Vantrel\.$/, `export ${round}`);
      expect(fs.existsSync(path.join(session.work, 'day.Vantrel')), 'no export file');
    }
  });

  await test('ticks on single trace IDs end "Select all" and the chart holds only those runs', async () => {
    await pickMenu(top, 'Charts/SPC Chart List...');
    await list.waitFor({ timeout: 15000 });
    await listItems(page, 'SPC_LIST_CHARTS').filter({ has: page.locator('.item-text', { hasText: /^PRESSURE Mean$/ }) }).click();
    await control(page, 'SPC_LIST_VIEW').locator('button').click();
    await wafers.waitFor({ timeout: 15000 });
    await tickTraceIds(page, ['LOT3', 'LOT5', 'LOT7']);
    await control(page, 'WAFERS_OK').locator('button').click();
    await spc.waitFor({ timeout: 15000 });
    // Three points: the x axis runs over three positions, not the sixty runs of the batch.
    await page.waitForFunction((chart) => {
      const r = document.querySelector(chart)?.dataset.range?.split(',').map(Number);
      return r && r[0] >= -4 && r[0] < 0;
    }, controlSelector('SPC_CHART'), { timeout: 15000 });
    // The newest point is the newest ticked lot.
    await page.waitForFunction((id) => document.querySelector(id)?.querySelector('input')?.value.trim() === 'LOT7',
      controlSelector('SPC_TRACE_ID'), { timeout: 10000 }).catch(async () => {
      throw new Error(`the newest point is ${await control(page, 'SPC_TRACE_ID').locator('input').inputValue()}`);
    });
  });

  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    await test(`tiled at ${width} x ${height}, no caption runs out of its button uncut, no label lies over a control and the chart window shows its Close button`, async () => {
      await page.setViewportSize({ width, height });
      await mainWindowFitted(page);
      await control(page, 'SCHART_TILE').locator('button').click();
      await settled(page);
      await expectReadable(['SCHART', 'SPC', 'SPC_LIST'], `tiled at ${width} x ${height}`);
      await expectChartTextsWhole(`tiled at ${width} x ${height}`);
      await expectLegendBesideGraph(`tiled at ${width} x ${height}`);
      const unreachable = await maximiseOutOfReach(['SCHART', 'SPC', 'SPC_LIST']);
      expect(unreachable.length === 0, `tiled at ${width} x ${height} the maximise button cannot be clicked in ${unreachable.join(', ')}`);
      await shootAt(`engineer_day_${edition}_tiled_${width}x${height}.png`);
      // However small the tile, the chart window shows its Close button without scroll bars.
      const out = await page.evaluate((close) => {
        const client = document.querySelector('[data-panel="SPC"] > .client');
        const c = client.getBoundingClientRect();
        const b = document.querySelector(close).getBoundingClientRect();
        return { scrolls: client.scrollHeight > client.clientHeight + 1 || client.scrollWidth > client.clientWidth + 1,
          right: Math.max(0, b.right - (c.left + client.clientLeft + client.clientWidth)),
          below: Math.max(0, b.bottom - (c.top + client.clientTop + client.clientHeight)),
          before: Math.max(0, c.left - b.left, c.top - b.top) };
      }, controlSelector('SPC_CLOSE'));
      expect(!out.scrolls, 'the tiled chart window scrolls');
      expect(out.right + out.below + out.before === 0, `Close is ${JSON.stringify(out)} px out of the tiled chart window's box`);
    });
  }
  await atSize(WORK);
  await control(page, 'SCHART_TILE').locator('button').click();
  await settled(page);

  await test('with the SPC chart in front the dimmed menu titles look dimmed and do not open', async () => {
    // Done closes the chart list with the chart window in front of the strip chart: the menus that need the strip
    // chart in front are dimmed.
    await spc.locator(':scope > .titlebar > .title').click();
    await control(page, 'SPC_LIST_DONE').locator('button').click();
    await list.waitFor({ state: 'detached', timeout: 15000 });
    await expectDimmedTitles(top, ['File', 'Configure', 'Charts']);
  });

  await test('a click in the chart graph brings the read-out cursor to the point there', async () => {
    const graph = control(page, 'SPC_CHART').locator('canvas');
    const point = control(page, 'SPC_POINT').locator('input');
    const before = await point.inputValue();
    expect(before !== '-2', 'the read-out is at the oldest point already');
    const box = await graph.boundingBox();
    // Near the left end of the plot area: the oldest of the three points.
    await graph.click({ position: { x: 56, y: box.height / 2 } });
    await page.waitForFunction((p) => document.querySelector(p)?.querySelector('input')?.value === '-2',
      controlSelector('SPC_POINT'), { timeout: 10000 }).catch(async () => { throw new Error(`the point read-out stays ${before} (now ${await point.inputValue()})`); });
    // The oldest of the ticked lots.
    await page.waitForFunction((id) => document.querySelector(id)?.querySelector('input')?.value.trim() === 'LOT3',
      controlSelector('SPC_TRACE_ID'), { timeout: 10000 }).catch(async () => {
      throw new Error(`the oldest point is ${await control(page, 'SPC_TRACE_ID').locator('input').inputValue()}`);
    });
  });

  await test('the comment field keeps Ctrl+A, X and V and stops at its 64 bytes', async () => {
    const comment = control(page, 'SPC_COMMENT').locator('textarea');
    await comment.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('x'.repeat(70));
    expect((await comment.inputValue()).length === 64, `the field holds ${(await comment.inputValue()).length} characters`);
    // The 64 are bytes of what is stored: a character of two bytes counts twice.
    await page.keyboard.press('Control+A');
    await page.keyboard.type('\u00e9'.repeat(40));
    expect(await comment.inputValue() === '\u00e9'.repeat(32), `the field holds ${JSON.stringify(await comment.inputValue())}`);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('engineer note');
    expect(await comment.inputValue() === 'engineer note', `Ctrl+A did not select: ${await comment.inputValue()}`);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+X');
    expect(await comment.inputValue() === '', 'Ctrl+X left the text');
    await page.keyboard.press('Control+V');
    expect(await comment.inputValue() === 'engineer note', `Ctrl+V gave ${JSON.stringify(await comment.inputValue())}`);
    // Ctrl+C copies and leaves the text: pasted at the end it comes twice.
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+C');
    await page.keyboard.press('End');
    await page.keyboard.press('Control+V');
    expect(await comment.inputValue() === 'engineer noteengineer note', `Ctrl+C, V gave ${JSON.stringify(await comment.inputValue())}`);
  });

  await test('closing the tiled chart gives the strip chart its layout back', async () => {
    const tiled = await buttonHeights();
    await control(page, 'SPC_CLOSE').locator('button').click();
    await spc.waitFor({ state: 'detached', timeout: 15000 });
    // The strip chart fills the main window again (at 1920 x 1080 its buttons are as tall tiled as not).
    await stripChartFills(page, true);
    await stripButtonsBackTo(page, startHeights[WORK.width], `, ${JSON.stringify(tiled)} tiled`);
    await expectClockAndLegendSeen(`${WORK_NAME} after tiling`);
    await expectLegendBesideGraph(`${WORK_NAME} after tiling`);
    expect(await maximiseShown() === 0, 'the lone strip chart still shows a maximise button');
    await expectStripTextInOneColumn(`${WORK_NAME} after tiling`);
    await shootAt(`engineer_day_${edition}_after_tiling_${WORK.width}x${WORK.height}.png`);
  });

  // The question about pending setup changes: asked again at each click in the chart graph, once for a double click,
  // once for a drag of its cursor (where it is let go), never at each step of the drag.
  const pending = popups.filter({ hasText: 'Changes are pending.' });
  let asked = 0;
  const answerNo = async () => {
    await pending.waitFor({ timeout: 30000 });
    await pending.locator('.buttons button', { hasText: 'No' }).click();
    await pending.waitFor({ state: 'detached', timeout: 30000 });
    asked++;
  };
  // Answers the questions the program asks until `done` holds: one command asks at most once, never again right
  // after its No.
  const answeringNo = async (done, what) => {
    const until = Date.now() + 20000;
    let here = 0;
    while (Date.now() < until) {
      if (await done()) {
        await settled(page);
        expect(here + (await pending.count()) <= 1, `${what}: the question came ${here + (await pending.count())} times`);
        return;
      }
      if (await pending.count()) { await answerNo(); here++; }
      else await pending.waitFor({ timeout: 500 }).catch(() => {});
    }
    throw new Error(`${what} not within 20 s`);
  };
  await test('after a setup change each click in the chart asks once, a double click once, a cursor drag once where it is let go', async () => {
    await pickMenu(top, 'Configure/Acquisition Rate...');
    const rate = panelOf(page, 'DAQSET');
    await rate.waitFor({ timeout: 15000 });
    const ring = control(page, 'DAQSET_RATE').locator('select');
    const options = await ring.locator('option').allTextContents();
    const current = options[Number(await ring.inputValue())];
    const other = options.find((o) => o !== current);
    await ring.selectOption({ label: other });
    await control(page, 'DAQSET_OK').locator('button').click();
    await rate.waitFor({ state: 'detached', timeout: 15000 });
    await pickMenu(top, 'Charts/SPC Chart List...');
    await answeringNo(() => list.isVisible(), 'the chart list');
    await listItems(page, 'SPC_LIST_CHARTS').filter({ has: page.locator('.item-text', { hasText: /^PRESSURE Mean$/ }) }).click();
    await control(page, 'SPC_LIST_VIEW').locator('button').click();
    await answeringNo(() => wafers.isVisible(), 'the batch selection');
    await control(page, 'WAFERS_OK').locator('button').click();
    await answeringNo(() => spc.isVisible(), 'the chart window');
    await settled(page);
    if (await pending.count()) await answerNo();
    const graph = control(page, 'SPC_CHART').locator('canvas');
    // Taken once the window has its place: a chart window tiled while the list closes moves after it is shown.
    const box = JSON.parse(await steady(page, async () => JSON.stringify(await graph.boundingBox()), 'the chart graph'));
    const y = box.y + box.height / 2;
    asked = 0;
    await page.mouse.click(box.x + box.width / 2, y);
    await answerNo();
    // The cursor is where the click put it: a drag from there to the left end of the plot.
    const at = { range: (await control(page, 'SPC_CHART').getAttribute('data-range')).split(',').map(Number) };
    const point = Number(await control(page, 'SPC_POINT').locator('input').inputValue());
    const [x0, x1] = at.range;
    const px = (x) => box.x + 48 + ((x - x0) / (x1 - x0)) * (box.width - 62);
    await page.mouse.move(px(point), y);
    await page.mouse.down();
    for (let k = 1; k <= 8; k++) {
      await page.mouse.move(px(point) + ((px(x0) - px(point)) * k) / 8, y);
      await settled(page);
    }
    expect(await pending.count() === 0, 'the question came during the drag');
    await page.mouse.up();
    await answerNo();
    // Whatever the program asks after the No reaches the page before its answer to a later request.
    await settled(page);
    expect(await pending.count() === 0, 'the question came back after No');
    expect(asked === 2, `asked ${asked} times for a click and a drag`);
    // A double click asks once: its second click lands on the question its first one raised, as on any desktop.
    asked = 0;
    await page.mouse.dblclick(box.x + box.width / 2, y);
    await answerNo();
    await settled(page);
    expect(await pending.count() === 0, 'a double click asked twice');
    expect(asked === 1, `asked ${asked} times for a double click`);
  });

  // The run commands and Import come after the setup change: they ask about it first.
  const runSelection = panelOf(page, 'SC_SEL');
  await test('a copy of runs says how many it copied and where', async () => {
    // The chart window and the chart list close first: the File menu is dimmed while one of them is in front.
    if (await spc.count()) {
      await control(page, 'SPC_CLOSE').locator('button').click();
      await answeringNo(async () => (await spc.count()) === 0, 'the closed chart window');
    }
    if (await list.count()) {
      await control(page, 'SPC_LIST_DONE').locator('button').click();
      await answeringNo(async () => (await list.count()) === 0, 'the closed chart list');
    }
    await page.waitForFunction(() => !document.querySelector('[data-panel="TOP"] .menubar > .menu.dimmed'), null, { timeout: 15000 });
    await pickMenu(top, 'File/Copy Traces and SPC Data To...');
    await answeringNo(() => runSelection.isVisible(), 'the run selection');
    const lot = listItems(page, 'SC_SEL_RUNS').filter({ hasText: 'LOT60' });
    await lot.scrollIntoViewIfNeeded();
    await lot.locator('input[type="checkbox"]').click();
    await page.waitForFunction((runs) => [...(document.querySelector(runs)?.querySelectorAll('.list-item') ?? [])]
      .some((r) => r.textContent.includes('LOT60') && r.querySelector('input')?.checked), controlSelector('SC_SEL_RUNS'), { timeout: 10000 });
    await control(page, 'SC_SEL_OK').locator('button').click();
    const dialog = popups.filter({ hasText: 'Please select a location for the data.' });
    await dialog.waitFor({ timeout: 15000 });
    await dialog.locator('button.new-folder').click();
    await dialog.locator('input.folder-name').fill('Copies');
    await dialog.locator('.make-folder button').click();
    await page.waitForFunction(() => document.querySelector('.popup .where')?.textContent.endsWith('/Copies'), null, { timeout: 15000 });
    await dialog.locator('.buttons button[data-button="Select"]').click();
    await dialog.waitFor({ state: 'detached', timeout: 15000 });
    await waitStatus(/^1 run copied to .*\/Copies\.$/, 'the copy');
    expect((await popups.count()) === 0, 'a popup was shown');
    const copies = path.join(session.work, 'Copies');
    expect(fs.readdirSync(copies).some((f) => f.toUpperCase() === 'VT_INFO.DBF'), 'the folder holds no run table');
    expect(fs.readdirSync(path.join(copies, 'SC_DATA')).length === 1, 'the run\'s trace was not copied');
  });

  await test('a deletion of runs says how many it deleted', async () => {
    await pickMenu(top, 'File/Delete Runs...');
    await answeringNo(() => runSelection.isVisible(), 'the run selection');
    const lot = listItems(page, 'SC_SEL_RUNS').filter({ has: page.locator('.item-text', { hasText: /^LOT59\s*$/ }) });
    await lot.scrollIntoViewIfNeeded();
    await lot.locator('input[type="checkbox"]').click();
    await page.waitForFunction((runs) => [...(document.querySelector(runs)?.querySelectorAll('.list-item') ?? [])]
      .some((r) => /^LOT59\s*$/.test(r.querySelector('.item-text')?.textContent ?? '') && r.querySelector('input')?.checked),
    controlSelector('SC_SEL_RUNS'), { timeout: 10000 });
    await control(page, 'SC_SEL_OK').locator('button').click();
    await waitStatus(/^1 run deleted\.$/, 'the deletion');
    expect((await popups.count()) === 0, 'a popup was shown');
  });

  await test('a new process of record says which run and wafer it is', async () => {
    await pickMenu(top, 'File/Process of Record...');
    await answeringNo(() => runSelection.isVisible(), 'the run selection');
    await listItems(page, 'SC_SEL_RUNS').filter({ has: page.locator('.item-text', { hasText: /^LOT60\s*$/ }) }).click();
    // The run's wafers that have a trace: its one wafer.
    await listItems(page, 'SC_SEL_WAFERS').filter({ hasText: /^1$/ }).waitFor({ timeout: 15000 });
    await control(page, 'SC_SEL_OK').locator('button').click();
    await answeringNo(async () => (await runSelection.count()) === 0, 'the closed run selection');
    await waitStatus(/^Process of record: LOT60, wafer 1\.$/, 'the process of record');
    expect(fs.readdirSync(session.work).some((f) => /^\d{8}\.POR$/i.test(f) && fs.statSync(path.join(session.work, f)).size > 100),
      'no process-of-record trace was written');
  });

  // Last: the imported setup becomes the current process.
  await test('Import says which setup it imported', async () => {
    await pickMenu(top, 'File/Import...');
    const chooser = popups.filter({ hasText: 'Please select a setup file...' });
    await answeringNo(() => chooser.isVisible(), 'the file dialog');
    await chooser.locator('input.response').fill(path.join(session.work, 'day.Vantrel'));
    await chooser.locator('.buttons button').first().click();
    await chooser.waitFor({ state: 'detached', timeout: 15000 });
    await waitStatus(/^Process "day" imported\.$/, 'Import');
  });

  if (session.pageErrors.length) console.log(`page errors: ${session.pageErrors.join('; ')}`);
  expect(session.pageErrors.length === 0, 'the page reported errors');
  await session.stopProgram();
  await session.done();
}

main().catch(async (e) => {
  console.error(e);
  await session.finish(1);
});
