// Browser test of the Real-Time Testing window among tiled windows: during acquisition with real-time testing on, the
// window stays whole inside the strip chart and clear of its Tile and Stop after Window > Tile, after it is sized
// larger than the strip chart and after the browser shrinks from 1920 x 1080 to 1280 x 720; its Hide button and sizer
// can be reached and its newest alarm line is in sight, also when Tile or its sizer makes it smaller with more lines
// than it shows.
// Usage: node realtime_tile_test.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file>
//        <browser size: 1280x720 or 1920x1080>
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  ProgramSession, answering, button, control, controlSelector, expect, expectClass, listItems, menuItem, panelOf, pickMenu,
  pressed, settled, shoot, steady,
} from './harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, size] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 280000 });
const test = (name, body) => session.test(name, body);
const shots = path.join(process.cwd(), 'screenshots', `realtime_tile_${size}`);

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  session.start({ VANTREL_SIM_SPEED: '60' });
  const page = await session.openPage({ width, height }, { scrollBars: true });
  const top = panelOf(page, 'TOP'), strip = panelOf(page, 'SCHART'), alarms = panelOf(page, 'REVIEW');
  const realtime = panelOf(page, 'REALTIME');
  const lines = listItems(page, 'REALTIME_ALARMS');
  const hide = button(page, 'REALTIME_HIDE');
  const sizer = realtime.locator(':scope > .sizer');
  await strip.waitFor({ timeout: 20000 });

  // Every place of the window as the page draws it, once it has stopped moving.
  const still = () => steady(page, async () => JSON.stringify(await page.evaluate(() => [...document.querySelectorAll('.panel, .panel .ctrl')]
    .map((c) => c.getBoundingClientRect()).map((r) => [r.x, r.y, r.width, r.height].map(Math.round)))), 'the windows');
  // The whole window, title bar included, inside the strip chart's client area and the browser; Hide and the sizer
  // under nothing (Playwright's trial actions check that the mouse would reach them); the newest line in the list's sight.
  const expectWhole = async (where, stripButtons = ['SCHART_TILE', 'SCHART_START']) => {
    await settled(page);
    await still();
    const [win, room, view] = await Promise.all([realtime.boundingBox(), strip.locator(':scope > .client').boundingBox(),
      Promise.resolve(page.viewportSize())]);
    const inside = (b, r) => b.x >= r.x - 1 && b.y >= r.y - 1 && b.x + b.width <= r.x + r.width + 1 && b.y + b.height <= r.y + r.height + 1;
    const show = (b) => `${Math.round(b.x)},${Math.round(b.y)} ${Math.round(b.width)}x${Math.round(b.height)}`;
    expect(win && inside(win, room), `${where}: the window ${win ? show(win) : 'unboxed'} is not inside the strip chart's ${show(room)}`);
    expect(inside(win, { x: 0, y: 0, ...view }), `${where}: the window ${show(win)} runs out of the browser`);
    await hide.click({ trial: true, timeout: 5000 }).catch(() => { throw new Error(`${where}: Hide cannot be clicked`); });
    // The strip chart's own buttons stay in reach beside it.
    for (const name of stripButtons) {
      await button(page, name).click({ trial: true, timeout: 5000 })
        .catch(() => { throw new Error(`${where}: the strip chart's ${name} cannot be clicked`); });
    }
    await sizer.hover({ trial: true, timeout: 5000 }).catch(() => { throw new Error(`${where}: the sizer cannot be reached`); });
    // Each new alarm line draws the list anew: the line and the list are measured together, in one go of the page,
    // never one before a redraw and the other after it.
    const { row, box } = await page.evaluate((sel) => {
      const list = document.querySelector(sel);
      const rows = list ? list.querySelectorAll('.list-item') : [];
      const part = (r) => (r && r.width && r.height ? { x: r.x, y: r.y, width: r.width, height: r.height } : null);
      return { row: part(rows.length ? rows[rows.length - 1].getBoundingClientRect() : null), box: part(list?.getBoundingClientRect()) };
    }, `${controlSelector('REALTIME_ALARMS')} .listbox`);
    expect(row && box && row.y >= box.y - 1 && row.y + row.height <= box.y + box.height + 1,
      `${where}: the newest alarm line ${row ? show(row) : 'unboxed'} is out of the list's ${box ? show(box) : 'box'}`);
  };

  await test('with real-time testing on, acquisition shows the first alarm line; the alarm list opens beside it', async () => {
    await pickMenu(top, 'Configure/Real-Time Testing');
    await expectClass(menuItem(top, 'Configure/Real-Time Testing'), 'checked');
    await button(page, 'SCHART_START').click();
    await answering(page, 'Vantrel', async () => (await pressed(page, 'SCHART_START')) && (await lines.count()) >= 1,
      'the first alarm line', 120000);
    await realtime.waitFor({ timeout: 15000 });
    // A second main window: Tile shares the main window between them.
    await pickMenu(top, 'Alarms/Alarm List...');
    await panelOf(page, 'APOP').waitFor({ timeout: 15000 });
    await control(page, 'APOP_COUNT').locator('input').fill('20');
    await control(page, 'APOP_COUNT').locator('input').press('Enter');
    await button(page, 'APOP_LIST').click();
    await alarms.waitFor({ timeout: 15000 });
  });

  // The list's height, its line count and the last line wholly in its sight, measured in one go of the page. A long
  // list draws only the rows about its sight, its room holding the height of all of them.
  const ROW_SPAN = 16;
  const listView = () => page.evaluate(([sel, span]) => {
    const list = document.querySelector(sel);
    const r = list.getBoundingClientRect();
    const k = list.offsetHeight ? r.height / list.offsetHeight : 1;
    const top = r.top + list.clientTop * k, bottom = top + list.clientHeight * k;
    const room = list.querySelector('.list-room');
    const rows = [...list.querySelectorAll('.list-item')];
    const count = room ? Math.round(room.offsetHeight / span) : rows.length;
    const inSight = rows.filter((row) => {
      const b = row.getBoundingClientRect();
      return b.height > 0 && b.top >= top - 1 && b.bottom <= bottom + 1;
    }).map((row) => Number(row.dataset.index));
    return { height: Math.round(r.height), count, last: inSight.length ? Math.max(...inSight) : -1 };
  }, [`${controlSelector('REALTIME_ALARMS')} .listbox`, ROW_SPAN]);

  await test(`at ${size} the window stays whole inside the tiled strip chart, Hide and its newest line in sight`, async () => {
    // More lines than the list shows, then paused: no new line can bring the newest into sight, the list must keep it.
    const overflowing = () => page.evaluate((sel) => {
      const list = document.querySelector(sel);
      return !!list && list.scrollHeight > list.clientHeight + 20;
    }, `${controlSelector('REALTIME_ALARMS')} .listbox`);
    await answering(page, 'Vantrel', overflowing, 'more alarm lines than the list shows', 180000);
    await button(page, 'SCHART_PAUSE').click();
    await answering(page, 'Vantrel', () => pressed(page, 'SCHART_PAUSE'), 'the pause toggle pressed', 20000);
    await pickMenu(top, 'Window/Tile');
    // Paused, Start is dimmed.
    await expectWhole(`tiled at ${size}`, ['SCHART_TILE']);
    await shoot(page, shots, 'tiled.png');
    // Made smaller by its sizer: the list shows fewer lines, the same lines as before, the newest of them in sight.
    const before = await listView();
    expect(before.last === before.count - 1, `tiled at ${size}: the newest line ${before.count - 1} is not in sight (${before.last} is)`);
    const grip = await sizer.boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + grip.width / 2 - 40, grip.y + grip.height / 2 - 60, { steps: 4 });
    await page.mouse.up();
    await expectWhole(`made smaller by its sizer at ${size}`, ['SCHART_TILE']);
    const after = await listView();
    expect(after.height < before.height - ROW_SPAN, `made smaller at ${size}: the list is ${after.height} high, before ${before.height}`);
    expect(after.count === before.count, `made smaller at ${size}: the list holds ${after.count} lines, before ${before.count}`);
    expect(after.last === after.count - 1,
      `made smaller at ${size}: the last line in sight is ${after.last}, not the newest, ${after.count - 1}`);
    await button(page, 'SCHART_PAUSE').click();
    await answering(page, 'Vantrel', async () => !(await pressed(page, 'SCHART_PAUSE')), 'the pause toggle released', 20000);
  });

  await test('sized larger than the strip chart on a 1920 x 1080 page, it stays inside it, and inside it at 1280 x 720', async () => {
    if (width !== 1920) {
      await page.setViewportSize({ width: 1920, height: 1080 });
      await page.waitForFunction(() => Math.abs(document.querySelector('[data-panel="TOP"]').offsetWidth - 1920) < 30, null, { timeout: 15000 });
      await expectWhole('tiled again at 1920 x 1080');
    }
    const grip = await sizer.boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + 900, grip.y + 700, { steps: 8 });
    await page.mouse.up();
    await expectWhole('sized larger at 1920 x 1080');
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.waitForFunction(() => Math.abs(document.querySelector('[data-panel="TOP"]').offsetWidth - 1280) < 30, null, { timeout: 15000 });
    await expectWhole('the same size at 1280 x 720');
    await shoot(page, shots, 'sized_1280x720.png');
  });

  await test('Hide hides the window, and the strip chart\'s Stop under it can be clicked', async () => {
    // The window sized as large as the strip chart covers its buttons; each new alarm shows it again, so one may
    // come after Hide, or between Hide and Stop: then it is hidden again, as a person would. Hide must hide it
    // unless a new alarm line came after the click.
    const linesNow = () => page.evaluate((sel) => {
      const box = document.querySelector(sel);
      const room = box?.querySelector('.list-room');
      return room ? room.style.height : String(box?.querySelectorAll('.list-item').length ?? -1);
    }, `${controlSelector('REALTIME_ALARMS')} .listbox`);
    for (let attempt = 1; ; attempt++) {
      const before = await linesNow();
      await hide.click();
      const outcome = await page.waitForFunction(([panelSel, listSel, was]) => {
        const win = document.querySelector(panelSel);
        const r = win?.getBoundingClientRect();
        if (!win || !win.checkVisibility({ visibilityProperty: true }) || !r.width || !r.height) return 'hidden';
        const box = document.querySelector(listSel);
        const room = box?.querySelector('.list-room');
        const now = room ? room.style.height : String(box?.querySelectorAll('.list-item').length ?? -1);
        return now !== was ? 'shown again by a new alarm line' : false;
      }, ['[data-panel="REALTIME"]', `${controlSelector('REALTIME_ALARMS')} .listbox`, before],
      { timeout: 15000, polling: 'raf' }).then((h) => h.jsonValue(), () => {
        throw new Error(`Hide did not hide the window and no new alarm line came (attempt ${attempt})`);
      });
      if (outcome !== 'hidden') {
        expect(attempt < 10, `the window was ${outcome} after each of ${attempt} Hide clicks`);
        continue;
      }
      const stopped = await button(page, 'SCHART_START').click({ timeout: 10000 }).then(() => true, (e) => {
        if (attempt >= 10) throw e;
        return false;
      });
      if (stopped) break;
    }
    await answering(page, 'Vantrel', async () => !(await pressed(page, 'SCHART_START')), 'the toggle released', 20000);
  });

  expect(session.pageErrors.length === 0, `page errors: ${session.pageErrors.join('; ')}`);
  await session.done();
}

main().catch(async (e) => {
  console.error(e);
  await session.finish(1);
});
