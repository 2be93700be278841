// A network between the browser and the program that a test can cut and mend: a TCP relay on a loopback port of
// its own. Cut, it drops every connection it carries and closes each new one at once, counting them.
import net from 'node:net';

export class NetworkCut {
  constructor(programUrl) {
    const u = new URL(programUrl);
    this.target = { host: u.hostname, port: Number(u.port) };
    this.path = u.pathname + u.search;
    this.carried = new Set();
    this.cut = false;
    this.refused = 0;  // connections closed unanswered while cut
    this.waiters = [];
  }

  // Settles once `n` connections were closed unanswered since the cut; rejects after `ms`.
  refusedReach(n, ms) {
    return new Promise((resolve, reject) => {
      const w = { n, resolve };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`${this.refused} of ${n} tries to connect within ${ms} ms`));
      }, ms);
      w.resolve = () => { clearTimeout(timer); resolve(); };
      this.waiters.push(w);
      this.wake();
    });
  }

  wake() {
    for (const w of this.waiters.filter((x) => this.refused >= x.n)) {
      this.waiters.splice(this.waiters.indexOf(w), 1);
      w.resolve();
    }
  }

  async start() {
    this.server = net.createServer((client) => this.carry(client));
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    this.url = `http://127.0.0.1:${this.server.address().port}${this.path}`;
    return this.url;
  }

  carry(client) {
    if (this.cut) {
      this.refused++;
      client.destroy();
      this.wake();
      return;
    }
    const program = net.connect(this.target);
    const pair = [client, program];
    this.carried.add(pair);
    const drop = () => {
      this.carried.delete(pair);
      client.destroy();
      program.destroy();
    };
    for (const s of pair) {
      s.on('error', drop);
      s.on('close', drop);
    }
    client.pipe(program);
    program.pipe(client);
  }

  // Every connection carried now is dropped without a word, as when a network or proxy goes down.
  cutOff() {
    this.cut = true;
    this.refused = 0;
    for (const [client, program] of this.carried) {
      client.destroy();
      program.destroy();
    }
    this.carried.clear();
  }

  mend() { this.cut = false; }

  close() {
    this.cutOff();
    return new Promise((resolve) => this.server.close(resolve));
  }
}
