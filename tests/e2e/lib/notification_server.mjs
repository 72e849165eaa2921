// Drives notification_server.py: a notification service on the session's bus that records the
// calls it gets and emits its signals on command.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'notification_server.py');

export class NotificationServer {
  // Starts the service on the session's bus with these capabilities; resolves once it owns the name.
  static async start(session, { caps = ['body', 'actions'] } = {}) {
    const server = new NotificationServer();
    server.record = join(session.dir, 'notification-calls');
    server.child = spawn('/usr/bin/python3', [SCRIPT, '--record', server.record, '--caps', caps.join(',')], {
      env: session.env,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    session.children.push(server.child);
    server.waiting = [];
    createInterface({ input: server.child.stdout }).on('line', (line) => server.waiting.shift()?.(JSON.parse(line)));
    const ready = await new Promise((resolve, reject) => {
      server.waiting.push(resolve);
      server.child.once('exit', (code) => reject(new Error(`the notification service exited with ${code}`)));
    });
    if (!ready.ready) throw new Error(`the notification service did not start: ${JSON.stringify(ready)}`);
    return server;
  }

  async #ask(command) {
    const answer = await new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(JSON.stringify(command) + '\n');
    });
    if (answer && answer.error) throw new Error(answer.error);
    return answer;
  }

  // The calls recorded so far: {method, args}.
  calls() {
    if (!existsSync(this.record)) return [];
    return readFileSync(this.record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  emit(signal, ...args) {
    return this.#ask({ cmd: 'emit', signal, args });
  }
}
