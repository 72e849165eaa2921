// Drives session_manager.py: a stand-in for the desktop's session manager on the session's bus,
// which records the inhibitors a program holds and asks it whether the session may end. Start it
// before the program: GTK speaks to a session manager only when one is there at its start.
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LineHost } from './line_host.mjs';

const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'session_manager.py');

export class SessionManager extends LineHost {
  static start(session) {
    return super.start(session, SCRIPT, 'the session manager');
  }

  // What the clients called so far: RegisterClient, Inhibit, Uninhibit, EndSessionResponse.
  calls() {
    return this.ask({ cmd: 'calls' });
  }

  queryEnd() {
    return this.ask({ cmd: 'query-end' });
  }
}
