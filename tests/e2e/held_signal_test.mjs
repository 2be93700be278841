// The real program recording with real-time testing while another program holds a table it writes (a result table,
// then the run table) by the programs' own lock: SIGTERM or SIGHUP ends it, Stop is answered; killed with kill -9 while
// wafers wait for their test, it tests them at its next start; the tables read whole afterwards, every trace counted by
// its run's row and no wafer's row stored twice.
// Usage: node held_signal_test.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file> <table_writer>
//        <check_tables.py>
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, expect, answering, panelOf, button, pressed, pickMenu, menuItem, expectClass } from './harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, tableWriter, checkTables] = process.argv.slice(2);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 420000 });
const test = (name, body) => session.test(name, body);
const traces = () => fs.readdirSync(path.join(session.work, 'SC_DATA')).length;
const present = (name) => fs.existsSync(path.join(session.work, name));

// The other program: holds `file` until its input ends.
function hold(file) {
  const holder = spawn(tableWriter, ['hold', path.join(session.work, file), '3'], { stdio: ['pipe', 'ignore', 'inherit', 'pipe'] });
  const held = new Promise((resolve, reject) => {
    holder.stdio[3].once('data', (d) => (String(d) === 'L' ? resolve() : reject(new Error(`holder said ${d}`))));
    holder.once('exit', (code) => reject(new Error(`holder ended with ${code}`)));
  });
  const released = new Promise((resolve) => holder.once('exit', resolve));
  return { holder, held, released };
}

// Records until `file` is there (it has had rows), then holds it while two more wafers end, and asks the program to
// stop with `signal`. The sound bound is 15 s; the wait here is a generous limit on the end coming at all.
async function recordHoldAndSignal(file, signal) {
  session.exited = null;
  session.out.length = 0;
  session.start({ VANTREL_SIM_SPEED: '60' });
  const page = await session.openPage();
  const top = panelOf(page, 'TOP');
  await panelOf(page, 'SCHART').waitFor({ timeout: 60000 });
  const item = menuItem(top, 'Configure/Real-Time Testing');
  if (!(await item.evaluate((el) => el.classList.contains('checked')))) {
    await pickMenu(top, 'Configure/Real-Time Testing');
    await expectClass(item, 'checked');
  }
  const earlier = traces();
  await button(page, 'SCHART_START').click();
  await answering(page, file, async () => (await pressed(page, 'SCHART_START')) && present(file) && traces() >= earlier + 2,
    `${file} written`, 180000);
  const other = hold(file);
  await other.held;
  const before = traces();
  await answering(page, file, async () => traces() >= before + 2, 'two more wafers while held', 180000);
  // The page stays open with nobody answering it: no message may keep the program alive.
  session.child.kill(signal);
  const ended = await session.waitFor(() => session.exited, `the end of the program after ${signal} with ${file} held`, 30000);
  await session.context.close();
  session.context = null;
  other.holder.stdin.end();
  await other.released;
  expect(ended.code === 0 && ended.signal === null, `it ended with code ${ended.code}, signal ${ended.signal}`);
}

// Records until the run table has had rows, holds it while two more wafers end, then Stop (the toggle released) is
// answered at once; the other program lets go, and the program ends as asked.
async function recordHoldAndStop() {
  session.exited = null;
  session.out.length = 0;
  session.start({ VANTREL_SIM_SPEED: '60' });
  const page = await session.openPage();
  const earlier = traces();
  await button(page, 'SCHART_START').click();
  await answering(page, 'stop', async () => (await pressed(page, 'SCHART_START')) && traces() >= earlier + 2,
    'two wafers recorded', 180000);
  const other = hold('VT_INFO.DBF');
  await other.held;
  const before = traces();
  await answering(page, 'stop', async () => traces() >= before + 2, 'two more wafers while held', 180000);
  await button(page, 'SCHART_START').click();
  // The sound bound is 2 s; the wait here is a generous limit on the stop coming at all.
  await answering(page, 'stop', async () => !(await pressed(page, 'SCHART_START')), 'the toggle released', 30000);
  other.holder.stdin.end();
  await other.released;
  await session.stopProgram();
}

// The untested wafers' list: "run wafer" of each line.
const owed = () => {
  const file = path.join(session.work, 'UNTESTED.TXT');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => l.split(' ').slice(0, 2).join(' '));
};

// Records while another program holds the run table, so the finished wafers wait for their test; kill -9; a new start
// records again and tests the wafers the killed program owed first.
async function killWhileOwedThenStartAgain() {
  session.exited = null;
  session.out.length = 0;
  session.start({ VANTREL_SIM_SPEED: '60' });
  let page = await session.openPage();
  const earlier = traces();
  await button(page, 'SCHART_START').click();
  await answering(page, 'kill', async () => (await pressed(page, 'SCHART_START')) && traces() >= earlier + 1,
    'a wafer recorded', 180000);
  const other = hold('VT_INFO.DBF');
  await other.held;
  await answering(page, 'kill', async () => owed().length >= 2, 'two wafers owed while held', 180000);
  const left = owed();
  session.child.kill('SIGKILL');
  await session.waitFor(() => session.exited, 'the end of the program after kill -9', 30000);
  await session.context.close();
  session.context = null;
  other.holder.stdin.end();
  await other.released;
  session.exited = null;
  session.out.length = 0;
  session.start({ VANTREL_SIM_SPEED: '60' });
  page = await session.openPage();
  // Tested while the program is idle, before anyone presses Start.
  await answering(page, 'again', async () => left.every((w) => !owed().includes(w)),
    `the owed wafers ${left.join(', ')} tested`, 180000);
  const before = traces();
  await button(page, 'SCHART_START').click();
  await answering(page, 'again', async () => (await pressed(page, 'SCHART_START')) && traces() >= before + 1,
    'a wafer recorded after them', 180000);
  await button(page, 'SCHART_START').click();
  await answering(page, 'again', async () => !(await pressed(page, 'SCHART_START')), 'the toggle released', 30000);
  await session.stopProgram();
}

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });

  await test('SIGTERM while another program holds the result table STEP0101 ends the program', async () => {
    await recordHoldAndSignal('STEP0101.DBF', 'SIGTERM');
  });

  await test('SIGHUP (its terminal closed) while another program holds the run table VT_INFO ends the program', async () => {
    await recordHoldAndSignal('VT_INFO.DBF', 'SIGHUP');
  });

  await test('Stop while another program holds the run table VT_INFO is answered at once', async () => {
    await recordHoldAndStop();
  });

  await test('wafers a program killed with kill -9 owed are tested at the next start before anyone presses Start', async () => {
    await killWhileOwedThenStartAgain();
  });

  await test('every table reads whole afterwards, every trace counted by its run and no wafer row stored twice', async () => {
    execFileSync('/usr/bin/python3', [checkTables, session.work, '--recorded'], { stdio: 'inherit' });
  });

  await session.done();
}

main().catch(async (e) => {
  console.error(e);
  await session.finish(1);
});
