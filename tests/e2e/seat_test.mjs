// Browser test of the operator's seat with an operating page and a watching page: after the program is killed and
// started again the watching page's own size report does not take the seat, the operator's click does; while the
// operating page is away and the watching page is resized, the seat is kept and the operator operates when back.
// Usage: node seat_test.mjs <bin directory> <platform/web directory> <WIDTHxHEIGHT>
import { ProgramSession, expect, answering, button, panelOf, pressed } from './harness.mjs';
import { NetworkCut } from './network_cut.mjs';

const [binDir, webDir, size] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 300000 });
const test = (name, body) => session.test(name, body);
const ENV = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, VANTREL_SIM_SPEED: '60' };
const WATCHES = 'Another page is operating the program: this one only watches.';

// What a page says over its connection: its size reports sent, and whether anything came back after the latest
// (and whether that was the program telling it that it only watches).
function watchSizeReports(page) {
  const seen = { reports: 0, answeredSince: false, watchesSince: false };
  page.on('websocket', (ws) => {
    ws.on('framesent', (f) => {
      if (typeof f.payload === 'string' && f.payload.includes('"op":"screen"')) {
        seen.reports++;
        seen.answeredSince = false;
        seen.watchesSince = false;
      }
    });
    ws.on('framereceived', (f) => {
      seen.answeredSince = true;
      if (typeof f.payload === 'string' && f.payload.includes('"type":"role"')) seen.watchesSince = true;
    });
  });
  return seen;
}

async function main() {
  session.start(ENV);
  const address = await session.address();
  // Each page on a network of its own, so that one can be away while the other stays.
  const operatorNet = new NetworkCut(address);
  const watcherNet = new NetworkCut(address);
  await watcherNet.start();
  const operator = await session.openPage({ width, height }, { via: () => operatorNet.start() });
  const watcher = await session.context.newPage();
  const watcherSeen = watchSizeReports(watcher);
  await watcher.goto(watcherNet.url);
  await panelOf(operator, 'TOP').waitFor({ timeout: 30000 });
  await panelOf(watcher, 'TOP').waitFor({ timeout: 30000 });
  const running = (p) => pressed(p, 'SCHART_START');
  const seatOf = (p) => p.evaluate(() => sessionStorage.getItem('vantrel_seat'));

  // The operator starts and stops acquisition: its clicks are taken, and the watching page shows it running too.
  const operates = async (what) => {
    await operator.locator('#status.ok').waitFor({ state: 'attached', timeout: 30000 });
    await button(operator, 'SCHART_START').click();
    await answering(operator, 'Vantrel', () => running(operator), `${what}: acquisition started by the operator`, 30000);
    await watcher.waitForFunction(() => document.querySelector('[data-name="SCHART_START"] button.pressed') !== null,
      null, { timeout: 30000 });
    await button(operator, 'SCHART_START').click();
    await answering(operator, 'Vantrel', async () => !(await running(operator)), `${what}: the toggle released`, 30000);
    const note = await operator.locator('#status').innerText();
    expect(note !== WATCHES, `${what}: the operator's page says it only watches`);
  };
  // A size report of the watching page reached the program: something came back on its connection after it.
  const sizeReported = (from, what) => session.waitFor(() => watcherSeen.reports > from && watcherSeen.answeredSince,
    `${what}: the watching page's size report answered`, 30000);

  await test('the first click operates', async () => {
    await operates('at the start');
  });

  await test('after the program is killed and started again, the watching page reports its size first and only '
    + 'the operator\'s click takes the seat', async () => {
    // The operator's page comes back last: the watching page reconnects and reports its size alone first.
    operatorNet.cutOff();
    session.child.kill('SIGKILL');
    await session.waitFor(() => session.exited, 'the end of the killed program', 15000);
    session.exited = null;
    session.out.length = 0;
    const before = watcherSeen.reports;
    session.start(ENV);
    const port = Number(new URL(await session.address()).port);
    operatorNet.target.port = port;
    watcherNet.target.port = port;
    await sizeReported(before, 'after the start');
    await watcher.setViewportSize({ width: width - 100, height: height - 80 });
    await sizeReported(before + 1, 'resized after the start');
    expect(await seatOf(watcher) === null, 'the watching page was given the seat by its size report');
    operatorNet.mend();
    await operates('after the program started again');
    expect(await seatOf(watcher) === null, 'the watching page was given the seat');
  });

  await test('while the operating page is away and the watching page is resized, the seat is kept for the operator',
    async () => {
      const seat = await seatOf(operator);
      operatorNet.cutOff();
      await operator.locator('#status', { hasText: /Connection lost|cannot be reached/ }).waitFor({ timeout: 30000 });
      const before = watcherSeen.reports;
      await watcher.setViewportSize({ width, height });
      // Refused while the seat is kept: the program answers the report that this page only watches (a seat let go
      // would take its size without a word).
      await session.waitFor(() => watcherSeen.reports > before && watcherSeen.watchesSince,
        'the watching page resized while the operator is away told that it only watches', 30000);
      expect(await seatOf(watcher) === null, 'the watching page took the kept seat by its size report');
      operatorNet.mend();
      await operates('back from away');
      expect(await seatOf(watcher) === null, 'the watching page was given the seat');
      // Back within the kept seat: it got its own seat back, not a new one given at a click on a free seat.
      expect(await seatOf(operator) === seat, 'the operator was away longer than its seat is kept: it got a new seat');
    });

  await test('the pages raised no script errors', async () => {
    expect(session.pageErrors.length === 0, session.pageErrors.join('; '));
  });
  await operatorNet.close();
  await watcherNet.close();
  await session.done();
}

main().catch((e) => { console.error(e); session.finish(1); });
