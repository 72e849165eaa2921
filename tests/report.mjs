// Sums the JUnit reports of every suite into one closing line; a suite that failed without
// reporting a failed case counts as one failure.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
const failedSuites = new Set();
for (const file of readdirSync(dir).filter((f) => f.endsWith('.xml'))) {
  const xml = readFileSync(join(dir, file), 'utf8');
  const cases = xml.match(/<testcase\b[^>]*?(\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
  let suiteFailed = 0;
  for (const c of cases) {
    if (/<(failure|error)\b/.test(c)) suiteFailed += 1;
    else if (/<skipped\b/.test(c) || /status="(notrun|disabled)"/.test(c)) continue;
    else passed += 1;
  }
  failed += suiteFailed;
  if (suiteFailed > 0) failedSuites.add(file.replace(/\.xml$/, ''));
}
const statusFile = join(dir, 'status.txt');
if (existsSync(statusFile)) {
  for (const line of readFileSync(statusFile, 'utf8').split('\n').filter(Boolean)) {
    const [name, code] = line.split(' ');
    if (code !== '0' && !failedSuites.has(name)) {
      console.log(`suite ${name} exited with status ${code} without a failed case`);
      failed += 1;
    }
    if (!existsSync(join(dir, `${name}.xml`)) && code === '0') {
      console.log(`suite ${name} wrote no report`);
      failed += 1;
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
