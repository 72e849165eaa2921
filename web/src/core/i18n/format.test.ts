import { describe, expect, test } from 'vitest';
import { formattersFor } from './format';
import { FORMAT_CASES, failedFormatCases, formatCaseLabel, runFormatCase } from './formatCases';

describe('the formatter table', () => {
  test.each(FORMAT_CASES.map((c) => [formatCaseLabel(c), c] as const))('%s', (_, c) => {
    expect(runFormatCase(c)).toBe(c.expect);
  });

  test('its runner reports exactly the cases that do not hold', () => {
    const wrong = { ...FORMAT_CASES[0]!, expect: 'something else' };
    expect(failedFormatCases([FORMAT_CASES[0]!, wrong])).toEqual([
      { label: formatCaseLabel(wrong), expected: 'something else', actual: runFormatCase(wrong) },
    ]);
  });
});

describe('formattersFor', () => {
  test('keeps one set per locale and zone, and reads the clock when called', () => {
    expect(formattersFor('en', 'UTC')).toBe(formattersFor('en', 'UTC'));
    expect(formattersFor('en', 'UTC')).not.toBe(formattersFor('ru', 'UTC'));
    expect(formattersFor('en', 'Asia/Tokyo').timeZone).toBe('Asia/Tokyo');
    expect(formattersFor('en', 'UTC').relative(Date.now() - 10_000)).toBe('just now');
    expect(formattersFor('ru', 'UTC').day(new Date())).toBe('Сегодня');
  });
});
