// Drives session_manager.py: a stand-in for the desktop's session manager on the session's bus,
// which records the inhibitors a program holds and asks it whether the session may end. Start it
// before the program: GTK speaks to a session manager only when one is there at its start.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'session_manager.py');

export class SessionManager {
  static async start(session) {
    const manager = new SessionManager();
    manager.child = spawn('/usr/bin/python3', [SCRIPT], { env: session.env, stdio: ['pipe', 'pipe', 'inherit'] });
    session.children.push(manager.child);
    manager.waiting = [];
    createInterface({ input: manager.child.stdout }).on('line', (line) => manager.waiting.shift()?.(JSON.parse(line)));
    const ready = await new Promise((resolve, reject) => {
      manager.waiting.push(resolve);
      manager.child.once('exit', (code) => reject(new Error(`the session manager exited with ${code}`)));
    });
    if (!ready.ready) throw new Error(`the session manager did not start: ${JSON.stringify(ready)}`);
    return manager;
  }

  async ask(cmd) {
    const answer = await new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(JSON.stringify({ cmd }) + '\n');
    });
    if (answer && answer.error) throw new Error(answer.error);
    return answer;
  }

  // What the clients called so far: RegisterClient, Inhibit, Uninhibit, EndSessionResponse.
  calls() {
    return this.ask('calls');
  }

  queryEnd() {
    return this.ask('query-end');
  }
}
