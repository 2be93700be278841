// The real programs on the demo directory while another program holds result tables by the programs' own lock: Vantrel
// records runs with real-time testing; VantrelReview then deletes one run while OTHER_06 is held until the deletion has
// waited a moment, re-tests another (Play, "Re-test runs", destination "None") while OTHER_08 is held past the wait,
// and re-tests it again while OTHER_08 is held for a moment. Read back with python3-dbfread: the deleted run has no row
// anywhere, the refused re-test changed no row, the re-tested run's rows are there once in every result table
// (CHUCK_TEMP's OTHER_08 among them), and no other run's row changed.
// Usage: node held_review_test.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file> <table_writer>
//        <check_tables.py>
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ProgramSession, expect, acquire, answerPopup, panelOf, control, button, listItems, pickMenu, menuItem, expectClass,
  controlSelector,
} from './harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, tableWriter, checker] = process.argv.slice(2);
const acq = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 170000 });
const rev = new ProgramSession({ binDir, edition: 'VantrelReview', webDir, limitMs: 175000, workDir: acq.work });
process.on('exit', () => {
  for (const s of [acq, rev]) if (s.child && !s.exited) s.child.kill('SIGKILL');
  for (const s of [rev, acq]) fs.rmSync(s.root, { recursive: true, force: true });
});
const work = acq.work;
const test = (name, body) => acq.test(name, body);

// --- the tables, read independently ---------------------------------------------------------------------------

// Every table's live rows (text trimmed) and its count of rows marked deleted.
const READ_ALL = `
import dbfread, json, os, sys
d = sys.argv[1]
out = {}
for n in sorted(os.listdir(d)):
    if not n.upper().endswith('.DBF'): continue
    t = dbfread.DBF(os.path.join(d, n), load=True, char_decode_errors='strict')
    out[n.upper()[:-4]] = {'live': [dict((k, v.rstrip() if isinstance(v, str) else v) for k, v in r.items()) for r in t.records],
                          'deleted': len(t.deleted)}
print(json.dumps(out, default=str))
`;
const snapshot = () => JSON.parse(execFileSync('/usr/bin/python3', ['-c', READ_ALL, work], { encoding: 'utf8', stdio: 'pipe' }));
const runOf = (row) => row.RUN ?? row.RUN_NUM;
const RESULT = /^(STEP|STPM|OTHER_|TIMER_|AREA_)/;
// The tables that hold runs' rows: the result tables, the alarm table, the run and endpoint tables.
const RUN_TABLES = ['OOC_ALRM', 'VT_INFO', 'ENDP_PAR', 'ENDP_DAT'];
const runTables = (snap) => Object.fromEntries(Object.entries(snap).filter(([name]) => RESULT.test(name) || RUN_TABLES.includes(name)));
// Each table's rows of `run`.
const rowsOf = (snap, run) => Object.fromEntries(Object.entries(runTables(snap))
  .map(([name, t]) => [name, t.live.filter((r) => runOf(r) === run)]).filter(([, rows]) => rows.length));
// Each table's live rows of every run but `runs`, to compare as text.
const others = (snap, runs) => JSON.stringify(Object.fromEntries(Object.entries(runTables(snap))
  .map(([name, t]) => [name, t.live.filter((r) => !runs.includes(runOf(r)))])));
// The first difference of two read-outs of the run tables, or null.
function difference(before, after) {
  const a = runTables(before), b = runTables(after);
  for (const name of new Set([...Object.keys(a), ...Object.keys(b)])) {
    if (JSON.stringify(a[name]) !== JSON.stringify(b[name]))
      return `${name}: ${JSON.stringify(a[name]?.live.length)} live and ${a[name]?.deleted} deleted rows before, `
        + `${JSON.stringify(b[name]?.live.length)} and ${b[name]?.deleted} after`;
  }
  return null;
}
const tracesOf = (run) => fs.readdirSync(path.join(work, 'SC_DATA')).filter((f) => f.startsWith(`${String(run).padStart(8, '0')}.`));

// --- the other program -----------------------------------------------------------------------------------------

// Holds `file` until release() (the holder's input ends).
async function hold(file) {
  const holder = spawn(tableWriter, ['hold', path.join(work, file), '3'], { stdio: ['pipe', 'ignore', 'inherit', 'pipe'] });
  const released = new Promise((resolve) => holder.once('exit', resolve));
  await new Promise((resolve, reject) => {
    holder.stdio[3].once('data', (d) => (String(d) === 'L' ? resolve() : reject(new Error(`holder said ${d}`))));
    holder.once('exit', (code) => reject(new Error(`holder ended with ${code}`)));
  });
  return { release: async () => { holder.stdin.end(); await released; } };
}

// Runs `body` while another program holds `file`; it lets go afterwards, whatever `body` did.
async function holding(file, body) {
  const other = await hold(file);
  try {
    return await body(other);
  } finally {
    await other.release();
  }
}

// --- steps on the review program's page ------------------------------------------------------------------------

const statusText = (page) => page.locator('#status-line').textContent().catch(() => '');
const waitStatus = (page, pattern, what, timeout = 60000) => page.waitForFunction(
  (src) => new RegExp(src).test(document.getElementById('status-line')?.textContent ?? ''), pattern.source, { timeout })
  .catch(async () => { throw new Error(`${what}: the status line reads ${JSON.stringify(await statusText(page))}`); });

// Ticks the run of `trace` in the open run selection, seen ticked once the program has taken it.
async function tickRun(page, sel, trace) {
  const re = `^\\+?${trace.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`;
  const row = listItems(page, 'SC_SEL_RUNS', sel).filter({ has: page.locator('.item-text', { hasText: new RegExp(re) }) });
  await row.scrollIntoViewIfNeeded();
  await row.locator('input[type="checkbox"]').click();
  await page.waitForFunction(([list, r]) => [...document.querySelectorAll(`${list} .list-item`)]
    .some((i) => new RegExp(r).test(i.querySelector('.item-text')?.textContent.trim()) && i.querySelector('input')?.checked),
  [`[data-panel="SC_SEL"]:not(.hidden) ${controlSelector('SC_SEL_RUNS')}`, re], { timeout: 10000 });
}

async function main() {
  execFileSync(makeDemoDir, [setupFile, work], { stdio: 'inherit' });
  let page = null;
  // The runs deleted and re-tested: { run, trace }.
  let deleted = null, retested = null;
  // The tables before the review program's first command.
  let recorded = null;

  await test('Vantrel records runs with real-time testing, then ends', async () => {
    acq.start({ VANTREL_SIM_SPEED: '120' });
    const pageA = await acq.openPage();
    const top = panelOf(pageA, 'TOP');
    await panelOf(pageA, 'SCHART').waitFor({ timeout: 60000 });
    const item = menuItem(top, 'Configure/Real-Time Testing');
    if (!(await item.evaluate((el) => el.classList.contains('checked')))) {
      await pickMenu(top, 'Configure/Real-Time Testing');
      await expectClass(item, 'checked');
    }
    // Runs of the demo's process ended (a later run begun) and tested whole, each with CHUCK_TEMP's statistics.
    const tested = (snap) => {
      const runs = (snap.VT_INFO?.live ?? []).filter((r) => r.RUN_NUM > 0);
      const last = Math.max(...runs.map((r) => r.RUN_NUM));
      return runs.filter((r) => r.RUN_NUM < last && r.RECIPE === 'ETCH' && r.COMPLETE === 1 && r.NUM_WAF >= 2
        && (snap.OTHER_08?.live ?? []).filter((o) => o.RUN === r.RUN_NUM).length === r.NUM_WAF);
    };
    await acquire(pageA, 'Vantrel', async () => {
      try { return tested(snapshot()).length >= 2; } catch { return false; }
    }, 'two tested runs', 120000);
    await acq.stopProgram();
    recorded = snapshot();
    const runs = tested(recorded);
    expect(runs.length >= 2, `the runs tested whole: ${JSON.stringify(runs)}`);
    // The later run is deleted: the re-test of a run's first wafer reads the run before it for the timers' start.
    deleted = { run: runs[1].RUN_NUM, trace: runs[1].TRACE_ID };
    retested = { run: runs[0].RUN_NUM, trace: runs[0].TRACE_ID, wafers: runs[0].NUM_WAF };
    console.log(`run ${deleted.run} (${deleted.trace}) to delete, run ${retested.run} (${retested.trace}) to re-test`);
    expect(tracesOf(deleted.run).length > 0, `run ${deleted.run} has no trace`);
  });

  await test('VantrelReview starts on the directory', async () => {
    rev.start();
    page = await rev.openPage();
    await answerPopup(page, 'Version 6.96');
    await panelOf(page, 'SCHART').waitFor({ timeout: 30000 });
  });

  const sel = () => page.locator('[data-panel="SC_SEL"]:not(.hidden)');

  await test('Delete Runs while another program holds OTHER_06 for a moment of the wait deletes the run whole', async () => {
    await holding('OTHER_06.DBF', async (other) => {
      await pickMenu(panelOf(page, 'TOP'), 'File/Delete Runs...');
      await sel().waitFor({ timeout: 30000 });
      await tickRun(page, sel(), deleted.trace);
      await button(page, 'SC_SEL_OK', sel()).click();
      await waitStatus(page, /Waiting for OTHER_06\.DBF/, 'the wait for the held table');
      await other.release();
    });
    await waitStatus(page, /deleted/, 'the deletion');
    const said = await statusText(page);
    expect(said === '1 run deleted.', `the status line reads ${JSON.stringify(said)}`);
    expect(await page.locator('.popup').count() === 0, `popups: ${await page.locator('.popup').allInnerTexts()}`);
    const now = snapshot();
    const left = rowsOf(now, deleted.run);
    expect(Object.keys(left).length === 0, `rows of the deleted run ${deleted.run} are left: ${JSON.stringify(left)}`);
    expect(tracesOf(deleted.run).length === 0, `the deleted run keeps the traces ${tracesOf(deleted.run)}`);
    expect(others(now, [deleted.run]) === others(recorded, [deleted.run]), 'rows of other runs changed');
  });

  // Opens Play's run list, ticks the run and "Re-test runs", picks the destination "None" and presses OK.
  const retest = async () => {
    await button(page, 'SCHART_PLAY').click();
    await sel().waitFor({ timeout: 30000 });
    await tickRun(page, sel(), retested.trace);
    const box = control(page, 'SC_SEL_OPTION_B', sel()).locator('input[type="checkbox"]');
    await box.click();
    await page.waitForFunction((c) => document.querySelector(`[data-panel="SC_SEL"]:not(.hidden) ${c} input`)?.checked,
      controlSelector('SC_SEL_OPTION_B'), { timeout: 10000 });
    const ring = control(page, 'SC_SEL_DESTINATION', sel()).locator('select');
    const options = await ring.locator('option').allInnerTexts();
    expect(options.includes('None'), `the destinations are ${options}`);
    await ring.selectOption(String(options.indexOf('None')));
    await button(page, 'SC_SEL_OK', sel()).click();
  };
  let before = null;

  await test('a re-test while another program holds OTHER_08 past the wait is refused naming it, and changes nothing', async () => {
    const diff = await holding('OTHER_08.DBF', async () => {
      before = snapshot();
      await retest();
      const refusal = page.locator('.popup').filter({ hasText: 'was not re-tested' });
      await refusal.waitFor({ timeout: 60000 });
      const text = (await refusal.innerText()).replace(/\s+/g, ' ');
      expect(text.includes(`Run ${retested.run} was not re-tested:`) && text.includes('OTHER_08.DBF')
        && text.includes('Its stored results are as they were.'), `the refusal: ${text}`);
      await refusal.locator('.buttons button').first().click();
      await page.waitForFunction((c) => !document.querySelector(`${c} button.pressed`), controlSelector('SCHART_PLAY'),
        { timeout: 30000 });
      expect(await page.locator('.popup').count() === 0, `then: ${await page.locator('.popup').allInnerTexts()}`);
      return difference(before, snapshot());
    });
    expect(diff === null, `the refused re-test changed ${diff}`);
  });

  await test('a re-test while another program holds OTHER_08 for a moment of the wait stores the run once', async () => {
    await holding('OTHER_08.DBF', async (other) => {
      await retest();
      await waitStatus(page, /Waiting for OTHER_08\.DBF/, 'the wait for the held table');
      await other.release();
    });
    await page.waitForFunction((c) => !document.querySelector(`${c} button.pressed`), controlSelector('SCHART_PLAY'),
      { timeout: 60000 });
    const popups = await page.locator('.popup').allInnerTexts();
    expect(popups.length === 0, `the re-test said ${JSON.stringify(popups)}`);
    const said = await statusText(page);
    expect(!/re-test|replaced|could not|cannot/i.test(said), `the status line reads ${JSON.stringify(said)}`);
    const now = snapshot();
    const was = rowsOf(before, retested.run), is = rowsOf(now, retested.run);
    expect(was.OTHER_08?.length === retested.wafers, `OTHER_08 held ${was.OTHER_08?.length} rows of run ${retested.run}`);
    const wafers = (rows) => JSON.stringify((rows ?? []).map((r) => r.WAFER).sort((x, y) => x - y));
    for (const name of Object.keys(was).filter((n) => RESULT.test(n)))
      expect(wafers(is[name]) === wafers(was[name]), `${name} holds the wafers ${wafers(is[name])} of run ${retested.run}, `
        + `${wafers(was[name])} before the re-test`);
    for (const name of Object.keys(is).filter((n) => RESULT.test(n) && !was[n]))
      expect(false, `${name} holds rows of run ${retested.run} it did not before: ${wafers(is[name])}`);
    expect(is.VT_INFO?.length === 1 && is.VT_INFO[0].COMPLETE === 1, `the run row reads ${JSON.stringify(is.VT_INFO)}`);
    expect(others(now, [retested.run]) === others(before, [retested.run]), 'rows of other runs changed');
  });

  await test('SIGTERM ends VantrelReview; every table reads whole, no row stored twice', async () => {
    await rev.stopProgram();
    try {
      execFileSync('/usr/bin/python3', [checker, work, '--recorded'], { encoding: 'utf8' });
    } catch (e) {
      throw new Error(`${e.stdout ?? ''}${e.stderr ?? ''}`);
    }
    expect(acq.pageErrors.length === 0 && rev.pageErrors.length === 0, [...acq.pageErrors, ...rev.pageErrors].join('; '));
  });

  await rev.release();
  await acq.done();
}

main().catch(async (e) => { console.error(e); await rev.release(); await acq.finish(1); });
