// The page load in Chromium under connection floods: from a new tab's navigation until the page is connected (its
// status box hidden) and the main window drawn, with no flood, under 400 idle connections from 12 loopback addresses,
// 1000 idle ones from 100 addresses, and 400 half-open ones (from 12 addresses, and from the page's own); each flood
// held as opened, and opened again as soon as the program shuts a connection (two of those also met 2.5 s after they
// began, past their connections' young life). Goal: every load within 3 s under each flood, with no request of the
// page failed. Prints its figures, never fails.
// Usage: node web_flood_bench.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file> [rounds]
//        [a part of the label of the floods to run]
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { ProgramSession, launchBrowser, panelOf } from '../tests/e2e/harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, roundsArg, only] = process.argv.slice(2);
const ROUNDS = Number(roundsArg ?? 5);
const GOAL_S = 3;
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 600000 });

// `count` connections from `addresses`, each sending `hello` (nothing: idle); with `reopen`, opened again once shut.
class Flood {
  constructor(port, count, from, hello, reopen) {
    Object.assign(this, { port, hello, reopen, stopped: false, opened: 0, connected: 0 });
    this.sockets = new Set();
    for (let i = 0; i < count; i++) this.open(from[i % from.length]);
  }

  open(localAddress) {
    if (this.stopped) return;
    const socket = net.connect({ port: this.port, host: '127.0.0.1', localAddress }, () => {
      this.connected++;
      if (this.hello) socket.write(this.hello);
    });
    this.sockets.add(socket);
    this.opened++;
    socket.on('error', () => {});
    socket.on('close', () => {
      this.sockets.delete(socket);
      if (this.reopen) setImmediate(() => this.open(localAddress));
    });
  }

  stop() {
    this.stopped = true;
    for (const s of this.sockets) s.destroy();
  }
}

const addresses = (n) => Array.from({ length: n }, (_, i) => `127.0.0.${2 + i}`);
const twelve = addresses(12), hundred = addresses(100);
const HALF_OPEN = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n';
// Label, then the flood: how many connections, from which addresses, what each sends, whether reopened, and how long
// after it connected the page is loaded (ms).
const CASES = [
  ['no flood', null],
  ['400 idle connections from 12 addresses', [400, twelve, '', false]],
  ['400 idle connections from 12 addresses, reopened', [400, twelve, '', true]],
  ['1000 idle connections from 100 addresses', [1000, hundred, '', false]],
  ['1000 idle connections from 100 addresses, reopened', [1000, hundred, '', true]],
  ['1000 idle connections from 100 addresses, reopened, 2.5 s old', [1000, hundred, '', true, 2500]],
  ['400 half-open connections from 12 addresses', [400, twelve, HALF_OPEN, false]],
  ['400 half-open connections from 12 addresses, reopened', [400, twelve, HALF_OPEN, true]],
  ["400 half-open connections from the page's own address", [400, ['127.0.0.1'], HALF_OPEN, false]],
  ["400 half-open connections from the page's own address, reopened", [400, ['127.0.0.1'], HALF_OPEN, true]],
  ["400 half-open connections from the page's own address, reopened, 2.5 s old",
    [400, ['127.0.0.1'], HALF_OPEN, true, 2500]],
];

// Seconds from navigation to a connected, drawn page; -1 when it did not get there. Requests of the page that failed
// are counted into `failures`.
async function loadOnce(context, url, failures) {
  const page = await context.newPage();
  page.on('requestfailed', (r) => {
    failures.count++;
    if (failures.named.length < 3) failures.named.push(`${new URL(r.url()).pathname} ${r.failure()?.errorText}`);
  });
  const start = Date.now();
  try {
    await page.goto(url, { timeout: 30000 });
    await page.locator('#status.ok').waitFor({ state: 'attached', timeout: 30000 });
    await panelOf(page, 'TOP').waitFor({ timeout: 30000 });
    return (Date.now() - start) / 1000;
  } catch {
    return -1;
  } finally {
    // What closing the tab cuts short is no failure.
    page.removeAllListeners('requestfailed');
    await page.close();
  }
}

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  session.start();
  const url = (await session.waitLine(/^Open (http:\/\/127\.0\.0\.1:\d+\/) in a browser/, 0, 30000))[1];
  const port = Number(new URL(url).port);
  const context = await launchBrowser(webDir, path.join(session.root, 'profile'), { width: 1280, height: 720 });
  session.context = context;
  for (const [label, flood] of CASES) {
    if (only && !label.includes(only)) continue;
    const times = [];
    const failures = { count: 0, named: [] };
    let opened = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const f = flood && new Flood(port, ...flood);
      // Every connection of the flood has connected once before the tab opens.
      if (f) await session.waitFor(() => f.connected >= flood[0], 'the flood connected', 60000);
      if (f && flood[4]) await new Promise((resolve) => setTimeout(resolve, flood[4]));
      times.push(await loadOnce(context, url, failures));
      if (f) {
        opened += f.opened;
        f.stop();
      }
    }
    const ok = times.filter((t) => t >= 0).sort((a, b) => a - b);
    const failed = times.length - ok.length;
    const worst = failed ? Infinity : ok[ok.length - 1];
    const met = worst <= GOAL_S && failures.count === 0;
    console.log(`page connected and drawn, ${label}: median ${ok.length ? ok[ok.length >> 1].toFixed(2) : '-'} s, `
      + `worst ${failed ? 'failed' : worst.toFixed(2) + ' s'} of ${times.length}, ${failures.count} requests failed`
      + (flood ? ` (${opened} connections opened; goal ${GOAL_S} s ${met ? 'met' : 'missed'})` : '')
      + (failures.named.length ? `; failed: ${failures.named.join(', ')}` : ''));
  }
  await session.finish(0);
}

main().catch(async (e) => { console.error(e); await session.finish(1); });
