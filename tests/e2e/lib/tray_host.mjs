// Drives tray_host.py: a StatusNotifierWatcher on the session's bus that reads the tray item's
// menu over com.canonical.dbusmenu and clicks its items.
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LineHost } from './line_host.mjs';
import { waitFor } from './session.mjs';

const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'tray_host.py');

export class TrayHost extends LineHost {
  // Starts the watcher on the session's bus; resolves once it owns its name.
  static start(session) {
    return super.start(session, SCRIPT, 'the tray host');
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
