// The whole program on the simulated board with a page open: the page's frame rate at a given speed, and the
// highest clock speed at which acquisition drops no block, for 32 channels at a given rate.
// Usage: node program_bench.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file>
//          fps <rate> <speed> | maxspeed <rate> <speed,speed,...>
// BENCH_LOAD=N keeps N cores busy beside the program; BENCH_REPEAT=N runs each top speed N times and counts the runs
// that held; BENCH_PIN=<cpu list> (taskset's, e.g. 0,1) pins the program and the busy loops to those cores.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, answering, button, control, panelOf, pressed } from '../tests/e2e/harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, mode, rateArg, speedArg] = process.argv.slice(2);
// BENCH_LOAD=N keeps N cores busy beside the program (a loaded machine).
const LOAD = Number(process.env.BENCH_LOAD ?? 0);
const REPEAT = Math.max(1, Number(process.env.BENCH_REPEAT ?? 1));
const PIN = process.env.BENCH_PIN ?? '';
// A command run on the pinned cores, when asked.
const pinned = (command, args) => (PIN ? ['taskset', ['-c', PIN, command, ...args]] : [command, args]);
const rate = Number(rateArg ?? 100);
const RUN_MS = 30000;

// The demo process widened to 32 channels at the asked rate (the nine named channels keep their setup).
function setupFor(dir) {
  const text = fs.readFileSync(setupFile, 'utf8')
    .replace(/^channels = .*$/m, 'channels = 32')
    .replace(/^VantrelChannelStatusBits = .*$/m, 'VantrelChannelStatusBits = 0xFFFFFFFF')
    .replace(/^sample_rate_index = .*$/m, `sample_rate_index = ${rate}`);
  const file = path.join(dir, 'bench_setup.txt');
  fs.writeFileSync(file, text);
  // What the setup names beside it (its decision trees) comes along.
  const trees = path.join(path.dirname(setupFile), 'trees');
  if (fs.existsSync(trees)) fs.cpSync(trees, path.join(dir, 'trees'), { recursive: true });
  return file;
}

// One run of the program at `speed`: Start pressed on the page, then `measure(page)` while it acquires.
async function run(speed, measure) {
  const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 600000 });
  try {
    execFileSync(makeDemoDir, [setupFor(session.root), session.work], { stdio: 'ignore' });
    // Without the scenario's scheduled board error, any "Error = N" the chart shows is a lost block.
    const scenario = path.join(session.root, 'bench.scenario');
    fs.writeFileSync(scenario, fs.readFileSync(path.join(session.progDir, 'default.scenario'), 'utf8')
      .split('\n').filter((l) => !/^anomaly\s+\d+\s+fifo_error/.test(l)).join('\n'));
    session.command = pinned(...session.command);
    session.start({ VANTREL_SIM_SPEED: String(speed), VANTREL_SIM_SCENARIO: scenario });
    // Strip data to the page (binary frames), counted in the page itself: the browser's own tracing of every frame
    // to the bench would cost more than the page's work on a loaded machine.
    const page = await session.openPage(undefined, { initScript: countStripFrames });
    await panelOf(page, 'SCHART').waitFor({ timeout: 30000 });
    await button(page, 'SCHART_START').click();
    await answering(page, 'bench', () => pressed(page, 'SCHART_START'), 'acquisition running', 60000);
    // The notice that collection waits for the trigger is answered; the measure starts once scans arrive.
    await answering(page, 'bench', async () => (await scansShown(page)) > 0, 'scans on the strip chart', 120000);
    return await measure(page);
  } finally {
    try { if (session.context) await session.context.close(); } catch { /* gone */ }
    if (session.child && !session.exited) session.child.kill('SIGKILL');
    clearTimeout(session.overall);
    fs.rmSync(session.root, { recursive: true, force: true });
  }
}

// Counts the page's binary frames as they arrive: bytes, frames and what the same frames would take with every value
// as a float64 (the head says how many values each trace has).
const countStripFrames = `(() => {
  const counts = window.__stripFrames = { bytes: 0, frames: 0, asDoubles: 0 };
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => {
        if (typeof e.data === 'string') return;
        const traces = new Float64Array(e.data, 0, 7)[6];
        const head = new Float64Array(e.data, 0, 7 + 4 * traces);
        let values = 0;
        for (let t = 0; t < traces; t++) values += head[8 + 4 * t];
        counts.bytes += e.data.byteLength;
        counts.frames++;
        counts.asDoubles += (7 + 2 * traces + values) * 8;  // a head of first column and count per trace
      });
    }
  };
})();`;
const stripCounts = (page) => page.evaluate(() => ({ ...window.__stripFrames }));

// Scans the strip chart has drawn.
const scansShown = async (page) => Number(await control(page, 'SCHART_STRIP').getAttribute('data-scans') ?? 0);

// The status label of the strip chart shows "Error = N" once a block was lost.
const errorShown = async (page) => /Error = \d+/.exec(await control(page, 'SCHART_STATUS').textContent() ?? '')?.[0] ?? '';

// Main-thread time of the page's tasks, from Chromium's own counters (seconds).
async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? NaN;
}

async function framesPerSecond(page) {
  await page.waitForTimeout(3000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy0 = await taskSeconds(cdp);
  const c0 = await stripCounts(page), t0 = Date.now();
  const fps = await page.evaluate(() => new Promise((done) => {
    let frames = 0;
    const t0 = performance.now();
    const tick = () => {
      frames++;
      if (performance.now() - t0 < 10000) requestAnimationFrame(tick);
      else done((frames * 1000) / (performance.now() - t0));
    };
    requestAnimationFrame(tick);
  }));
  const busy = (await taskSeconds(cdp)) - busy0;
  const c1 = await stripCounts(page);
  const stripRate = (c1.bytes - c0.bytes) / ((Date.now() - t0) / 1000);
  const frameBytes = (c1.bytes - c0.bytes) / Math.max(1, c1.frames - c0.frames);
  const frameDoubles = (c1.asDoubles - c0.asDoubles) / Math.max(1, c1.frames - c0.frames);
  const frameRate = (c1.frames - c0.frames) / ((Date.now() - t0) / 1000);
  const scans = await scansShown(page);
  if (process.env.BENCH_SHOT) await page.screenshot({ path: process.env.BENCH_SHOT });
  return { fps, busy, scans, stripRate, frameBytes, frameDoubles, frameRate, error: await errorShown(page) };
}

async function noDrop(page) {
  const until = Date.now() + RUN_MS;
  while (Date.now() < until) {
    const e = await errorShown(page);
    if (e) return e;
    await page.waitForTimeout(500);
  }
  return '';
}

if (mode === 'fps') {
  const speed = Number(speedArg ?? 20);
  const r = await run(speed, framesPerSecond);
  // One block is a second of the board's clock: `speed` blocks a second.
  console.log(`page_fps rate=${rate} channels=32 speed=${speed}: strip data ${(r.stripRate / 1e6).toFixed(2)} MB/s, ` +
    `${(r.stripRate / speed / 1e3).toFixed(1)} KB per block, ${(r.frameBytes / 1e3).toFixed(1)} KB per strip frame ` +
    `(${(r.frameDoubles / 1e3).toFixed(1)} KB with every value as a float64), ${r.frameRate.toFixed(1)} strip frames a second`);
  console.log(`page_fps rate=${rate} channels=32 speed=${speed}: ${r.fps.toFixed(1)} fps, main thread busy ${(r.busy * 10).toFixed(1)} % ` +
    `(scans shown ${r.scans}${r.error ? ', ' + r.error : ''})`);
} else if (mode === 'maxspeed') {
  const burners = Array.from({ length: LOAD },
    () => spawn(...pinned(process.execPath, ['-e', 'for (;;) {}']), { stdio: 'ignore' }));
  process.on('exit', () => burners.forEach((b) => b.kill('SIGKILL')));
  if (LOAD) console.log(`maxspeed: ${LOAD} busy loops beside the program`);
  if (PIN) console.log(`maxspeed: the program${LOAD ? ' and the busy loops' : ''} pinned to cores ${PIN}`);
  let best = 0;
  for (const speed of (speedArg ?? '5,10,20,30,40,50,60').split(',').map(Number)) {
    let held = 0;
    for (let i = 1; i <= REPEAT; i++) {
      const error = await run(speed, noDrop);
      const which = REPEAT > 1 ? ` run ${i} of ${REPEAT}` : '';
      console.log(`maxspeed rate=${rate} channels=32 speed=${speed}${which}: ${error || 'no block dropped'} in ${RUN_MS / 1000} s`);
      if (!error) held++;
    }
    if (REPEAT > 1) console.log(`maxspeed rate=${rate} channels=32 speed=${speed}: held ${held} of ${REPEAT} runs`);
    if (held < REPEAT) break;
    best = speed;
  }
  console.log(`maxspeed rate=${rate} channels=32: highest speed without a dropped block${REPEAT > 1 ? ` in all ${REPEAT} runs` : ''} ${best}x`);
} else {
  console.error('mode: fps or maxspeed');
  process.exit(2);
}
process.exit(0);
