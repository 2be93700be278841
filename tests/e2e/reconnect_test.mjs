// Browser test of the page's hold on a running program: its own files lost once on the way are loaded again, a network
// cut longer than a few tries is tried again until the program is back and the page carries on, a page that
// watched operates once the operating page has gone, and only the program's own word (a stop signal) ends it.
// Usage: node reconnect_test.mjs <bin directory> <platform/web directory> <WIDTHxHEIGHT>
import { ProgramSession, expect, answering, panelOf, button, pressed, controlSelector, settled } from './harness.mjs';
import { NetworkCut } from './network_cut.mjs';

const [binDir, webDir, size] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
const session = new ProgramSession({ binDir, edition: 'Vantrel', webDir, limitMs: 400000 });
const test = (name, body) => session.test(name, body);
const ENV = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, VANTREL_SIM_SPEED: '60' };
const ENDED = 'The program has ended. Start it again, then reload this page.';
const RETRYING = 'The program cannot be reached: trying again…';
// More tries than the page once made before it gave up for good.
const MANY_TRIES = 8;

async function main() {
  session.start(ENV);
  const network = new NetworkCut(await session.address());
  const page = await session.openPage({ width, height }, { via: () => network.start() });
  const top = panelOf(page, 'TOP');
  const status = page.locator('#status');
  const strip = controlSelector('SCHART_STRIP');
  const scans = (p = page) => p.evaluate((s) => Number(document.querySelector(s)?.dataset.scans ?? 0), strip);
  const running = (p = page) => pressed(p, 'SCHART_START');

  // The first page operates (a person's first click on it takes the seat) before any other opens: which page acts
  // first is otherwise a race a loaded machine decides.
  await button(page, 'SCHART_START').click();
  await page.waitForFunction(() => sessionStorage.getItem('vantrel_seat') !== null, null, { timeout: 30000 });
  await answering(page, 'Vantrel', () => running(), 'the acquisition started by the first click', 60000);
  await button(page, 'SCHART_START').click();
  await answering(page, 'Vantrel', async () => !(await running()), 'the toggle released', 30000);
  const WATCHES = 'Another page is operating the program: this one only watches.';

  // A file of the page's own lost once on the way, as under load: the style sheet, the page's script, a module it
  // imports. Each on a tab of its own, which watches the operating page.
  for (const name of ['style.css', 'app.js', 'panels.js']) {
    await test(`the page's ${name} lost once on the way is loaded again: the page ends connected and drawn`, async () => {
      const tab = await session.context.newPage();
      let asked = 0;
      await tab.route((u) => u.pathname.endsWith('/' + name),
        (route) => (++asked === 1 ? route.abort('connectionreset') : route.continue()));
      await tab.goto(network.url);
      await session.waitFor(() => asked >= 2, `${name} asked again`, 30000);
      // Connected and drawn with its style sheet: the program's word that it watches came over the connection and
      // is the only note, the windows placed.
      await tab.waitForFunction((watches) => {
        const note = document.getElementById('status');
        const top = document.querySelector('[data-panel="TOP"]');
        return note.textContent === watches && getComputedStyle(note).display !== 'none' && top !== null
          && getComputedStyle(top).position === 'absolute';
      }, WATCHES, { timeout: 30000 });
      await tab.close();
    });
  }

  // While the network is cut: the page tries again more often than it once did before giving up, and says so.
  let tries = 0;
  page.on('websocket', () => { tries++; });
  const whileCut = async () => {
    const gaveUp = page.locator('#status.ended').waitFor({ timeout: 90000 }).then(() => 'gave up', () => 'no word');
    const retried = session.waitFor(() => tries >= MANY_TRIES, 'the tries to connect', 90000).then(() => 'retried');
    const outcome = await Promise.race([gaveUp, retried]);
    expect(outcome === 'retried', `after ${tries} tries the page ${outcome}: "${await status.innerText()}"`);
    expect(await status.innerText() === RETRYING && await status.isVisible(), `the page says "${await status.innerText()}"`);
  };

  await test('a connection lost for longer than a few tries is tried again until the program is back, '
    + 'and the page carries on', async () => {
    await button(page, 'SCHART_START').click();
    await answering(page, 'Vantrel', async () => (await running()) && (await scans()) > 0, 'scans on the strip chart', 60000);
    const before = await scans();
    network.cutOff();
    tries = 0;
    try {
      await whileCut();
    } finally {
      network.mend();
    }
    await page.locator('#status.ok').waitFor({ state: 'attached', timeout: 30000 });
    // The program recorded on meanwhile: the page shows where it is now, still running.
    await page.waitForFunction(([s, n]) => Number(document.querySelector(s)?.dataset.scans) > n, [strip, before],
      { timeout: 30000 });
    expect(await running() && await top.isVisible(), 'the page does not show the running program again');
    expect(await page.locator('.panel.modal-under').count() === 0, 'the windows are dimmed as after the end');
    // And it operates it as before.
    await button(page, 'SCHART_START').click();
    await answering(page, 'Vantrel', async () => !(await running()), 'the toggle released', 30000);
  });

  const other = await session.context.newPage();
  await test('a page that watched operates once the operating page has gone, and no longer says it only watches',
    async () => {
      await other.goto(network.url);
      await panelOf(other, 'TOP').waitFor({ timeout: 30000 });
      const note = other.locator('#status', { hasText: 'this one only watches' });
      await button(other, 'SCHART_START').click();
      await note.waitFor({ timeout: 15000 });
      expect(!(await running(other)), 'a watching page started the acquisition');
      await page.close();
      // The operating page's seat is kept for its reload a while: until then, and for a click that reached the
      // program before it saw the operating page go, the click is refused: clicked again. The page that comes to
      // operate is given a seat before its click is handled.
      const operates = () => other.evaluate(() => sessionStorage.getItem('vantrel_seat') !== null);
      const until = Date.now() + 60000;
      for (;;) {
        await button(other, 'SCHART_START').click();
        await settled(other);
        if (await operates()) break;
        expect(Date.now() < until, 'the page that watched never operated');
      }
      await answering(other, 'Vantrel', () => running(other), 'the acquisition started by the page that watched', 60000);
      await other.locator('#status.ok').waitFor({ state: 'attached', timeout: 15000 });
      expect(!(await note.isVisible()), 'the page that operates still says it only watches');
    });

  await other.close();

  // The program's own word that it ends; Ctrl+C in its terminal sends SIGINT. Each on a program started anew.
  for (const signal of ['SIGTERM', 'SIGINT']) {
    await test(`${signal} ends the program and the page says so`, async () => {
      if (session.exited) {
        session.exited = null;
        session.out.length = 0;
        session.start(ENV);
      }
      const watched = await session.context.newPage();
      await watched.goto(await session.address());
      await panelOf(watched, 'TOP').waitFor({ timeout: 30000 });
      // Connected: as the operating page, or as a page that watches while the seat of the page closed before
      // it is kept.
      await watched.waitForFunction((watches) => {
        const note = document.getElementById('status');
        return note.classList.contains('ok') || note.textContent === watches;
      }, WATCHES, { timeout: 30000 });
      session.child.kill(signal);
      const e = await session.waitFor(() => session.exited, 'the end of the program', 30000);
      expect(e.code === 0 && e.signal === null, `it ended with code ${e.code}, signal ${e.signal}`);
      await watched.locator('#status.ended').waitFor({ timeout: 20000 });
      const said = await watched.locator('#status').innerText();
      expect(said === ENDED, `the page says "${said}"`);
      await watched.close();
    });
  }

  await test('the page raised no script errors', async () => {
    expect(session.pageErrors.length === 0, session.pageErrors.join('; '));
  });
  await network.close();
  await session.done();
}

main().catch((e) => { console.error(e); session.finish(1); });
