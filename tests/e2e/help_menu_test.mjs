// Browser test of Help > Help from the menu bar: with the SPC chart, the alarm window or the batch comparison in front,
// the help viewer opens that window's topic, as F1 does, at 1280 x 720 and at 1920 x 1080. A recording "xchm" on the
// program's PATH stands in for the viewer, with a display named for it.
// Usage: node help_menu_test.mjs <bin directory> <Vantrel|VantrelReview> <platform/web directory> <make_demo_dir>
//        <setup file> <seed_compare_runs>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, answerPopup, button, control, expect, panelOf, pickMenu, settled } from './harness.mjs';

const [binDir, edition, webDir, makeDemoDir, setupFile, seedRuns] = process.argv.slice(2);
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 200000 });
const test = (name, body) => session.test(name, body);
const SIZES = [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }];

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  execFileSync(seedRuns, [session.work, 'alarms'], { stdio: 'inherit' });
  // The viewer writes one line per start: its arguments.
  const viewerDir = path.join(session.root, 'viewer');
  const log = path.join(session.root, 'help.log');
  fs.mkdirSync(viewerDir);
  fs.writeFileSync(path.join(viewerDir, 'xchm'), `#!/bin/sh\necho "$@" >> '${log}'\n`, { mode: 0o755 });
  session.start({ DISPLAY: ':99', WAYLAND_DISPLAY: undefined, PATH: `${viewerDir}:${process.env.PATH}` });
  const page = await session.openPage(SIZES[0]);
  const top = panelOf(page, 'TOP');
  const started = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : []);
  // The topic of the viewer that `act` starts; the starts are counted before it, as the viewer may come at once.
  const topicOf = async (what, act) => {
    const before = started().length;
    await act();
    const lines = await session.waitFor(() => started().length > before && started(), `the help viewer for ${what}`, 15000)
      .catch(async (e) => { throw new Error(`${e.message}; the page shows ${JSON.stringify(await page.locator('.popup').allInnerTexts())}`); });
    expect(lines.length === before + 1, `${what} started the viewer ${lines.length - before} times`);
    const topic = /--contextid=(\d+) \S*\/Vantrel\.chm$/.exec(lines[before]);
    expect(topic, `${what} started the viewer with "${lines[before]}"`);
    return Number(topic[1]);
  };

  if (edition === 'VantrelReview') {
    await test('the "Vantrel Review" popup is answered', async () => {
      await answerPopup(page, 'Version 6.96');
    });
  }

  // Each window as a person opens and closes it.
  const WINDOWS = [
    { panel: 'SPC', name: 'the SPC chart', topic: 1006,
      open: async () => {
        await pickMenu(top, ['Charts', 'Static Channel Charts', 'PRESSURE', 'Mean']);
        await panelOf(page, 'WAFERS').waitFor({ timeout: 15000 });
        await button(page, 'WAFERS_OK').click();
      },
      close: () => button(page, 'SPC_CLOSE').click() },
    { panel: 'REVIEW', name: 'the alarm window', topic: 1007,
      open: async () => {
        await pickMenu(top, 'Alarms/Alarm List...');
        await panelOf(page, 'APOP').waitFor({ timeout: 15000 });
        await button(page, 'APOP_LIST').click();
      },
      close: () => button(page, 'REVIEW_CLOSE').click() },
    { panel: 'COMPARE', name: 'the batch comparison', topic: 1008,
      open: () => pickMenu(top, 'Charts/Batch Comparison...'),
      close: () => button(page, 'COMPARE_DONE').click() },
  ];

  for (const size of SIZES) {
    const at = `${size.width} x ${size.height}`;
    await page.setViewportSize(size);
    await settled(page);
    for (const w of WINDOWS) {
      await test(`at ${at} Help > Help and F1 with ${w.name} in front open its topic ${w.topic}`, async () => {
        const win = panelOf(page, w.panel);
        await w.open();
        await win.waitFor({ timeout: 15000 });
        try {
          // In front by a click on its title, as a person brings a window forward.
          const title = win.locator(':scope > .titlebar > .title');
          await title.click();
          await settled(page);
          const byMenu = await topicOf(`Help > Help with ${w.name} in front`, () => pickMenu(top, 'Help/Help'));
          await title.click();
          const byKey = await topicOf(`F1 in ${w.name}`, () => page.keyboard.press('F1'));
          expect(byMenu === w.topic && byKey === w.topic,
            `with ${w.name} in front Help > Help opens topic ${byMenu} and F1 topic ${byKey}, not ${w.topic}`);
        } finally {
          // Closed whatever happened: the menus the next window is opened from are dimmed while this one is in front.
          await w.close();
          await win.waitFor({ state: 'detached', timeout: 15000 });
        }
      });
    }
  }

  await test('with only the strip chart shown Help > Help opens the main topic 1000', async () => {
    await panelOf(page, 'SCHART').locator(':scope > .titlebar > .title').click();
    await settled(page);
    const topic = await topicOf('Help > Help over the strip chart', () => pickMenu(top, 'Help/Help'));
    expect(topic === 1000, `the main window's help opens topic ${topic}`);
  });

  expect(session.pageErrors.length === 0, `the page reported errors: ${session.pageErrors.join('; ')}`);
  await session.stopProgram();
  await session.done();
}

main().catch(async (e) => {
  console.error(e);
  await session.finish(1);
});
