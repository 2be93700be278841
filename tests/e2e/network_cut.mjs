// A network between the browser and the program that a test can cut and mend: a TCP relay on a loopback port of
// its own. Cut, it drops every connection it carries and closes each new one at once.
import net from 'node:net';

export class NetworkCut {
  constructor(programUrl) {
    const u = new URL(programUrl);
    this.target = { host: u.hostname, port: Number(u.port) };
    this.path = u.pathname + u.search;
    this.carried = new Set();
    this.cut = false;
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
      client.destroy();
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
