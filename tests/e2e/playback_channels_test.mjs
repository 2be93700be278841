// Browser test of the playback channel choice by mouse at one browser size: ALL and single channels untick each other, a replay draws exactly the channels ticked, and the list names the ticked run's channels.
// Usage: node playback_channels_test.mjs <bin directory> <Vantrel|VantrelReview> <1280x720|1920x1080>
//        <platform/web directory> <make_demo_dir> <setup file> <seed_compare_runs>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ProgramSession, answerPopup, answering, button, control, controlSelector, expect, listItems, panelOf, pressed, shoot, steady,
} from './harness.mjs';

const [binDir, edition, size, webDir, makeDemoDir, setupFile, seedRuns] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 170000 });
const test = (name, body) => session.test(name, body);
const shots = path.join(process.cwd(), 'screenshots', `playback_channels_${edition}_${size}`);

// The demo process's channel names (ETCH, current) and those the seeding gives process DEPO's four channels.
const namesOf = (text) => text.split(/\s+/).filter(Boolean).map((pair) => pair.split(':')[1]);
const etchNames = namesOf(/^channel_names\s*=\s*(.*)$/m.exec(fs.readFileSync(setupFile, 'utf8'))[1]);
const DEPO_NAMES = ['RF_REFL', 'HE_FLOW', 'MATCH_C1', 'ESC_VOLT'];
// LOT60 holds one wafer of twenty blocks; the graph shows each block of each channel as a plot of its own.
const TRACED_BLOCKS = 20;

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  execFileSync(seedRuns, [session.work, 'second_process'], { stdio: 'inherit' });
  session.start();
  const page = await session.openPage({ width, height });
  if (edition === 'VantrelReview') await answerPopup(page, 'Version 6.96');
  const chart = panelOf(page, 'SCHART');
  const sel = page.locator('[data-panel="SC_SEL"]:not(.hidden)');
  const choice = panelOf(page, 'CHOOSE');
  const channelRows = listItems(page, 'CHOOSE_CHANNELS', choice);
  const runRow = (id) => listItems(page, 'SC_SEL_RUNS', sel).filter({ has: page.locator('.item-text', { hasText: new RegExp(`^\\+?${id}\\s*$`) }) });
  const labels = async () => (await channelRows.locator('.item-text').allInnerTexts()).map((t) => t.trim());

  // What the channel list shows ticked, waited for until it reads `want`.
  const ticked = () => page.evaluate((list) => [...document.querySelectorAll(`[data-panel="CHOOSE"] ${list} .list-item`)]
    .filter((r) => r.querySelector('input')?.checked).map((r) => r.querySelector('.item-text').textContent.trim()),
  controlSelector('CHOOSE_CHANNELS'));
  const expectTicked = async (want, after) => {
    await page.waitForFunction(([list, w]) => {
      const on = [...document.querySelectorAll(`[data-panel="CHOOSE"] ${list} .list-item`)]
        .filter((r) => r.querySelector('input')?.checked).map((r) => r.querySelector('.item-text').textContent.trim());
      return JSON.stringify(on) === JSON.stringify(w);
    }, [controlSelector('CHOOSE_CHANNELS'), want], { timeout: 10000 }).catch(async () => {
      throw new Error(`after ${after} the channel list shows ${JSON.stringify(await ticked())} ticked, not ${JSON.stringify(want)}`);
    });
  };
  const tick = async (name) => {
    await channelRows.filter({ has: page.locator('.item-text', { hasText: new RegExp(`^${name}$`) }) })
      .locator('input[type="checkbox"]').click();
  };
  // Opens Play's run list.
  const openRuns = async () => {
    await chart.waitFor({ timeout: 20000 });
    await button(page, 'SCHART_PLAY').click();
    await sel.waitFor({ timeout: 15000 });
  };
  // Ticks or unticks one run, seen so once the program has taken it; a tick puts the run under the cursor.
  const tickRun = async (id, on = true) => {
    await runRow(id).locator('input[type="checkbox"]').click();
    await page.waitForFunction(([runs, re, want]) => [...document.querySelectorAll(runs + ' .list-item')]
      .some((r) => new RegExp(re).test(r.querySelector('.item-text').textContent.trim()) && r.querySelector('input')?.checked === want),
    [`[data-panel="SC_SEL"]:not(.hidden) ${controlSelector('SC_SEL_RUNS')}`, `^\\+?${id}\\s*$`, on], { timeout: 10000 });
  };
  const openChannels = async () => {
    await button(page, 'SC_SEL_CHOOSE_CHANNELS', sel).click();
    await choice.waitFor({ timeout: 15000 });
    await channelRows.first().waitFor({ timeout: 15000 });
  };
  const closeChannels = async () => {
    await button(page, 'CHOOSE_OK', choice).click();
    await choice.waitFor({ state: 'detached', timeout: 15000 });
  };

  await test('two ticked channels untick ALL, ALL unticks them, and the replay draws exactly those two', async () => {
    await openRuns();
    await tickRun('LOT60');
    await openChannels();
    const shown = await labels();
    expect(JSON.stringify(shown) === JSON.stringify(['ALL', ...etchNames]), `the channel list of LOT60 reads ${JSON.stringify(shown)}`);
    await expectTicked(['ALL'], 'opening a fresh choice');
    const [a, b] = [etchNames[1], etchNames[3]];
    await tick(a);
    await expectTicked([a], `a tick on ${a}`);
    await tick(b);
    await expectTicked([a, b], `a tick on ${b}`);
    await tick('ALL');
    await expectTicked(['ALL'], 'a tick on ALL');
    await tick(a);
    await tick(b);
    await expectTicked([a, b], `ticks on ${a} and ${b} again`);
    await shoot(page, shots, 'two_channels_ticked.png');
    await closeChannels();

    const ring = control(page, 'SC_SEL_DESTINATION', sel).locator('select');
    const options = await ring.locator('option').allInnerTexts();
    await ring.selectOption(String(options.indexOf('Strip Chart with Auto X Scale')));
    await button(page, 'SC_SEL_OK', sel).click();
    const graph = controlSelector('SCHART_PLAYBACK');
    await page.waitForFunction((g) => Number(document.querySelector(g)?.dataset.plots ?? 0) > 0, graph, { timeout: 60000 });
    await answering(page, edition, async () => !(await pressed(page, 'SCHART_PLAY')), 'the end of the replay', 60000);
    const plots = await steady(page, () => page.evaluate((g) => Number(document.querySelector(g).dataset.plots), graph), 'the plots');
    expect(plots === 2 * TRACED_BLOCKS,
      `the playback graph shows ${plots} plots, not the ${2 * TRACED_BLOCKS} of two channels of ${TRACED_BLOCKS} blocks`);
    const legend = (await listItems(page, 'LEGEND_CHANNELS').locator('.item-text').allInnerTexts()).map((t) => t.trim());
    expect(JSON.stringify(legend) === JSON.stringify([a, b]), `the legend names ${JSON.stringify(legend)}`);
    await shoot(page, shots, 'two_channels_replayed.png');
  });

  await test('Channels... names the channels of the run ticked, of either process', async () => {
    await openRuns();
    await tickRun('DEPO61');
    await openChannels();
    const depo = await labels();
    // Channels an earlier choice offered stay listed, under the names this process gives them.
    expect(JSON.stringify(depo.slice(0, 1 + DEPO_NAMES.length)) === JSON.stringify(['ALL', ...DEPO_NAMES])
      && !depo.some((n) => etchNames.includes(n)), `the channel list of DEPO61 reads ${JSON.stringify(depo)}`);
    await shoot(page, shots, 'second_process_channels.png');
    await closeChannels();
    // Back to the run of the current process in the same run list.
    await tickRun('DEPO61', false);
    await tickRun('LOT60');
    await openChannels();
    const etch = await labels();
    expect(JSON.stringify(etch) === JSON.stringify(['ALL', ...etchNames]), `the channel list of LOT60 reads ${JSON.stringify(etch)}`);
    await closeChannels();
    await button(page, 'SC_SEL_CANCEL', sel).click();
    await sel.waitFor({ state: 'detached', timeout: 15000 });
    await page.waitForFunction((play) => !document.querySelector(`${play} button.pressed`), controlSelector('SCHART_PLAY'),
      { timeout: 15000 });
  });

  await session.stopProgram();
  await session.done();
}

main().catch(async (e) => { console.error(e); await session.finish(1); });
