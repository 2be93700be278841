// Browser test of a person with a mouse at 1280 x 720: the main window fits the view (screenshots at three
// sizes), every menu item is reached by clicks, each window or popup it opens is on top, inside the view and
// closes by its close box and by Esc; submenus stay open on a diagonal into them (also at 1920 x 1080); File > Delete
// deletes only setup files, after asking; Exit ends the page.
// Usage: node menu_walk_test.mjs <bin directory> <Vantrel|VantrelReview> <platform/web directory>
//        <screenshot directory> <make_demo_dir> <setup file>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, answerPopup, expect, panelOf, control, pickMenu, openMenu, menuItem, settled, mainWindowFitted } from './harness.mjs';

const [binDir, edition, webDir, shotDir, makeDemoDir, setupFile] = process.argv.slice(2);
const review = edition === 'VantrelReview';
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 400000 });
const test = (name, body) => session.test(name, body);
const VIEW = { width: 1280, height: 720 };
const SIZES = [{ width: 1280, height: 720 }, { width: 1400, height: 900 }, { width: 1920, height: 1080 }];

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  session.start();
  const page = await session.openPage(VIEW);
  const top = panelOf(page, 'TOP');
  const bar = top.locator(':scope > div > .menubar');
  const popups = page.locator('.popup');

  // What is open now: the shown windows (by handle) and the blocking popups (by id).
  const openNow = async () => ({
    panels: await page.locator('.panel:not(.hidden)').evaluateAll((els) => els.map((e) => e.dataset.handle)),
    popups: await popups.evaluateAll((els) => els.map((e) => e.dataset.popup)),
  });
  // Whatever opened since `before`: a blocking popup first, else the newest window.
  const opened = async (before) => {
    const now = await openNow();
    const popup = now.popups.find((id) => !before.popups.includes(id));
    if (popup) return { kind: 'popup', el: page.locator(`.popup[data-popup="${popup}"]`) };
    const panel = now.panels.find((h) => !before.panels.includes(h));
    if (panel) return { kind: 'panel', el: page.locator(`.panel[data-handle="${panel}"]`) };
    return null;
  };
  // Whatever opened since `before`, once the program has handled every click sent so far.
  const waitOpened = async (before) => {
    await settled(page);
    return opened(before);
  };
  // On top: Playwright's trial click on its title bar fails when anything covers it; inside the view: its box.
  const onTopInside = async (o, what) => {
    const title = o.el.locator(':scope > .titlebar');
    await title.click({ trial: true, timeout: 15000 });
    // While a popup is installed the main window's menus are out of reach: something else is under the mouse there.
    if (await page.locator('.panel.modal-host, .panel.modal-under').count()) {
      const reached = await bar.locator('.menu').first().evaluate((m) => {
        const r = m.getBoundingClientRect();
        return m.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      });
      expect(!reached, `${what}: the main window's menu can still be clicked`);
    }
    const b = await o.el.boundingBox();
    // A window taller than the view starts at its top, and the page scrolls to its bottom.
    const scrolls = await page.evaluate(() => document.scrollingElement.scrollHeight);
    const reachable = b && (b.y + b.height <= VIEW.height + 1 || (b.y <= 1 && b.y + b.height <= scrolls + 1));
    expect(b && b.x >= -1 && b.y >= -1 && b.x + b.width <= VIEW.width + 1 && reachable,
      `${what} lies outside the view: ${JSON.stringify(b)}`);
  };
  const closeBox = (o) => o.el.locator(':scope > .titlebar button').last();
  // Closes `o` the chosen way; popups that follow (a question, a notice) are closed the same way.
  const closeAll = async (o, how, what) => {
    for (let depth = 0; o && depth < 4; depth++) {
      const before = await openNow();
      if (how === 'box') await closeBox(o).click({ timeout: 15000 });
      else await page.keyboard.press('Escape');
      const closed = await o.el.waitFor({ state: 'hidden', timeout: 15000 }).then(() => true, () => false);
      expect(closed, `${what}: not closed by ${how === 'box' ? 'its close box' : 'Esc'}`);
      o = await waitOpened(before);
      if (o) console.log(`${edition}: ${what}: then "${(await o.el.locator('.titlebar .title').first().innerText()).trim()}"`);
    }
  };
  // After a failed step: whatever is left open is cancelled so the next step starts from the main window.
  const recover = async () => {
    for (let i = 0; i < 6; i++) {
      const p = popups.last();
      if (await p.count()) await p.locator('.buttons button').last().click({ timeout: 2000 }).catch(() => {});
      else if (await top.evaluate((el) => el.classList.contains('modal-host') || el.classList.contains('modal-under'))) await page.keyboard.press('Escape');
      else return;
      await settled(page);
    }
  };
  // The window follows a new view size once the program has fitted its main window to it (the page tells it the
  // size only after the view has stayed put a moment) and the page has drawn what it sent: a menu opened before
  // then moves or closes under the pointer as the windows are fitted and tiled anew.
  const redrawn = async () => {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await mainWindowFitted(page);
    await settled(page);
  };

  if (review) {
    await test('the "Vantrel Review" popup is answered', async () => {
      await answerPopup(page, 'Version 6.96');
    });
  }

  await test('the main window fits the view at 1280 x 720, 1400 x 900 and 1920 x 1080', async () => {
    await top.waitFor({ timeout: 20000 });
    await control(page, 'SCHART_STRIP').waitFor({ timeout: 20000 });
    fs.mkdirSync(shotDir, { recursive: true });
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await redrawn();
      for (const part of ['TOP', 'SCHART', 'LEGEND']) {
        const b = await panelOf(page, part).boundingBox();
        expect(b && b.x >= 0 && b.y >= 0 && b.x + b.width <= size.width + 1 && b.y + b.height <= size.height + 1,
          `${part} at ${size.width} x ${size.height}: ${JSON.stringify(b)}`);
      }
      const shot = path.join(shotDir, `main_window_${edition}_${size.width}x${size.height}.png`);
      await page.screenshot({ path: shot });
      console.log(`screenshot: ${shot}`);
    }
    await page.setViewportSize(VIEW);
    await redrawn();
  });

  await test('colours are picked from swatches, never typed as numbers', async () => {
    await pickMenu(top, 'Configure/Channel Setup...');
    const channels = panelOf(page, 'SUB');
    await channels.waitFor({ timeout: 10000 });
    const swatches = channels.locator('input[type=color]');
    expect(await swatches.count() === 32, `${await swatches.count()} colour swatches`);
    expect(await swatches.first().inputValue() === '#c0001a', `channel 1 shows ${await swatches.first().inputValue()}`);
    const values = await swatches.evaluateAll((els) => els.slice(0, 9).map((e) => e.value));
    expect(new Set(values).size === 9, `the demo's channels share colours: ${values}`);
    await page.keyboard.press('Escape');
    await channels.waitFor({ state: 'detached', timeout: 10000 });
  });
  await recover();

  // The page's clock, taken over once, stands still from now on until resumed; it runs only as a test moves it on.
  let clockTaken = false;
  const stopClock = async () => {
    if (!clockTaken) await page.clock.install();
    clockTaken = true;
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  };

  await test('a diagonal move toward a submenu\'s third item keeps it open across the rows below; straight down opens theirs', async () => {
    const staticRow = await openMenu(top, ['Charts', 'Static Channel Charts']);
    const stepRow = menuItem(top, 'Charts/Step Channel Charts');
    const staticSub = staticRow.locator(':scope > .menu-list');
    const stepSub = stepRow.locator(':scope > .menu-list');
    const from = await staticRow.boundingBox();
    const start = { x: from.x + 30, y: from.y + from.height / 2 };
    await page.mouse.move(start.x, start.y);
    await staticSub.waitFor({ timeout: 5000 });
    // Every time the Step Channel Charts submenu is shown during the move is noted.
    await stepSub.evaluate((list) => {
      window.__stepShown = 0;
      new MutationObserver(() => { if (list.style.display !== 'none') window.__stepShown++; })
        .observe(list, { attributes: true, attributeFilter: ['style'] });
    });
    const third = staticSub.locator(':scope > .menu-item').nth(2);
    const to = await third.boundingBox();
    const end = { x: to.x + 20, y: to.y + to.height / 2 };
    expect(end.y - start.y > from.height * 1.5, 'the third item is not below the next row');
    // The page's clock stands still during the move: however slowly a busy machine delivers it, the pointer never
    // rests (300 ms) on the rows it crosses, as a person's quick move does not.
    await stopClock();
    try {
      await page.mouse.move(end.x, end.y, { steps: 25 });
      const shown = await page.evaluate(() => window.__stepShown);
      expect(shown === 0, `the move opened Step Channel Charts' submenu ${shown} times`);
      expect(await staticSub.isVisible(), 'the Static Channel Charts submenu closed');
      const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.menu-item')?.querySelector(':scope > span')?.textContent, [end.x, end.y]);
      expect(under === (await third.locator(':scope > span').first().innerText()), `the pointer ended on ${under}`);
    } finally {
      await page.clock.resume();
    }
    // Back on Static Channel Charts, then straight down: Step Channel Charts opens its own submenu at once.
    await page.mouse.move(start.x, start.y, { steps: 5 });
    const below = await stepRow.boundingBox();
    await page.mouse.move(start.x, below.y + below.height / 2, { steps: 5 });
    await stepSub.waitFor({ timeout: 1000 });
    expect(!(await staticSub.isVisible()), 'the Static Channel Charts submenu stayed open beside Step Channel Charts\'');
    await page.keyboard.press('Escape');
  });
  await recover();

  // From a submenu's last row diagonally into its own submenu the pointer leaves every menu around it on the way: a
  // quick hand (18 steps 13 ms apart) keeps all of them open, and the click picks the item it aimed at.
  const DEEP = [
    { path: ['Charts', 'Step Channel Charts', 'GAS_B'], item: 'Step 1 Overshoot Maximum' },
    { path: ['Charts', 'Static Channel Charts', 'WAFER_IN'], item: 'Minimum' },
  ];
  for (const size of [VIEW, { width: 1920, height: 1080 }]) {
    for (const { path: menuPath, item } of DEEP) {
      await test(`at ${size.width} x ${size.height} a quick diagonal from ${menuPath.join(' > ')} into its submenu picks "${item}"`, async () => {
        await page.setViewportSize(size);
        await redrawn();
        // The pointer rests on the row until its submenu shows, as a person's would; menus that closed under it are
        // opened again (what was seen is told). Only then does the quick move start.
        let row, start;
        const sub = menuItem(top, menuPath).locator(':scope > .menu-list');
        for (let attempt = 1; ; attempt++) {
          row = await openMenu(top, menuPath);
          const from = await row.boundingBox();
          start = { x: from.x + 30, y: from.y + from.height / 2 };
          await row.evaluate((r) => { r.dataset.hovered = '1'; });
          await page.mouse.move(start.x, start.y, { steps: 3 });
          if (await sub.waitFor({ timeout: 5000 }).then(() => true, () => false)) break;
          const seen = await page.evaluate(([x, y]) => ({
            open: [...document.querySelectorAll('.menu.open, .menu-item.sub-open')].map((e) => e.firstChild.textContent.trim()),
            under: document.elementFromPoint(x, y)?.closest('.menu-item')?.firstChild.textContent,
          }), [start.x, start.y]);
          const same = await row.evaluate((r) => r.dataset.hovered === '1').catch(() => false);
          console.log(`${edition}: ${menuPath.join(' > ')}: no submenu under the resting pointer (open: ${seen.open.join(' > ')}; `
            + `under it: ${seen.under}; ${same ? 'same rows' : 'the rows were made anew'})`);
          expect(attempt < 3, `${menuPath.at(-1)}'s submenu did not open under the resting pointer`);
          if (await bar.locator('.menu.open').count()) await page.keyboard.press('Escape');
          await settled(page);
        }
        expect(await row.evaluate((r) => !r.nextElementSibling), `${menuPath.at(-1)} is not the last row of its submenu`);
        const target = sub.locator(':scope > .menu-item').filter({ has: page.locator(':scope > span', { hasText: new RegExp(`^${item}$`) }) });
        const to = await target.boundingBox();
        const end = { x: to.x + 20, y: to.y + to.height / 2 };
        const STEPS = 18;
        const at = (i) => ({ x: start.x + (end.x - start.x) * i / STEPS, y: start.y + (end.y - start.y) * i / STEPS });
        // The way crosses what lies outside every menu.
        const outside = await page.evaluate((points) => points.some(({ x, y }) => !document.elementFromPoint(x, y)?.closest('.menu-list')),
          Array.from({ length: STEPS }, (_, i) => at(i + 1)));
        expect(outside, 'the move never leaves the menus');
        const lists = menuPath.slice(1).map((_, i) => menuItem(top, menuPath.slice(0, i + 2)).locator(':scope > .menu-list'));
        await stopClock();
        try {
          for (let i = 1; i <= STEPS; i++) {
            await page.mouse.move(at(i).x, at(i).y);
            await page.clock.runFor(13);
          }
          for (const list of lists) expect(await list.isVisible(), 'a menu on the way closed');
          const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.menu-item')?.querySelector(':scope > span')?.textContent, [end.x, end.y]);
          expect(under === item, `the pointer ended on ${JSON.stringify(under)}`);
        } finally {
          await page.clock.resume();
        }
        const before = await openNow();
        await page.mouse.down();
        await page.mouse.up();
        const o = await waitOpened(before);
        expect(o, `"${item}" opened nothing`);
        expect(await bar.locator('.menu.open').count() === 0, 'the menu stayed open after the pick');
        await closeAll(o, 'esc', `"${item}"`);
      });
      await recover();
    }
  }
  await page.setViewportSize(VIEW);
  await redrawn();

  // Every item that is not dimmed, in menu order, by its path of names; File > Exit comes last.
  const items = await bar.locator('.menu').evaluateAll((menus) => menus.map((m) => ({
    menu: m.firstChild.textContent.trim(),
    items: [...m.querySelectorAll(':scope > .menu-list > .menu-item')].map((r) => ({
      name: r.querySelector(':scope > span').textContent.trim(),
      dimmed: r.classList.contains('dimmed'),
      sub: [...r.querySelectorAll(':scope > .menu-list > .menu-item')].map((s) => ({
        name: s.querySelector(':scope > span').textContent.trim(),
        dimmed: s.classList.contains('dimmed'),
        leaf: !s.querySelector(':scope > .menu-list'),
      })),
    })),
  })));
  const walk = [];
  for (const m of items) {
    for (const it of m.items) {
      // Items two levels down (the chart menus' channels) open charts, which the chart test walks.
      if (it.sub.length) { for (const s of it.sub) if (s.leaf) walk.push({ path: [m.menu, it.name, s.name], dimmed: s.dimmed }); }
      else if (!(m.menu === 'File' && it.name === 'Exit')) walk.push({ path: [m.menu, it.name], dimmed: it.dimmed });
    }
  }
  expect(walk.length >= 10, `only ${walk.length} menu items found`);

  for (const it of walk) {
    if (it.dimmed) continue;
    const name = it.path.join(' > ');
    await test(`menu item "${name}" by mouse`, async () => {
      for (const how of ['box', 'esc']) {
        const before = await openNow();
        await pickMenu(top, it.path);
        let o = await waitOpened(before);
        // A long command's wait panel closes by itself: what the command shows after it is the window to check.
        if (o && (await o.el.getAttribute('data-panel').catch(() => null)) === 'WAIT') {
          await o.el.waitFor({ state: 'detached', timeout: 60000 });
          o = await waitOpened(before);
        }
        let title = o && (await o.el.locator('.titlebar .title').first().innerText({ timeout: 3000 }).catch(() => null));
        if (o && title === null) {
          o = await waitOpened(await openNow());
          title = o && (await o.el.locator('.titlebar .title').first().innerText({ timeout: 3000 }).catch(() => null));
        }
        if (!o || title === null) {
          console.log(`${edition}: "${name}" leaves nothing open`);
          return;
        }
        const what = `"${name}" ${o.kind} "${title.trim()}"`;
        await onTopInside(o, what);
        await closeAll(o, how, what);
      }
    });
    await recover();
  }

  if (!review) {
    await test('File > Delete lists only setup files, refuses a table and deletes a setup only after a yes', async () => {
      const setup = path.join(session.work, 'Setup');
      fs.mkdirSync(setup, { recursive: true });
      fs.writeFileSync(path.join(setup, 'Stray.Vantrel'), 'x');
      const tables = fs.readdirSync(session.work).filter((f) => /\.dbf$/i.test(f));
      expect(tables.length > 0, 'the demo directory holds no table');
      const chooser = popups.filter({ hasText: 'Please Select Setup to Delete...' });
      const open = async () => {
        await pickMenu(top, 'File/Delete...');
        await chooser.waitFor({ timeout: 10000 });
        await chooser.locator('.files .file').first().waitFor({ timeout: 10000 });
      };
      await open();
      const listed = await chooser.locator('.files > div').allInnerTexts();
      expect(listed.every((n) => /\.vantrel$/i.test(n)), `the dialog lists ${JSON.stringify(listed)}`);
      expect(listed.includes('Stray.Vantrel'), `the dialog lists ${JSON.stringify(listed)}`);
      // Typed names of a table, or of a file outside the folder, are refused and the dialog stays.
      for (const typed of ['CONFIG.DBF', '../' + tables[0], path.join(session.work, tables[0])]) {
        await chooser.locator('input.response').fill(typed);
        await chooser.locator('button[data-button="Select"]').click();
        await settled(page);
        expect(await chooser.count() === 1, `the dialog closed on ${typed}`);
        expect((await chooser.locator('.refusal').innerText()).startsWith('Choose a file'), `no reason shown for ${typed}`);
      }
      // A setup: the program asks first; No keeps it.
      await chooser.locator('.files .file', { hasText: 'Stray.Vantrel' }).click();
      await chooser.locator('button[data-button="Select"]').click();
      const ask = popups.filter({ hasText: 'Are you sure you want to delete the process setup "Stray"?' });
      await ask.waitFor({ timeout: 10000 });
      await ask.locator('button[data-button="No"]').click();
      await ask.waitFor({ state: 'detached', timeout: 10000 });
      expect(fs.existsSync(path.join(setup, 'Stray.Vantrel')), 'the setup was deleted after No');
      // Yes deletes it.
      await open();
      await chooser.locator('.files .file', { hasText: 'Stray.Vantrel' }).dblclick();
      await ask.waitFor({ timeout: 10000 });
      await ask.locator('button[data-button="Yes"]').click();
      await ask.waitFor({ state: 'detached', timeout: 10000 });
      await settled(page);
      expect(!fs.existsSync(path.join(setup, 'Stray.Vantrel')), 'the setup is still there after Yes');
      for (const t of tables) expect(fs.existsSync(path.join(session.work, t)), `the table ${t} is gone`);
    });
  }

  await test('the page raised no script errors', async () => {
    expect(session.pageErrors.length === 0, session.pageErrors.join('; '));
  });

  await test('File > Exit ends the program and the page says so', async () => {
    await pickMenu(top, 'File/Exit');
    // A question on the way out is answered yes.
    const ended = session.waitFor(() => session.exited, 'the end of the program', 20000).catch(() => null);
    while (!session.exited) {
      const asked = await Promise.race([ended.then(() => false), popups.first().waitFor({ timeout: 20000 }).then(() => true, () => false)]);
      if (!asked) break;
      await popups.first().locator('.buttons button').first().click({ timeout: 2000 }).catch(() => {});
    }
    expect(session.exited && session.exited.code === 0, `the program did not end cleanly: ${JSON.stringify(session.exited)}`);
    await page.locator('#status.ended').waitFor({ timeout: 20000 });
    expect((await page.locator('#status').innerText()).includes('has ended'), 'the page does not say the program ended');
  });

  await session.done();
}

main().catch((e) => { console.error(e); session.finish(1); });
