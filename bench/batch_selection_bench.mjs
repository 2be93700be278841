// Batch selection on a year of runs: the time from the Charts menu click to the batch-selection dialog shown with
// its rows, with a page open, and the bytes the page received for it, at each asked number of runs: the first
// opening, openings on an unchanged run table, and openings each after a wafer recorded on the simulated board (a
// new run row written by the program itself, as while the tool records).
// Usage: node batch_selection_bench.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file>
//          <seed_runs> <runs,runs,...>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, acquire, controlSelector, openMenu, panelOf } from '../tests/e2e/harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, seedRuns, runsArg] = process.argv.slice(2);
const AGAIN = 3, AFTER_A_RUN = 3;

// Wafer traces recorded so far.
const traces = (work) => (fs.existsSync(path.join(work, 'SC_DATA')) ? fs.readdirSync(path.join(work, 'SC_DATA')).length : 0);

async function measure(runs) {
  const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 1800000 });
  try {
    execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'ignore' });
    execFileSync(seedRuns, [session.work, String(runs)], { stdio: 'inherit' });
    // The chamber's wafers come quickly: a run is recorded in seconds.
    session.start({ VANTREL_SIM_SPEED: '60' });
    const page = await session.openPage({ width: 1280, height: 720 });
    let bytes = 0;
    page.on('websocket', (ws) => ws.on('framereceived', (f) => { bytes += f.payload.length; }));
    const top = panelOf(page, 'TOP');
    const wafers = panelOf(page, 'WAFERS');
    await top.waitFor({ timeout: 60000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? NaN;
    let sent = 0, pageBusy = 0;
    const open = async () => {
      const item = await openMenu(top, 'Charts/Step Channel Charts/RF_FWD/Step 1 Overshoot Maximum');
      await item.waitFor();
      const bytes0 = bytes, busy0 = await busy();
      const t0 = Date.now();
      await item.click();
      // Shown: the dialog is up, modal (so that Esc goes to it), with the newest runs in its trace-id list; looked
      // at every frame (a locator's wait looks less and less often, up to half a second apart, which the measure
      // would count).
      await page.waitForFunction(([n, list]) => {
        const traceList = document.querySelector(list);
        const modal = document.querySelector('[data-panel="TOP"]')?.classList.contains('modal-host');
        // (A page without the rows count holds every row in its list.)
        return modal && traceList && traceList.checkVisibility() && traceList.querySelectorAll('.list-item').length > 1 &&
          Number(traceList.dataset.rows ?? traceList.querySelectorAll('.list-item').length) >= n;
      }, [runs, controlSelector('WAFERS_TRACE_LIST')], { timeout: 600000, polling: 'raf' });
      const seconds = (Date.now() - t0) / 1000;
      sent = bytes - bytes0;
      pageBusy = (await busy()) - busy0;
      await page.keyboard.press('Escape');
      await wafers.waitFor({ state: 'hidden', timeout: 60000 }).catch(() => {});
      return seconds;
    };
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    // The first opening runs the lists' statements; the next ones, on the same run table, are answered with the
    // rows the first one read.
    const first = await open();
    const again = [];
    for (let k = 0; k < AGAIN; k++) again.push(await open());
    // A run recorded between openings: Start, one wafer's trace, Stop.
    const afterRun = [];
    for (let k = 0; k < AFTER_A_RUN; k++) {
      const before = traces(session.work);
      await acquire(page, 'bench', async () => traces(session.work) > before, 'a recorded wafer', 240000);
      afterRun.push(await open());
    }
    console.log(`batch_selection runs=${runs}: first ${first.toFixed(2)} s; again median ${median(again).toFixed(2)} s; ` +
      `after a new run median ${median(afterRun).toFixed(2)} s (last: page busy ${pageBusy.toFixed(2)} s, ` +
      `${(sent / 1e3).toFixed(1)} kB to the page)`);
  } finally {
    try { if (session.context) await session.context.close(); } catch { /* gone */ }
    if (session.child && !session.exited) session.child.kill('SIGKILL');
    clearTimeout(session.overall);
    fs.rmSync(session.root, { recursive: true, force: true });
  }
}

for (const runs of (runsArg ?? '10000,100000,1000000').split(',').map(Number)) await measure(runs);
process.exit(0);
