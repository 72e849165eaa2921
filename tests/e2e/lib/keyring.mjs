// A keyring daemon on a Session's bus, for every suite that needs the Secret Service: its login
// keyring is created in the session's folders (never the user's) and unlocked with a throw-away
// password; it ends with the session.
import { spawn } from 'node:child_process';

export async function startKeyring(session) {
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...session.env, HOME: session.dir },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  session.children.push(daemon);
  daemon.stdin.end('throw-away');
  await session.x('gdbus', ['wait', '--session', '--timeout', '20', 'org.freedesktop.secrets']);
}

/** The secret stored for `account` under the program's service, or null. */
export async function lookupSecret(session, account, service = 'app.velmor.desktop') {
  return session.x('secret-tool', ['lookup', 'service', service, 'account', account]).catch(() => null);
}
