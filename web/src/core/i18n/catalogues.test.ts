// Every catalogue of the page, found by the naming convention (see messages.ts): the Russian and the
// English table hold the same keys, and each text the same placeholders.

import { describe, expect, test } from 'vitest';
import { PLACEHOLDER } from './messages';

const modules = import.meta.glob<Record<string, unknown>>(['/src/**/*messages.ts', '/src/**/*Messages.ts'], { eager: true });
const sources = import.meta.glob<string>(['/src/**/*.{ts,tsx}', '!/src/**/*.test.{ts,tsx}'],
  { query: '?raw', import: 'default', eager: true });

type Table = Record<string, unknown>;

const isTable = (value: unknown): value is Table => value !== null && typeof value === 'object' && !Array.isArray(value);

function catalogues(): [name: string, catalogue: Table][] {
  const found: [string, Table][] = [];
  for (const [path, exports] of Object.entries(modules)) {
    for (const [name, value] of Object.entries(exports)) {
      if (isTable(value) && (isTable(value.ru) || isTable(value.en))) found.push([`${path} ${name}`, value]);
    }
  }
  return found;
}

const placeholders = (text: unknown) =>
  typeof text === 'string' ? [...new Set(Array.from(text.matchAll(PLACEHOLDER), (m) => m[1]))].sort() : null;

/** What is wrong with one catalogue; empty when it is sound. */
function catalogueFaults(catalogue: Table): string[] {
  const { ru, en } = catalogue;
  if (!isTable(ru) || !isTable(en)) return ['it needs both a ru and an en table'];
  const faults: string[] = [];
  for (const key of Object.keys(ru)) if (!Object.hasOwn(en, key)) faults.push(`"${key}" is missing in en`);
  for (const key of Object.keys(en)) if (!Object.hasOwn(ru, key)) faults.push(`"${key}" is missing in ru`);
  for (const key of Object.keys(ru).filter((k) => Object.hasOwn(en, k))) {
    const [a, b] = [placeholders(ru[key]), placeholders(en[key])];
    if (a === null || b === null) faults.push(`"${key}" is not a text in both tables`);
    else if (a.join() !== b.join()) faults.push(`"${key}" has {${a.join('}, {')}} in ru but {${b.join('}, {')}} in en`);
  }
  return faults;
}

describe('the page\'s catalogues', () => {
  const found = catalogues();

  test('include the common error texts', () => {
    expect(found.map(([name]) => name)).toContain('/src/core/i18n/errorMessages.ts COMMON_ERRORS');
  });

  test.each(found)('%s has the same keys and placeholders in ru and en', (_, catalogue) => {
    expect(catalogueFaults(catalogue)).toEqual([]);
  });

  test('are declared only in modules that the convention names', () => {
    const declaring = Object.entries(sources)
      .filter(([, text]) => /\bdefineMessages\s*\(/.test(text))
      .map(([path]) => path);
    expect(declaring.filter((path) => !/[mM]essages\.ts$/.test(path))).toEqual([]);
  });

  test('faults are found', () => {
    expect(catalogueFaults({
      ru: { a: 'А {x}', b: 'Б', c: '{n} {n}', d: 'Д' },
      en: { a: 'A {y}', c: '{n}', d: 4, e: 'E' },
    })).toEqual([
      '"b" is missing in en',
      '"e" is missing in ru',
      '"a" has {x} in ru but {y} in en',
      '"d" is not a text in both tables',
    ]);
    expect(catalogueFaults({ ru: { a: 'А' } })).toEqual(['it needs both a ru and an en table']);
  });
});
