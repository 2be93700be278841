// Browser test of the recording beside clients that would take every descriptor: slow readers of a large document
// from many loopback addresses, then idle connections from the page's own address reopened as they are shut. The
// recording never stops, every trace has its run row, the program's descriptors keep a reserve, and the page loads
// without a lost request. How fast it loads beside them is measured by bench/web_slow_readers_bench.mjs, not here:
// CI's cores may be busy with other tests. The program runs with its descriptor limit lowered (prlimit, hard limit
// too, so that it cannot raise it), so the same pressure is reached with fewer connections.
// Usage: node slow_readers_test.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file>
//        <check_tables.py>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ProgramSession, button, expect, panelOf, pressed } from './harness.mjs';
import { Clients, documentRequest, openDescriptors, startRecordingBesideDocument } from './slow_readers_common.mjs';

const [binDir, webDir, makeDemoDir, setupFile, checker] = process.argv.slice(2);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 200000 });
const test = (name, body) => session.test(name, body);
// The limit the program runs with, and what the browser view never takes of it (descriptor_budget.h).
const LIMIT = 2048;
const RESERVE = 512;
const FLOOD_MS = 12000;
// Of the document: without their bound, their answers alone would take the reserve.
const READERS = 900;
// From the page's own address: more than a browser's socket could outlive if they were turned over.
const IDLE = 1000;

// The page loaded anew: its connection up and its window drawn; how long it took and which requests it lost.
async function load(page) {
  const lost = [];
  const onFailed = (r) => lost.push(`${r.url()} ${r.failure()?.errorText}`);
  page.on('requestfailed', onFailed);
  const began = Date.now();
  await page.reload();
  await page.locator('#status.ok').waitFor({ state: 'attached', timeout: 60000 });
  await panelOf(page, 'SCHART').waitFor({ timeout: 60000 });
  const ms = Date.now() - began;
  page.off('requestfailed', onFailed);
  return { ms, lost };
}

async function main() {
  const { page, port, document, said: popups, answer } =
    await startRecordingBesideDocument(session, makeDemoDir, setupFile, { nofile: LIMIT });
  const baseline = await load(page);
  // The flood's time: pressure up, the page loaded beside it, the popups answered and the descriptors watched.
  let most = 0;
  const beside = async (clients) => {
    const until = Date.now() + FLOOD_MS;
    let loaded = null;
    while (Date.now() < until) {
      most = Math.max(most, openDescriptors(session.child?.pid));
      if (!loaded && Date.now() > until - FLOOD_MS / 2) loaded = await load(page);
      await answer();
      await page.waitForTimeout(100);
    }
    // A machine so busy that the flood's time went by before its middle: the page is loaded beside it still.
    if (!loaded) loaded = await load(page);
    clients.stop();
    return loaded;
  };

  await test('beside slow readers of a large document from 60 addresses, the page loads without a lost request', async () => {
    const addresses = Array.from({ length: 60 }, (_, i) => `127.0.1.${i + 1}`);
    const readers = new Clients(port, READERS, addresses, documentRequest(document));
    const loaded = await beside(readers);
    expect(readers.opened >= READERS, `${readers.opened} readers`);
    expect(loaded.lost.length === 0, `lost: ${loaded.lost.join(', ')}`);
    console.log(`readers: ${readers.opened} opened, ${readers.shut} shut; page ${loaded.ms} ms (${baseline.ms} ms alone)`);
  });

  await test('beside idle connections from the page\'s own address reopened as they are shut, it does too', async () => {
    const idle = new Clients(port, IDLE, ['127.0.0.1'], null);
    const loaded = await beside(idle);
    expect(loaded.lost.length === 0, `lost: ${loaded.lost.join(', ')}`);
    console.log(`idle: ${idle.opened} opened, ${idle.shut} shut; page ${loaded.ms} ms`);
  });

  await test('the descriptors kept the reserve, and the recording never stopped', async () => {
    console.log(`descriptors: at most ${most} of ${LIMIT}`);
    expect(most > 0 && most <= LIMIT - RESERVE, `${most} descriptors open at most, of ${LIMIT}`);
    expect(await pressed(page, 'SCHART_START'), 'the recording stopped');
    const bad = popups.filter((t) => /Error|cannot|Cannot/.test(t));
    expect(bad.length === 0, `the program said ${JSON.stringify(bad)}`);
    // A message up (the trigger's, say) is answered first; the one click is retried only while it did not reach.
    let clicked = false;
    for (let i = 0; i < 100 && await pressed(page, 'SCHART_START'); i++) {
      await answer();
      if (!clicked) clicked = await button(page, 'SCHART_START').click({ timeout: 2000 }).then(() => true, () => false);
      await page.waitForTimeout(200);
    }
    expect(!(await pressed(page, 'SCHART_START')), 'Stop was not taken');
  });

  await test('every trace has its run row, read with an independent table reader', async () => {
    const traces = fs.readdirSync(path.join(session.work, 'SC_DATA'));
    expect(traces.length >= 2, `${traces.length} traces recorded`);
    execFileSync('/usr/bin/python3', [checker, session.work, '--recorded'], { encoding: 'utf8' });
  });

  await test('the page raised no script errors', async () => {
    expect(session.pageErrors.length === 0, session.pageErrors.join('; '));
  });
  await session.stopProgram();
  await session.done();
}

main().catch(async (e) => { console.error(e); await session.finish(1); });
