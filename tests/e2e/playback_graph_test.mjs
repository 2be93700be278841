// Browser test of the playback graph after an overlay playback of a stored run, at 1280 x 720 and then 1920 x 1080: its
// tools' Zoom In X and Cursor 1 are drawn at once, the graph follows the browser as it grows, a second page shows the
// same plots, and the printed chart's ranges are those on the screen.
// Usage: node playback_graph_test.mjs <bin directory> <Vantrel|VantrelReview> <platform/web directory> <make_demo_dir>
//        <setup file> <seed_compare_runs>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ProgramSession, answerPopup, answering, button, control, controlSelector, expect, listItems, panelOf, pressed, settled,
} from './harness.mjs';

const [binDir, edition, webDir, makeDemoDir, setupFile, seedRuns] = process.argv.slice(2);
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 200000 });
const test = (name, body) => session.test(name, body);
const GRAPH = controlSelector('SCHART_PLAYBACK');

// What a page's playback graph shows: its ranges as drawn, its plot count, the canvas's width and the cursors' columns.
const drawn = (page) => page.evaluate((g) => {
  const el = document.querySelector(g);
  return el && { range: (el.dataset.range ?? '').split(',').map(Number), plots: Number(el.dataset.plots ?? -1),
    width: el.querySelector('canvas').width, cursors: el.dataset.cursors ?? '' };
}, GRAPH);

// How many rows of the plot area, in the canvas column `x` (CSS pixels), differ from the plot background: a cursor's
// vertical line covers nearly all of them.
const columnCover = (page, x) => page.evaluate(([g, cx]) => {
  const el = document.querySelector(g);
  const cv = el.querySelector('canvas');
  const k = cv.width / cv.clientWidth;
  const bg = el.dataset.background.match(/[0-9a-f]{2}/g).map((h) => parseInt(h, 16));
  // The plot area's rows: the graph's top and bottom margins (8 and 18 px) left out. The column given is rounded:
  // the line may lie in the one beside it.
  const top = Math.ceil(8 * k) + 1, bottom = Math.floor(cv.height - 18 * k) - 1;
  let most = 0;
  for (const col of [Math.round(cx * k) - 1, Math.round(cx * k), Math.round(cx * k) + 1]) {
    const d = cv.getContext('2d').getImageData(col, top, 1, bottom - top).data;
    let off = 0;
    for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - bg[0]) + Math.abs(d[i + 1] - bg[1]) + Math.abs(d[i + 2] - bg[2]) > 60) off++;
    most = Math.max(most, off / (d.length / 4));
  }
  return most;
}, [GRAPH, x]);

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  execFileSync(seedRuns, [session.work], { stdio: 'inherit' });
  session.start();
  const page = await session.openPage({ width: 1280, height: 720 }, { pdfViewer: true });
  const graph = control(page, 'SCHART_PLAYBACK');
  const sel = panelOf(page, 'SC_SEL');
  if (edition === 'VantrelReview') {
    await test('the "Vantrel Review" popup is answered', async () => {
      await answerPopup(page, 'Version 6.96');
    });
  }
  // Waits until the page's graph is drawn as `good` says, and gives what it shows.
  const drawnAs = async (good, what, on = page) => {
    let last = null;
    const until = Date.now() + 15000;
    while (Date.now() < until) {
      last = await drawn(on);
      if (last && good(last)) return last;
      await on.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    throw new Error(`${what}: the graph shows ${JSON.stringify(last)}`);
  };
  // A tool from the graph's right-click menu.
  const tool = async (name) => {
    const box = await graph.locator('canvas').boundingBox();
    await graph.locator('canvas').click({ button: 'right', position: { x: box.width / 2, y: box.height / 2 } });
    const tools = panelOf(page, 'TOOLS');
    await tools.waitFor({ timeout: 15000 });
    await listItems(page, 'TOOLS_TOOLS').filter({ hasText: new RegExp(`^\\s*${name}\\s*$`) }).click();
    await tools.waitFor({ state: 'detached', timeout: 15000 });
    await settled(page);
  };
  let played = null;

  await test('an overlay playback of the stored run draws its plots', async () => {
    await button(page, 'SCHART_PLAY').click();
    await sel.waitFor({ timeout: 15000 });
    const run = listItems(page, 'SC_SEL_RUNS').filter({ hasText: 'LOT60' });
    await run.locator('input[type="checkbox"]').click();
    await page.waitForFunction((l) => [...document.querySelector(l).querySelectorAll('.list-item')]
      .some((r) => r.textContent.includes('LOT60') && r.querySelector('input').checked), controlSelector('SC_SEL_RUNS'), { timeout: 10000 });
    await control(page, 'SC_SEL_DESTINATION').locator('select').selectOption({ label: 'Strip Chart Overlay with Auto X Scale' });
    await button(page, 'SC_SEL_OK').click();
    await answerPopup(page, 'Do you want to add data to the current chart or create a new chart?').catch(() => {});
    const asked = page.locator('.popup').filter({ hasText: 'create a new chart' });
    if (await asked.count()) await asked.locator('.buttons button', { hasText: 'Create a new chart' }).click();
    await page.waitForFunction((g) => !document.querySelector(g)?.closest('.ctrl')?.classList.contains('hidden')
      && document.querySelector(g)?.offsetWidth > 0, GRAPH, { timeout: 15000 });
    await answering(page, edition, async () => !(await pressed(page, 'SCHART_PLAY')), 'the end of the playback', 90000);
    played = await drawnAs((d) => d.plots > 0, 'after the playback');
  });

  // The same steps at each size; the browser grows from the first to the second with the graph zoomed and its cursor
  // on, and both are drawn again at once.
  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    const where = `${width} x ${height}`;
    if (width !== page.viewportSize().width) {
      await test(`at ${where} the graph is drawn again at its new size with the same ranges and cursor`, async () => {
        const before = await drawn(page);
        await page.setViewportSize({ width, height });
        const after = await drawnAs((d) => d.width > before.width, 'after the browser grew');
        expect(after.range.join() === before.range.join(), `the ranges went from ${before.range} to ${after.range}`);
        const x = Number(after.cursors.split(',')[0]);
        expect(await columnCover(page, x) > 0.9, `the cursor at x ${x} is not drawn at the new size`);
      });
    }

    await test(`at ${where} Zoom In X draws the middle half of the x range at once`, async () => {
      expect(played, 'nothing was played');
      const before = await drawn(page);
      const [x0, x1] = before.range;
      await tool('Zoom In X');
      const zoomed = await drawnAs((d) => d.range[1] - d.range[0] < x1 - x0, 'after Zoom In X');
      const [z0, z1] = zoomed.range;
      expect(z0 > x0 && z1 < x1 && z1 - z0 <= (x1 - x0) * 0.75, `the x range went from ${x0}..${x1} to ${z0}..${z1}`);
      expect(zoomed.plots === played.plots, `${zoomed.plots} plots drawn after the zoom, ${played.plots} before`);
    });

    await test(`at ${where} Cursor 1 draws its line`, async () => {
      // A cursor left on from the size before is taken off first: Cursor 1 switches it.
      if ((await drawn(page)).cursors !== '') {
        await tool('Cursor 1');
        await drawnAs((d) => d.cursors === '', 'after Cursor 1 took the cursor off');
      }
      await tool('Cursor 1');
      const shown = await drawnAs((d) => d.cursors !== '', 'after Cursor 1');
      const x = Number(shown.cursors.split(',')[0]);
      const cover = await columnCover(page, x);
      expect(cover > 0.9, `the cursor's column at x ${x} is ${Math.round(cover * 100)} % drawn`);
    });

    await test(`at ${where} a second page shows the same plots and ranges`, async () => {
      const first = await drawn(page);
      const second = await session.context.newPage();
      await second.setViewportSize({ width, height });
      await second.goto(session.url);
      const other = await drawnAs((d) => d.plots === first.plots && d.range.join() === first.range.join(),
        `the second page (the first shows ${JSON.stringify(first)})`, second);
      expect(other.cursors !== '' && await columnCover(second, Number(other.cursors.split(',')[0])) > 0.9,
        'the second page draws no cursor line');
      await second.close();
      await page.bringToFront();
    });

    await test(`at ${where} the printed chart has the ranges of the screen`, async () => {
      const screen = (await drawn(page)).range;
      const pdf = path.join(session.work, 'printPDF', 'Chart.pdf');
      fs.rmSync(pdf, { force: true });
      await button(page, 'SCHART_PRINT').click();
      const dialog = page.locator('.popup').filter({ hasText: 'Please enter a file name...' });
      // Bounds, not paces: a sanitizer build beside many other tests may take tens of seconds to answer and print.
      await dialog.waitFor({ timeout: 60000 });
      const tab = session.context.waitForEvent('page', { timeout: 90000 });
      await dialog.locator('.buttons button[data-button="Save"]').click();
      await (await tab).close();
      const printed = printedRanges(pdf);
      // Each end as the print writes it, with its decimals.
      const same = (text, value) => Number(text) === Number(value.toFixed(text.split('.')[1]?.length ?? 0));
      expect(same(printed.x0, screen[0]) && same(printed.x1, screen[1]) && same(printed.y0, screen[2]) && same(printed.y1, screen[3]),
        `the print spans x ${printed.x0}..${printed.x1}, y ${printed.y0}..${printed.y1}; the screen ${screen}`);
    });
  }

  expect(session.pageErrors.length === 0, `the page reported errors: ${session.pageErrors.join('; ')}`);
  await session.stopProgram();
  await session.done();
}

// The printed axes' end labels, as written: the numbers of the page's lowest row of numbers (the x axis) and those
// right-aligned in one column left of the chart (the y axis), from the words pdftotext finds with their boxes.
function printedRanges(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  const numbers = [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">(-?\d+(?:\.\d+)?)<\/word>/g)]
    .map((m) => ({ x: Number(m[1]), y: Number(m[2]), right: Number(m[3]), text: m[4] }));
  const lowest = Math.max(...numbers.map((w) => w.y));
  const xs = numbers.filter((w) => w.y === lowest).sort((a, b) => a.x - b.x);
  const column = numbers.filter((w) => w.y !== lowest && w.right < xs[0].right).sort((a, b) => a.y - b.y);
  expect(xs.length >= 2 && column.length >= 2, `the print's numbers: ${numbers.map((w) => w.text).join(' ')}`);
  return { x0: xs[0].text, x1: xs[xs.length - 1].text, y0: column[column.length - 1].text, y1: column[0].text };
}

main().catch(async (e) => {
  console.error(e);
  await session.finish(1);
});
