// Two programs on one working directory: Vantrel acquires with real-time testing on while VantrelReview, beside it
// on another port, comments chart points, deletes the oldest run, packs the database and copies a run, all by mouse.
// After Stop every table reads whole with an independent dBase reader, nothing either program said it saved is
// missing, and the run lists and comment read-outs of both programs equal a fresh read of the tables.
// Usage: node two_programs_test.mjs <bin directory> <platform/web directory> <screenshot directory> <make_demo_dir>
//        <setup file> <check_tables.py>
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  ProgramSession, expect, answering, answerPopup, panelOf, control, button, listItems, valueOf, controlSelector, pickMenu, menuItem,
  expectClass, pressed, settled, tableRows,
} from './harness.mjs';

const [binDir, webDir, shotDir, makeDemoDir, setupFile, checker] = process.argv.slice(2);
const acq = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 420000 });
const rev = new ProgramSession({ binDir, edition: 'VantrelReview', webDir, limitMs: 430000, workDir: acq.work });
// Whichever way the script ends (a session out of time ends it), neither program nor the second folder outlives it.
process.on('exit', () => {
  for (const s of [acq, rev]) if (s.child && !s.exited) s.child.kill('SIGKILL');
  for (const s of [rev, acq]) fs.rmSync(s.root, { recursive: true, force: true });
});
const work = acq.work;
const COPIES = 'Copies';

// A failed step leaves a screenshot of both pages and the popups they showed.
const test = (name, body) => acq.test(name, async () => {
  try {
    await body();
  } catch (e) {
    for (const s of [acq, rev]) {
      if (!s.page || !s.context) continue;
      fs.mkdirSync(shotDir, { recursive: true });
      await s.page.screenshot({ path: path.join(shotDir, `two_programs_${s.edition}_failed.png`) }).catch(() => {});
      const popups = await s.page.locator('.popup').allInnerTexts().catch(() => []);
      if (popups.length) e.message += ` (${s.edition} shows ${JSON.stringify(popups)})`;
    }
    throw e;
  }
});

// --- what is on disk, read independently -------------------------------------------------------------------

// The live rows of the run table and the endpoint table.
const readOnce = (dir) => {
  const t = tableRows(dir, ['VT_INFO.DBF', 'ENDP_DAT.DBF']);
  return { runs: t['VT_INFO.DBF'] ?? [], endpoints: t['ENDP_DAT.DBF'] ?? [] };
};
// While a program writes, the reader may meet a record count ahead of the records: it reads again.
const readTables = (dir = work) => {
  for (let attempt = 1; ; attempt++) {
    try { return readOnce(dir); } catch (e) { if (attempt === 5) throw e; }
  }
};

// Trace files by run number: { run: [file names] }.
const tracesIn = (dir = work) => {
  const data = path.join(dir, 'SC_DATA');
  const out = new Map();
  if (!fs.existsSync(data)) return out;
  for (const f of fs.readdirSync(data).filter((n) => /^\d{8}\.\d{3}$/.test(n)).sort()) {
    const run = Number(f.slice(0, 8));
    out.set(run, [...(out.get(run) ?? []), f]);
  }
  return out;
};
const hash = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// The trace ids of the run selection of Delete Runs, as a fresh read finds them: the run table's runs and the
// endpoint table's, each once.
const expectedRunList = (t) => [...new Set([
  ...t.runs.filter((r) => r.RUN_NUM > 0).map((r) => `${r.RUN_NUM} ${r.TRACE_ID}`),
  ...t.endpoints.filter((r) => r.RUN > 0).map((r) => `${r.RUN} ${r.TRACE_ID}`),
])].map((k) => k.slice(k.indexOf(' ') + 1)).sort();

// --- steps on a page ------------------------------------------------------------------------------------------

// Everything a program asks on its own page is answered with the first button until `stop`; its texts are kept.
function answerAll(session) {
  const seen = [];
  let running = true;
  const loop = (async () => {
    const popup = session.page.locator('.popup').first();
    while (running) {
      if (await popup.count()) {
        const text = await popup.innerText({ timeout: 2000 }).catch(() => null);
        if (text !== null) {
          seen.push(text.replace(/\s+/g, ' '));
          console.log(`${session.edition}: answering "${seen.at(-1)}"`);
          await popup.locator('.buttons button').first().click({ timeout: 2000 }).catch(() => {});
        }
      } else {
        await popup.waitFor({ timeout: 200 }).catch(() => {});
      }
    }
  })();
  return { seen, stop: async () => { running = false; await loop; } };
}

// Waits until the page's status line matches `pattern`.
const waitStatus = (page, pattern, what, timeout = 60000) => page.waitForFunction(
  (src) => new RegExp(src).test(document.getElementById('status-line')?.textContent ?? ''), pattern.source, { timeout })
  .catch(async () => {
    throw new Error(`${what}: the status line reads ${JSON.stringify(await page.locator('#status-line').textContent().catch(() => null))}`);
  });

// A run selection row by its trace id.
const runRow = (page, trace) => listItems(page, 'SC_SEL_RUNS')
  .filter({ has: page.locator('.item-text', { hasText: new RegExp(`^${trace.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`) }) });

// Ticks the run of `trace` in the open run selection and presses OK.
async function tickAndOk(page, trace) {
  const row = runRow(page, trace);
  await row.scrollIntoViewIfNeeded();
  await row.locator('input[type="checkbox"]').click();
  await page.waitForFunction(([list, t]) => [...document.querySelectorAll(`${list} .list-item`)]
    .some((r) => r.querySelector('.item-text')?.textContent.trim() === t && r.querySelector('input')?.checked),
  [controlSelector('SC_SEL_RUNS'), trace], { timeout: 10000 });
  await button(page, 'SC_SEL_OK').click();
}

// The trace ids the open run selection lists, once it lists `count` of them (a shorter list after 15 s is compared as it is).
async function listedRuns(page, count) {
  const rows = listItems(page, 'SC_SEL_RUNS');
  await page.waitForFunction(([list, n]) => document.querySelectorAll(`${list} .list-item`).length >= n,
    [controlSelector('SC_SEL_RUNS'), count], { timeout: 15000 }).catch(() => {});
  return (await rows.locator('.item-text').allInnerTexts()).map((t) => t.trim()).sort();
}

// The RF overshoot chart of the production wafers, from the chart menu through batch selection.
async function openChart(page) {
  const top = panelOf(page, 'TOP');
  await pickMenu(top, ['Charts', 'Step Channel Charts', 'RF_FWD', 'Step 1 Overshoot Maximum']);
  await panelOf(page, 'WAFERS').waitFor({ timeout: 15000 });
  const recipes = listItems(page, 'WAFERS_RECIPE_LIST');
  const n = await recipes.count();
  for (let i = 0; i < n; i++) {
    const row = recipes.nth(i);
    const want = (await row.innerText()).trim() === 'ETCH';
    const box = row.locator('input[type="checkbox"]');
    if ((await box.isChecked()) !== want) {
      await box.click();
      await page.waitForFunction(([k, w, l]) => document.querySelector(l)?.querySelectorAll('.list-item input')[k]?.checked === w,
        [i, want, controlSelector('WAFERS_RECIPE_LIST')], { timeout: 10000 });
    }
  }
  await button(page, 'WAFERS_OK').click();
  await panelOf(page, 'SPC').waitFor({ timeout: 15000 });
  await page.waitForFunction((id) => document.querySelector(id)?.querySelector('input')?.value.trim(),
    controlSelector('SPC_TRACE_ID'), { timeout: 15000 });
}

// Moves the chart's read-out to point `at` (0 the newest, -1 the one before, ...) and gives its trace id, or null
// past the oldest point.
async function pointAt(page, at) {
  const pos = control(page, 'SPC_POINT').locator('input');
  await pos.fill(String(at));
  await pos.press('Enter');
  await settled(page);
  if (Number(await pos.inputValue()) !== at) return null;
  return valueOf(page, 'SPC_TRACE_ID');
}

// Types a comment into the chart's read-out; leaving the field stores it.
async function typeComment(page, text) {
  const box = control(page, 'SPC_COMMENT').locator('textarea, input').first();
  await box.click();
  await box.fill(text);
  await box.press('Tab');
  await settled(page);
}

async function main() {
  execFileSync(makeDemoDir, [setupFile, work], { stdio: 'inherit' });
  acq.start({ VANTREL_SIM_SPEED: '60' });
  const pageA = await acq.openPage();
  const topA = panelOf(pageA, 'TOP');
  let answersA = null;
  let pageB = null;
  // Trace id -> comment, as the review program stored them; the run it deleted; the run it copied.
  const comments = new Map();
  let deleted = null, copiedTrace = null, copiedRun = null, copiedHashes = null;
  // Runs Vantrel had marked tested before Stop (Stop leaves the wafers not yet tested as they are).
  let tested = [];

  await test('Vantrel acquires with real-time testing until runs are recorded and tested', async () => {
    await panelOf(pageA, 'SCHART').waitFor({ timeout: 20000 });
    await pickMenu(topA, 'Configure/Real-Time Testing');
    await expectClass(menuItem(topA, 'Configure/Real-Time Testing'), 'checked');
    await button(pageA, 'SCHART_START').click();
    answersA = answerAll(acq);
    // Five runs recorded and four of them tested: the chart has points of finished runs to comment on, and an
    // oldest run to delete.
    await acq.waitFor(() => {
      try { return tracesIn().size >= 5 && readTables().runs.filter((r) => r.RUN_NUM > 0 && r.COMPLETE === 1).length >= 4; }
      catch { return false; }
    }, 'five recorded runs, four of them tested', 240000);
  });

  await test('VantrelReview starts on the same directory beside it', async () => {
    rev.start();
    pageB = await rev.openPage();
    // The review program greets with its About box, then shows its main window.
    await answerPopup(pageB, 'Version 6.96');
    await panelOf(pageB, 'TOP').waitFor({ timeout: 20000 });
  });

  // Vantrel writes its own comment box into the run it records at every wafer's end, by design the last word on
  // that run: the review program comments runs that Vantrel has left (a later run has its row), not yet commented.
  // The run just left may still be tested, and Vantrel then writes its row again: that write must keep the comment.
  // Which point that is depends on how far Vantrel has got: when no point qualifies yet (the newest finished run
  // is of another process, or the only uncommented one is the run still recording), it waits for Vantrel to begin
  // a later run and opens the chart again, as a person would to see it.
  const commentOn = async (text) => {
    for (;;) {
      const runs = readTables().runs;
      const newest = Math.max(...runs.map((r) => r.RUN_NUM));
      for (let at = 0; ; at--) {
        const trace = await pointAt(pageB, at);
        if (trace === null) break;
        const row = runs.find((r) => r.TRACE_ID === trace && r.RUN_NUM > 0);
        if (!row || row.RUN_NUM >= newest || comments.has(trace)) continue;
        await typeComment(pageB, text);
        // A comment that was not stored says so in a popup.
        const said = await pageB.locator('.popup').allInnerTexts();
        expect(said.length === 0, `storing the comment said ${JSON.stringify(said)}`);
        comments.set(trace, text);
        console.log(`VantrelReview: comment "${text}" on ${trace} (run ${row.RUN_NUM}, point ${at})`);
        return;
      }
      console.log(`VantrelReview: no point of a finished, uncommented run yet (newest run ${newest}); waiting for a later run`);
      await acq.waitFor(() => {
        try { return Math.max(...readTables().runs.map((r) => r.RUN_NUM)) > newest; } catch { return false; }
      }, `a run after run ${newest} for "${text}"`, 120000);
      await closeChart();
      await openChart(pageB);
    }
  };
  const closeChart = async () => {
    await button(pageB, 'SPC_CLOSE').click();
    await panelOf(pageB, 'SPC').waitFor({ state: 'detached', timeout: 30000 });
  };

  await test('the review program comments chart points of three runs while Vantrel acquires', async () => {
    await openChart(pageB);
    await commentOn('two programs: a finished run');
    await commentOn("two programs: the run before, o'clock");
    await commentOn('two programs: a third run');
    await closeChart();
  });

  const selection = panelOf(pageB, 'SC_SEL');
  await test('the review program deletes the oldest run while Vantrel acquires', async () => {
    await pickMenu(panelOf(pageB, 'TOP'), 'File/Delete Runs...');
    await selection.waitFor({ timeout: 30000 });
    await listItems(pageB, 'SC_SEL_RUNS').first().waitFor({ timeout: 15000 });
    // The list is newest first: the oldest run that carries no comment, long finished.
    const listed = (await listItems(pageB, 'SC_SEL_RUNS').locator('.item-text').allInnerTexts()).map((t) => t.trim());
    const oldest = listed.reverse().find((t) => !comments.has(t));
    const row = readTables().runs.find((r) => r.TRACE_ID === oldest && r.RUN_NUM > 0);
    expect(row, `no run row holds ${oldest}`);
    deleted = { trace: oldest, run: row.RUN_NUM };
    await tickAndOk(pageB, oldest);
    await waitStatus(pageB, /^1 run deleted\.$/, 'the deletion');
    await selection.waitFor({ state: 'detached', timeout: 15000 });
  });

  await test('the review program packs the database while Vantrel acquires', async () => {
    await pickMenu(panelOf(pageB, 'TOP'), 'File/Pack Database');
    await waitStatus(pageB, /^Database packed\.$/, 'Pack Database');
  });

  await test('the review program copies a run to a new folder while Vantrel acquires', async () => {
    await pickMenu(panelOf(pageB, 'TOP'), 'File/Copy Traces and SPC Data To...');
    await selection.waitFor({ timeout: 30000 });
    await listItems(pageB, 'SC_SEL_RUNS').first().waitFor({ timeout: 15000 });
    // The oldest run left: finished long before, its traces will not change.
    copiedTrace = (await listItems(pageB, 'SC_SEL_RUNS').last().locator('.item-text').innerText()).trim();
    expect(copiedTrace !== deleted?.trace, `the deleted run ${copiedTrace} is still listed`);
    copiedRun = readTables().runs.find((r) => r.TRACE_ID === copiedTrace && r.RUN_NUM > 0)?.RUN_NUM;
    expect(copiedRun, `no run row holds ${copiedTrace}`);
    copiedHashes = (tracesIn().get(copiedRun) ?? []).map((f) => hash(path.join(work, 'SC_DATA', f)));
    await tickAndOk(pageB, copiedTrace);
    const dialog = pageB.locator('.popup').filter({ hasText: 'Please select a location for the data.' });
    await dialog.waitFor({ timeout: 15000 });
    await dialog.locator('button.new-folder').click();
    await dialog.locator('input.folder-name').fill(COPIES);
    await dialog.locator('.make-folder button').click();
    await pageB.waitForFunction((f) => document.querySelector('.popup .where')?.textContent.endsWith(`/${f}`), COPIES, { timeout: 15000 });
    await dialog.locator('.buttons button[data-button="Select"]').click();
    await waitStatus(pageB, new RegExp(`^1 run copied to .*/${COPIES}\\.$`), 'the copy');
  });

  await test('the review program comments a point again after the pack, and reads the earlier comments back', async () => {
    await openChart(pageB);
    const earlier = new Map(comments);
    await commentOn('two programs: after the pack');
    // Every point's read-out from the newest to the oldest: the earlier comments are shown on their runs' points.
    for (let at = 0; earlier.size; at--) {
      const trace = await pointAt(pageB, at);
      expect(trace !== null, `no point shows ${[...earlier.keys()]}`);
      const text = earlier.get(trace);
      if (text === undefined) continue;
      earlier.delete(trace);
      await pageB.waitForFunction(([c, t]) => document.querySelector(c)?.querySelector('textarea, input')?.value.trim() === t,
        [controlSelector('SPC_COMMENT'), text], { timeout: 10000 }).catch(async () => {
        throw new Error(`the read-out of ${trace} shows ${JSON.stringify(await valueOf(pageB, 'SPC_COMMENT'))}, not ${JSON.stringify(text)}`);
      });
    }
    await closeChart();
  });

  await test('Vantrel records on after the review program is done, then stops', async () => {
    const had = [...tracesIn().values()].flat().length;
    await acq.waitFor(() => [...tracesIn().values()].flat().length >= had + 2, 'two more recorded wafers', 120000);
    await answersA.stop();
    tested = readTables().runs.filter((r) => r.RUN_NUM > 0 && r.COMPLETE === 1).map((r) => r.RUN_NUM);
    await button(pageA, 'SCHART_START').click();
    await answering(pageA, 'Vantrel', async () => !(await pressed(pageA, 'SCHART_START')), 'the toggle released', 30000);
  });

  // Both programs' run selections (Delete Runs) and, run by run, the comment and wafer count they read out.
  for (const [session, page] of [[acq, pageA], [rev, pageB]]) {
    await test(`${session.edition}'s run list and read-outs equal a fresh read of the tables`, async () => {
      const sel = panelOf(page, 'SC_SEL');
      // The strip chart in front: the real-time testing window may lie over it, and dims the File menu.
      const strip = panelOf(page, 'SCHART');
      if (await strip.count()) await strip.locator(':scope > .titlebar > .title').click();
      await pickMenu(panelOf(page, 'TOP'), 'File/Delete Runs...');
      await answering(page, session.edition, async () => (await sel.count()) > 0, 'the run selection', 30000);
      const fresh = readTables();
      const want = expectedRunList(fresh);
      const shown = await listedRuns(page, want.length);
      expect(JSON.stringify(shown) === JSON.stringify(want),
        `the list shows ${JSON.stringify(shown)}, the tables hold ${JSON.stringify(want)}`);
      // The read-outs of the commented runs, and of the two newest, whose rows Vantrel wrote last.
      const newest = fresh.runs.filter((r) => r.RUN_NUM > 0).sort((a, b) => b.RUN_NUM - a.RUN_NUM).slice(0, 2);
      for (const row of new Set([...fresh.runs.filter((r) => r.RUN_NUM > 0 && comments.has(r.TRACE_ID)), ...newest])) {
        await runRow(page, row.TRACE_ID).locator('.item-text').click();
        await page.waitForFunction(([c, w, t, n]) => document.querySelector(c)?.querySelector('textarea')?.value.trim() === t
          && Number(document.querySelector(w)?.querySelector('input')?.value) === n,
        [controlSelector('SC_SEL_COMMENT'), controlSelector('SC_SEL_NWAFERS'), row.COMMENT, row.NUM_WAF], { timeout: 10000 })
          .catch(async () => {
            throw new Error(`run ${row.RUN_NUM} (${row.TRACE_ID}) reads out comment ${JSON.stringify(await valueOf(page, 'SC_SEL_COMMENT'))} `
              + `and ${await valueOf(page, 'SC_SEL_NWAFERS')} wafers; the table holds ${JSON.stringify(row.COMMENT)} and ${row.NUM_WAF}`);
          });
      }
      await button(page, 'SC_SEL_CANCEL').click();
      await sel.waitFor({ state: 'detached', timeout: 15000 });
    });
  }

  await test('SIGTERM ends both programs cleanly', async () => {
    await rev.stopProgram();
    await acq.stopProgram();
  });

  await test('every table reads whole with an independent reader', async () => {
    for (const dir of [work, path.join(work, COPIES)]) {
      try {
        execFileSync('/usr/bin/python3', [checker, dir], { encoding: 'utf8' });
      } catch (e) {
        throw new Error(`a table of ${dir} is damaged:\n${e.stdout ?? ''}${e.stderr ?? ''}`);
      }
    }
  });

  await test('every comment the review program stored is in the run table', async () => {
    const runs = readTables().runs;
    expect(comments.size === 4, `${comments.size} comments were stored`);
    for (const [trace, text] of comments) {
      const rows = runs.filter((r) => r.TRACE_ID === trace);
      expect(rows.length >= 1, `no run row holds ${trace}`);
      for (const r of rows) expect(r.COMMENT === text, `run ${r.RUN_NUM} (${trace}) holds the comment ${JSON.stringify(r.COMMENT)}, not ${JSON.stringify(text)}`);
    }
  });

  await test('the deleted run stays deleted: no row, no trace', async () => {
    const runs = readTables().runs;
    const back = runs.filter((r) => r.RUN_NUM === deleted.run || r.TRACE_ID === deleted.trace);
    expect(back.length === 0, `rows of the deleted run ${deleted.run} (${deleted.trace}) are back: ${JSON.stringify(back)}`);
    expect(!tracesIn().has(deleted.run), `the deleted run ${deleted.run} still has traces ${tracesIn().get(deleted.run)}`);
  });

  await test('every wafer Vantrel recorded has its run row and its trace, and the runs it tested stay tested', async () => {
    const runs = readTables().runs.filter((r) => r.RUN_NUM > 0);
    const byRun = new Map(runs.map((r) => [r.RUN_NUM, r]));
    expect(byRun.size === runs.length, `run numbers appear twice: ${JSON.stringify(runs.map((r) => r.RUN_NUM))}`);
    const traces = tracesIn();
    for (const [run, files] of traces) {
      const row = byRun.get(run);
      expect(row, `the traces ${files} have no run row`);
      expect(row.NUM_WAF === files.length && files.every((f, i) => f === `${String(run).padStart(8, '0')}.${String(i + 1).padStart(3, '0')}`),
        `run ${run} counts ${row.NUM_WAF} wafers, its traces are ${files}`);
    }
    expect(tested.length >= 3, `only the runs ${tested} were tested`);
    for (const run of tested.filter((r) => r !== deleted.run))
      expect(byRun.get(run)?.COMPLETE === 1, `the tested run ${run} has the completion state ${byRun.get(run)?.COMPLETE}`);
    for (const r of runs.filter((x) => x.TRACE_DEL === 0))
      expect(traces.has(r.RUN_NUM), `run ${r.RUN_NUM} (${r.TRACE_ID}) has no trace`);
  });

  await test('the copied run is in the new folder whole', async () => {
    const dir = path.join(work, COPIES);
    const rows = readTables(dir).runs.filter((r) => r.TRACE_ID === copiedTrace);
    expect(rows.length === 1, `the copy's run table holds ${rows.length} rows of ${copiedTrace}`);
    const files = [...tracesIn(dir).values()].flat();
    const hashes = files.map((f) => hash(path.join(dir, 'SC_DATA', f)));
    expect(JSON.stringify(hashes) === JSON.stringify(copiedHashes), `the copy holds the traces ${files}, unlike run ${copiedRun}'s`);
  });

  await test('neither program reported an error', async () => {
    const bad = (answersA?.seen ?? []).filter((t) => /error|cannot|failed/i.test(t));
    expect(bad.length === 0, `the programs said ${JSON.stringify(bad)}`);
    expect(acq.pageErrors.length === 0 && rev.pageErrors.length === 0, [...acq.pageErrors, ...rev.pageErrors].join('; '));
  });

  await rev.release();
  await acq.done();
}

main().catch(async (e) => { console.error(e); await rev.release(); await acq.finish(1); });
