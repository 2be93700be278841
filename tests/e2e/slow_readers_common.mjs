// What the slow-readers browser test and its benchmark share: the program recording beside a large document, the
// clients that press on its descriptors, the count of those it holds, and the answer to whatever popup comes up.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { button, panelOf } from './harness.mjs';

// Clients from the given addresses in turn, each opened again when the program shuts it. A reader asks for `request`
// and takes its answer slowly (a chunk of at most 64 kB every 1.5 s, about 40 kB/s); an idle client (no request)
// sends nothing.
export class Clients {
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

// The request of a slow reader: the document at `file`, one of the document roots' files.
export const documentRequest = (file) => `GET /doc?path=${encodeURIComponent(file)} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`;

// The descriptors the process `pid` holds open now (0 once it is gone).
export const openDescriptors = (pid) => { try { return fs.readdirSync(`/proc/${pid}/fd`).length; } catch { return 0; } };

// Answers the popup in front, if any, with its first button; its text, white space folded, is added to `said`.
export const popupAnswerer = (page, said) => async () => {
  const p = page.locator('.popup').first();
  if (!(await p.count())) return;
  const text = await p.innerText({ timeout: 2000 }).catch(() => null);
  if (text !== null) said.push(text.replace(/\s+/g, ' '));
  await p.locator('button').first().click({ timeout: 2000 }).catch(() => {});
};

// The demo directory with a document of 5.6 MB in it (the working directory is one of the document roots), the program
// started at 20x speed (with its descriptor limit lowered to `nofile`, hard limit too, so that it cannot raise it), a
// page open on its strip chart, and Start pressed. `answer` answers a popup, whose text goes to `said`.
export async function startRecordingBesideDocument(session, makeDemoDir, setupFile, { nofile = null } = {}) {
  execFileSync(makeDemoDir, [setupFile, session.work], { stdio: 'inherit' });
  const document = path.join(session.work, 'manual.bin');
  fs.writeFileSync(document, Buffer.alloc(5600 * 1024, 7));
  if (nofile) session.command = ['/usr/bin/prlimit', [`--nofile=${nofile}:${nofile}`, '--', session.command[0], ...session.command[1]]];
  session.start({ VANTREL_SIM_SPEED: '20' });
  const page = await session.openPage({ width: 1280, height: 720 });
  await panelOf(page, 'SCHART').waitFor({ timeout: 30000 });
  const port = Number(new URL(session.url).port);
  const said = [];
  const answer = popupAnswerer(page, said);
  await button(page, 'SCHART_START').click();
  return { page, port, document, said, answer };
}
