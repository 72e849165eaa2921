// Drives tray_host.py: a StatusNotifierWatcher on the session's bus that reads the tray item's
// menu over com.canonical.dbusmenu and clicks its items.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './session.mjs';

const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'tray_host.py');

export class TrayHost {
  // Starts the watcher on the session's bus; resolves once it owns its name.
  static async start(session) {
    const host = new TrayHost();
    host.child = spawn('/usr/bin/python3', [SCRIPT], { env: session.env, stdio: ['pipe', 'pipe', 'inherit'] });
    session.children.push(host.child);
    host.lines = createInterface({ input: host.child.stdout });
    host.waiting = [];
    host.lines.on('line', (line) => host.waiting.shift()?.(JSON.parse(line)));
    const ready = await new Promise((resolve, reject) => {
      host.waiting.push(resolve);
      host.child.once('exit', (code) => reject(new Error(`the tray host exited with ${code}`)));
    });
    if (!ready.ready) throw new Error(`the tray host did not start: ${JSON.stringify(ready)}`);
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

  // The registered item's properties, once an item has registered.
  item() {
    return waitFor(() => this.ask({ cmd: 'item' }), { what: 'the tray item to register' });
  }

  // The menu's entries, separators as "-", check items with their mark: "[x] label" or "[ ] label".
  async entries() {
    const menu = await this.ask({ cmd: 'menu' });
    return menu.map((e) =>
      e.type === 'separator' ? '-' : e['toggle-type'] === 'checkmark' ? `[${e['toggle-state'] ? 'x' : ' '}] ${e.label}` : e.label,
    );
  }

  // Clicks the entry with this label (a check item's label without its mark).
  async click(label) {
    const menu = await this.ask({ cmd: 'menu' });
    const entry = menu.find((e) => e.label === label);
    if (!entry) throw new Error(`no menu entry "${label}" in ${JSON.stringify(menu)}`);
    await this.ask({ cmd: 'click', id: entry.id });
  }
}
