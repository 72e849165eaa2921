import { describe, expect, test } from 'vitest';
import { afterLogin, checkPassword, emailProblem, passwordProblem, weakReason } from './rules';

const failed = (password: string, email?: string) =>
  checkPassword(password, email).rules.filter((r) => !r.ok).map((r) => r.rule);

describe('checkPassword', () => {
  test.each([
    ['twelve equal letters fail only variety', 'aaaaaaaaaaaa', 'ann@example.com', ['variety']],
    ['the address in other case fails only the e-mail rule', 'Ann.Lee@Example.COM', ' ann.lee@example.com ', ['email']],
    ['nine varied characters fail only length', 'abcdefgh1', 'ann@example.com', ['length']],
    ['a long local part inside the password', 'my-annalee-2026!', 'AnnaLee@example.com', ['email']],
    ['a local part of three letters is not looked for', 'xann-2026-pass', 'ann@example.com', []],
    ['an empty password fails every rule that applies', '', 'ann@example.com', ['length', 'email', 'variety']],
    ['129 characters are too many', 'abcd'.repeat(32) + 'e', undefined, ['length']],
    ['128 characters are fine', 'abcd'.repeat(32), undefined, []],
    ['emoji count as one character each', '😀😁😂😃😄😅😆😇😈', undefined, ['length']],
  ])('%s', (_, password, email, rules) => {
    expect(failed(password, email)).toEqual(rules);
  });

  test('without an address there is no e-mail rule (the reset screen)', () => {
    const { rules, ok } = checkPassword('ann@example.com');
    expect(rules.map((r) => r.rule)).toEqual(['length', 'variety']);
    expect(ok).toBe(true);
  });

  test('the message names the first failed rule', () => {
    expect(passwordProblem('')).toEqual({ key: 'passwordRequired' });
    expect(passwordProblem('aaaa', 'ann@example.com')).toEqual({ key: 'weakPassword', reason: 'weakLength' });
    expect(passwordProblem('aaaaaaaaaaaa', 'ann@example.com')).toEqual({ key: 'weakPassword', reason: 'weakVariety' });
    expect(passwordProblem('Correct horse 7')).toBeNull();
  });
});

test.each([
  ['', 'emailRequired'],
  ['   ', 'emailRequired'],
  ['ann@example', 'emailInvalid'],
  ['ann @example.com', 'emailInvalid'],
  ['ann@@example.com', 'emailInvalid'],
  ['  ann@example.com  ', null],
])('e-mail %j → %s', (text, key) => {
  expect(emailProblem(text)).toEqual(key === null ? null : { key });
});

test.each([
  ['Password must be at least 10 characters long', 'weakLength'],
  ['invalid LENGTH', 'weakLength'],
  ['Password is too similar to the Email', 'weakEmail'],
  ['Password is too repetitive', 'weakVariety'],
  ['Password appears in a breach list', 'weakOther'],
  [undefined, 'weakOther'],
])('weakReason(%j) → %s', (detail, key) => {
  expect(weakReason(detail)).toBe(key);
});

test.each([
  ['enrollment', '/inbox?tab=mine', '/mfa/setup?next=%2Finbox%3Ftab%3Dmine'],
  ['password', '/inbox', '/mfa?next=%2Finbox'],
  ['password', '/', '/mfa'],
  ['enrollment', '/', '/mfa/setup'],
  ['mfa', '/inbox', '/inbox'],
  [undefined, '/', '/'],
])('afterLogin(%s, %s) → %s', (level, next, to) => {
  expect(afterLogin(level, next)).toBe(to);
});
