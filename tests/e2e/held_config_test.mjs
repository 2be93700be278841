// The real program started while another program holds CONFIG.DBF: one message names the table, Start is refused
// naming it, nothing is recorded and no table of process 0 is made; once the table is free Start records under the
// stored process.
// Usage: node held_config_test.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file> <table_writer>
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, expect, answering, panelOf, button, pressed, tableRows } from './harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, tableWriter] = process.argv.slice(2);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 240000 });
const test = (name, body) => session.test(name, body);
const config = path.join(session.work, 'CONFIG.DBF');

// The live run rows.
const runs = () => tableRows(session.work, ['VT_INFO.DBF'])['VT_INFO.DBF'].filter((r) => r.RUN_NUM > 0)
  .map((r) => ({ run: r.RUN_NUM, recipe: r.RECIPE }));
const processZeroTables = () => fs.readdirSync(session.work).filter((n) => n.startsWith('0000'));

// The other program: holds CONFIG.DBF until its input ends.
function holdConfig() {
  const holder = spawn(tableWriter, ['hold', config, '3'], { stdio: ['pipe', 'ignore', 'inherit', 'pipe'] });
  const held = new Promise((resolve, reject) => {
    holder.stdio[3].once('data', (d) => (String(d) === 'L' ? resolve() : reject(new Error(`holder said ${d}`))));
    holder.once('exit', (code) => reject(new Error(`holder ended with ${code}`)));
  });
  return { holder, held };
}

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  const { holder, held } = holdConfig();
  await held;
  const released = new Promise((resolve) => holder.once('exit', resolve));
  session.start({ VANTREL_SIM_SPEED: '60' });
  const page = await session.openPage();
  const popups = page.locator('.popup');
  const chart = panelOf(page, 'SCHART');
  const toggle = button(page, 'SCHART_START');

  await test('one message at start names CONFIG.DBF', async () => {
    const shown = popups.filter({ hasText: 'CONFIG.DBF' });
    await shown.waitFor({ timeout: 60000 });
    expect(await popups.count() === 1, `${await popups.count()} popups`);
    await shown.locator('.buttons button').first().click();
    // The start goes on to the main window without another message.
    await chart.waitFor({ timeout: 60000 });
    expect(await popups.count() === 0, `then: ${await popups.allInnerTexts()}`);
  });

  await test('Start is refused naming CONFIG.DBF and records nothing', async () => {
    await toggle.click();
    const refusal = popups.filter({ hasText: 'Data collection was not started.' });
    await refusal.waitFor({ timeout: 60000 });
    const text = await refusal.innerText();
    expect(text.includes('CONFIG.DBF'), `the refusal: ${text}`);
    expect(await popups.count() === 1, `${await popups.count()} popups`);
    await refusal.locator('.buttons button').first().click();
    await refusal.waitFor({ state: 'detached', timeout: 15000 });
    expect(!(await pressed(page, 'SCHART_START')), 'the toggle stays pressed');
    expect(runs().length === 0, `runs: ${JSON.stringify(runs())}`);
    expect(processZeroTables().length === 0, `made: ${processZeroTables()}`);
  });

  await test('with CONFIG.DBF free, Start records under ETCH', async () => {
    holder.stdin.end();
    await released;
    await toggle.click();
    await answering(page, 'start', async () => runs().length > 0 && await pressed(page, 'SCHART_START'),
      'a run row', 60000);
    expect(runs().every((r) => r.recipe === 'ETCH'), `runs: ${JSON.stringify(runs())}`);
    await toggle.click();
    await answering(page, 'stop', async () => !(await pressed(page, 'SCHART_START')), 'the toggle released', 20000);
    expect(processZeroTables().length === 0, `made: ${processZeroTables()}`);
    const title = await panelOf(page, 'TOP').locator(':scope > .titlebar > .title').innerText();
    expect(title.includes('ETCH'), `title: ${title}`);
  });

  await test('SIGTERM ends the program with exit code 0', () => session.stopProgram());
  await session.done();
}

main().catch((e) => { console.error(e); session.finish(1); });
