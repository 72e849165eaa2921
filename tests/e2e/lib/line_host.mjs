// A helper process on the session's bus driven by JSON lines: one command per line on its
// standard input, one JSON answer per line on its standard output, {"ready": true} first.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class LineHost {
  // Starts `script` with python3 in the session's environment; resolves once it is ready.
  static async start(session, script, what) {
    const host = new this();
    host.child = spawn('/usr/bin/python3', [script], { env: session.env, stdio: ['pipe', 'pipe', 'inherit'] });
    session.children.push(host.child);
    host.waiting = [];
    createInterface({ input: host.child.stdout }).on('line', (line) => host.waiting.shift()?.(JSON.parse(line)));
    const ready = await new Promise((resolve, reject) => {
      host.waiting.push(resolve);
      host.child.once('exit', (code) => reject(new Error(`${what} exited with ${code}`)));
    });
    if (!ready.ready) throw new Error(`${what} did not start: ${JSON.stringify(ready)}`);
    return host;
  }

  async ask(command) {
    const answer = await new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(JSON.stringify(command) + '\n');
    });
    if (answer && answer.error) throw new Error(answer.error);
    return answer;
  }
}
