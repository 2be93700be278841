// The recording beside clients that would take every descriptor, at the program's own limit (4096): 3300 slow readers
// (about 40 kB/s) of a 5.6 MB document from 200 loopback addresses, then 1500 idle connections from the page's own
// address reopened as they are shut, for a minute each (or as told). Measured: the program's open descriptors at
// most (goal: the reserve of a quarter never taken), whether the recording went on (goal: never stopped, no error
// said, every trace with its run row), and reloads of the page in Chromium beside each flood against loads without it in
// the same minutes (goal: within 3 s of them, no request lost). Prints its figures, never fails.
// Usage: node web_slow_readers_bench.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file>
//        <check_tables.py> [seconds per flood]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, button, panelOf, pressed } from '../tests/e2e/harness.mjs';
import { Clients, documentRequest, openDescriptors, startRecordingBesideDocument } from '../tests/e2e/slow_readers_common.mjs';

const [binDir, webDir, makeDemoDir, setupFile, checker, secondsArg] = process.argv.slice(2);
const FLOOD_MS = Number(secondsArg ?? 60) * 1000;
const LIMIT = 4096;
const RESERVE = LIMIT / 4;
const GOAL_S = 3;
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 4 * FLOOD_MS + 300000 });

// Seconds from the page's reload to its connection up and its strip chart drawn (-1: not there); lost requests
// counted into `lost`.
async function loadOnce(page, lost) {
  const onFailed = (r) => lost.push(`${new URL(r.url()).pathname} ${r.failure()?.errorText}`);
  page.on('requestfailed', onFailed);
  const start = Date.now();
  try {
    await page.reload({ timeout: 30000 });
    await page.locator('#status.ok').waitFor({ state: 'attached', timeout: 30000 });
    await panelOf(page, 'SCHART').waitFor({ timeout: 30000 });
    return (Date.now() - start) / 1000;
  } catch (e) {
    lost.push(`the load: ${e.message.split('\n')[0]}`);
    return -1;
  } finally {
    page.off('requestfailed', onFailed);
  }
}

async function main() {
  const { page, port, document, said, answer } = await startRecordingBesideDocument(session, makeDemoDir, setupFile);
  const floods = [
    ['3300 slow readers from 200 addresses', () => new Clients(port, 3300,
      Array.from({ length: 200 }, (_, i) => `127.0.${1 + (i >> 8)}.${1 + (i & 255)}`), documentRequest(document))],
    ["1500 idle connections from the page's own address, reopened", () => new Clients(port, 1500, ['127.0.0.1'], null)],
  ];
  for (const [label, make] of floods) {
    const alone = [];
    for (let i = 0; i < 3; i++) alone.push(await loadOnce(page, []));
    const clients = make();
    const until = Date.now() + FLOOD_MS;
    const times = [], lost = [];
    let most = 0, nextLoad = Date.now() + 2000;
    while (Date.now() < until) {
      most = Math.max(most, openDescriptors(session.child?.pid));
      if (Date.now() >= nextLoad) {
        times.push(await loadOnce(page, lost));
        nextLoad = Date.now() + 5000;
      }
      await answer();
      await page.waitForTimeout(200);
    }
    clients.stop();
    const base = Math.max(...alone);
    const worst = times.includes(-1) ? Infinity : Math.max(...times);
    console.log(`${label}: ${clients.opened} connections opened; descriptors at most ${most} of ${LIMIT} `
      + `(goal: at most ${LIMIT - RESERVE}, ${most <= LIMIT - RESERVE ? 'met' : 'missed'}); page loads worst `
      + `${worst === Infinity ? 'failed' : worst.toFixed(2) + ' s'} of ${times.length} (${times.map((t) => t.toFixed(2)).join(' ')}) `
      + `against ${base.toFixed(2)} s alone, `
      + `${lost.length} requests lost (goal: within ${GOAL_S} s, none lost: `
      + `${worst <= base + GOAL_S && lost.length === 0 ? 'met' : 'missed'})${lost.length ? `; lost: ${lost.slice(0, 3).join(', ')}` : ''}`);
  }
  const recording = await pressed(page, 'SCHART_START');
  await button(page, 'SCHART_START').click();
  for (let i = 0; i < 100 && await pressed(page, 'SCHART_START'); i++) {
    await answer();
    await page.waitForTimeout(200);
  }
  const errors = said.filter((t) => /Error|cannot|Cannot/.test(t));
  const traces = fs.readdirSync(path.join(session.work, 'SC_DATA')).length;
  let tables = 'every trace has its run row';
  try {
    execFileSync('/usr/bin/python3', [checker, session.work, '--recorded'], { encoding: 'utf8' });
  } catch (e) {
    tables = `${e.stdout ?? ''}${e.message}`.trim();
  }
  console.log(`recording: ${recording ? 'went on' : 'STOPPED'} through both floods, ${traces} traces, ${tables}; `
    + `${errors.length ? `said: ${errors.join(' | ')}` : 'no error said'}`);
  await session.finish(0);
}

main().catch(async (e) => { console.error(e); await session.finish(1); });
