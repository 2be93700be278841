// The page load in Chromium under connection floods: from a new tab's navigation until the page is connected (its
// status box hidden) and the main window drawn, with no flood, under 400 idle connections from 12 loopback addresses
// and under 400 half-open ones (from 12 addresses, and from the page's own); each flood held as opened, and opened
// again as soon as the program shuts a connection. Goal: at most 3 s under each flood from other addresses (a flood
// from the page's own address is shown, not aimed at). Prints its figures, never fails.
// Usage: node web_flood_bench.mjs <bin directory> <platform/web directory> <make_demo_dir> <setup file> [rounds]
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { ProgramSession, launchBrowser, panelOf } from '../tests/e2e/harness.mjs';

const [binDir, webDir, makeDemoDir, setupFile, roundsArg] = process.argv.slice(2);
const ROUNDS = Number(roundsArg ?? 5);
const GOAL_S = 3;
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 600000 });

// `count` connections from `addresses`, each sending `hello` (nothing: idle); with `reopen`, opened again once shut.
class Flood {
  constructor(port, count, addresses, hello, reopen) {
    Object.assign(this, { port, hello, reopen, stopped: false, opened: 0, connected: 0 });
    this.sockets = new Set();
    for (let i = 0; i < count; i++) this.open(addresses[i % addresses.length]);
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

const twelve = Array.from({ length: 12 }, (_, i) => `127.0.0.${2 + i}`);
const HALF_OPEN = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n';
const CASES = [
  ['no flood', null],
  ['400 idle connections from 12 addresses', [twelve, '', false]],
  ['400 idle connections from 12 addresses, reopened', [twelve, '', true]],
  ['400 half-open connections from 12 addresses', [twelve, HALF_OPEN, false]],
  ['400 half-open connections from 12 addresses, reopened', [twelve, HALF_OPEN, true]],
  ["400 half-open connections from the page's own address", [['127.0.0.1'], HALF_OPEN, false]],
  ["400 half-open connections from the page's own address, reopened", [['127.0.0.1'], HALF_OPEN, true]],
];

async function loadOnce(context, url) {
  const page = await context.newPage();
  const start = Date.now();
  try {
    await page.goto(url, { timeout: 30000 });
    await page.locator('#status.ok').waitFor({ state: 'attached', timeout: 30000 });
    await panelOf(page, 'TOP').waitFor({ timeout: 30000 });
    return (Date.now() - start) / 1000;
  } catch {
    return -1;
  } finally {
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
    const times = [];
    let opened = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const f = flood && new Flood(port, 400, ...flood);
      // Every connection of the flood has connected once before the tab opens.
      if (f) await session.waitFor(() => f.connected >= 400, 'the flood connected', 60000);
      times.push(await loadOnce(context, url));
      if (f) {
        opened += f.opened;
        f.stop();
      }
    }
    const ok = times.filter((t) => t >= 0).sort((a, b) => a - b);
    const failed = times.length - ok.length;
    const worst = failed ? Infinity : ok[ok.length - 1];
    console.log(`page connected and drawn, ${label}: median ${ok.length ? ok[ok.length >> 1].toFixed(2) : '-'} s, `
      + `worst ${failed ? 'failed' : worst.toFixed(2) + ' s'} of ${times.length}`
      + (flood ? ` (${opened} connections opened` : '')
      + (flood && flood[0] !== twelve ? ')' : '')
      + (flood && flood[0] === twelve ? `; goal ${GOAL_S} s ${worst <= GOAL_S ? 'met' : 'missed'})` : ''));
  }
  await session.finish(0);
}

main().catch(async (e) => { console.error(e); await session.finish(1); });
