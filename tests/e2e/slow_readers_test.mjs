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
import net from 'node:net';
import path from 'node:path';
import { ProgramSession, button, expect, panelOf, pressed } from './harness.mjs';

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

// Clients from the given addresses in turn, each opened again when the program shuts it. A reader asks for the
// document and takes its answer slowly (a chunk of at most 64 kB every 1.5 s, about 40 kB/s); an idle client sends nothing.
class Clients {
  constructor(port, count, addresses, request) {
    Object.assign(this, { port, addresses, request, stopped: false, sockets: new Set(), opened: 0, shut: 0 });
    for (let i = 0; i < count; i++) this.open(i);
  }

  open(i) {
    if (this.stopped) return;
    const socket = net.connect({ port: this.port, host: '127.0.0.1', localAddress: this.addresses[i % this.addresses.length] });
    this.sockets.add(socket);
    this.opened++;
    socket.on('error', () => {});
    if (this.request) {
      socket.on('connect', () => socket.write(this.request));
      socket.on('data', () => {
        socket.pause();
        setTimeout(() => socket.resume(), 1500);
      });
    }
    socket.on('close', () => {
      this.sockets.delete(socket);
      this.shut++;
      setTimeout(() => this.open(i), 5);
    });
  }

  stop() {
    this.stopped = true;
    for (const s of this.sockets) s.destroy();
  }
}

// The program's open descriptors now.
const descriptors = () => { try { return fs.readdirSync(`/proc/${session.child.pid}/fd`).length; } catch { return 0; } };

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
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  // A document of a few MB in the working directory, one of the document roots.
  const document = path.join(session.work, 'manual.bin');
  fs.writeFileSync(document, Buffer.alloc(5600 * 1024, 7));
  session.command = ['/usr/bin/prlimit', [`--nofile=${LIMIT}:${LIMIT}`, '--', session.command[0], ...session.command[1]]];
  session.start({ VANTREL_SIM_SPEED: '20' });
  const page = await session.openPage({ width: 1280, height: 720 });
  await panelOf(page, 'SCHART').waitFor({ timeout: 30000 });
  const port = Number(new URL(session.url).port);
  const popups = [];
  const answer = async () => {
    const p = page.locator('.popup').first();
    if (!(await p.count())) return;
    const text = await p.innerText({ timeout: 2000 }).catch(() => null);
    if (text !== null) popups.push(text.replace(/\s+/g, ' '));
    await p.locator('button').first().click({ timeout: 2000 }).catch(() => {});
  };
  await button(page, 'SCHART_START').click();
  const baseline = await load(page);
  // The flood's time: pressure up, the page loaded beside it, the popups answered and the descriptors watched.
  let most = 0;
  const beside = async (clients) => {
    const until = Date.now() + FLOOD_MS;
    let loaded = null;
    while (Date.now() < until) {
      most = Math.max(most, descriptors());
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
    const readers = new Clients(port, READERS, addresses,
      `GET /doc?path=${encodeURIComponent(document)} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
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
