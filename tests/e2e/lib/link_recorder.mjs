// A default handler for http, https and mailto in a session's own XDG folders that writes down
// each address it is given, so a test can see what the program handed to the system.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function installLinkRecorder(session) {
  const file = join(session.dir, 'opened');
  const schemes = ['http', 'https', 'mailto'];
  mkdirSync(join(session.dir, 'data', 'applications'), { recursive: true });
  writeFileSync(
    join(session.dir, 'data', 'applications', 'recorder.desktop'),
    '[Desktop Entry]\nType=Application\nName=Recorder\n'
      + `Exec=sh -c 'printf "%%s\\\\n" "$1" >> ${file}' sh %u\nMimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`,
  );
  writeFileSync(join(session.dir, 'config', 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=recorder.desktop\n`).join('')}`);
  return { recorded: () => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []) };
}
