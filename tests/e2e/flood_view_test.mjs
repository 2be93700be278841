// Browser test of the page under a connection flood: with 400 idle connections from 12 other loopback addresses
// the page loads, connects and draws its window, and a reload does too.
// Usage: node flood_view_test.mjs <bin directory> <Vantrel|VantrelReview> <WIDTHxHEIGHT> <platform/web directory>
//        <make_demo_dir> <setup file>
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { ProgramSession, expect, panelOf } from './harness.mjs';

const [binDir, edition, size, webDir, makeDemoDir, setupFile] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const session = new ProgramSession({ binDir, edition, webDir, limitMs: 200000 });
const test = (name, body) => session.test(name, body);

// Idle connections (they never send a byte) from 127.0.0.2 to 127.0.0.13, held as long as the program keeps them.
class Flood {
  constructor(port, count, addresses) {
    this.port = port;
    this.stopped = false;
    this.sockets = new Set();
    this.opened = 0;
    this.shut = 0;
    for (let i = 0; i < count; i++) this.open(`127.0.0.${2 + (i % addresses)}`);
  }

  open(localAddress) {
    if (this.stopped) return;
    const socket = net.connect({ port: this.port, host: '127.0.0.1', localAddress });
    this.sockets.add(socket);
    this.opened++;
    socket.on('error', () => {});
    socket.on('close', () => {
      this.sockets.delete(socket);
      this.shut++;
    });
  }

  stop() {
    this.stopped = true;
    for (const s of this.sockets) s.destroy();
  }
}

// The page has its connection (the status box says so by hiding) and shows what the program shows first: the main
// window, or VantrelReview's start-up popup in front of it.
async function connectedAndDrawn(page) {
  await page.locator('#status.ok').waitFor({ state: 'attached', timeout: 60000 });
  const first = edition === 'VantrelReview' ? page.locator('.popup').filter({ hasText: 'Version 6.96' }) : panelOf(page, 'TOP');
  await first.waitFor({ timeout: 60000 });
}

async function main() {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  session.start();
  const port = Number((await session.waitLine(/^Open http:\/\/127\.0\.0\.1:(\d+)\/ in a browser/, 0, 30000))[1]);
  const flood = new Flood(port, 400, 12);
  // The flood is there before the page: every one of its connections has been opened once.
  await session.waitFor(() => flood.opened >= 400, 'the flood opened', 30000);

  let page;
  await test('the page loads, connects and draws under 400 idle connections from 12 addresses', async () => {
    page = await session.openPage({ width, height });
    await connectedAndDrawn(page);
    // Held through their young life, they are shut after it.
    await session.waitFor(() => flood.shut > 0, 'the program shut none of the idle connections: no flood', 30000);
  });

  await test('a reload under the flood connects again', async () => {
    await page.reload();
    await connectedAndDrawn(page);
  });

  await test('the page raised no script errors', async () => {
    expect(session.pageErrors.length === 0, session.pageErrors.join('; '));
  });
  flood.stop();
  await session.stopProgram();
  await session.done();
}

main().catch(async (e) => { console.error(e); await session.finish(1); });
