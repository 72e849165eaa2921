import { expect, test } from 'vitest';
import { chooseMethods } from './methods';
import { CODE_ALPHABET_RE, cleanRecovery, codesFile, formatRecovery } from './recovery';

test.each([
  ['abcde-fghjk', 'ABCDE-FGHJK'],
  [' ab cde fgh jk ', 'ABCDE-FGHJK'],
  ['ABCDEFGHJK', 'ABCDE-FGHJK'],
  ['abc', 'ABC'],
  ['abcde-fghjk-l', 'ABCDEFGHJKL'],
])('formatRecovery(%j) → %s', (input, shown) => {
  expect(formatRecovery(input)).toBe(shown);
});

test.each([
  ['k7m2p-q9r4t', true],
  [' K7M2P Q9R4T ', true],
  ['K7M2P-Q9R4O', false], // O looks like 0
  ['K7M2P-Q9R4I', false], // I looks like 1
  ['K7M2P-Q9R41', false], // no 1 or 0 either
  ['K7M2P-Q9R4', false],
])('recovery code %j accepted: %s', (typed, ok) => {
  expect(CODE_ALPHABET_RE.test(cleanRecovery(typed))).toBe(ok);
});

test.each([
  [['recovery_code', 'totp'], { methods: ['recovery_code', 'totp'], selected: 'recovery_code', passkeyElsewhere: false }],
  [['passkey'], { methods: ['recovery_code'], selected: 'recovery_code', passkeyElsewhere: true }],
  [['passkey', 'recovery_code'], { methods: ['recovery_code'], selected: 'recovery_code', passkeyElsewhere: true }],
  [['totp', 'passkey', 'recovery_code'], { methods: ['totp', 'recovery_code'], selected: 'totp', passkeyElsewhere: false }],
  [['sms'], { methods: ['totp', 'recovery_code'], selected: 'totp', passkeyElsewhere: false }],
  [undefined, { methods: ['totp', 'recovery_code'], selected: 'totp', passkeyElsewhere: false }],
])('methods %j without passkeys', (offered, choice) => {
  expect(chooseMethods(offered, false)).toEqual(choice);
});

test('passkeys stay where they work', () => {
  expect(chooseMethods(['passkey'], true)).toEqual({ methods: ['passkey'], selected: 'passkey', passkeyElsewhere: false });
});

test('the codes file, byte for byte', () => {
  const text = codesFile(['k7m2pq9r4t', 'ABCDEFGHJK'], new Date(2026, 11, 14, 23, 30), 'Velmor recovery codes',
    'Each code works once. Keep them apart from your password.');
  expect(new TextEncoder().encode(text)).toEqual(new TextEncoder().encode(
    'Velmor recovery codes\n2026-12-14\n\nK7M2P-Q9R4T\nABCDE-FGHJK\n\nEach code works once. Keep them apart from your password.\n',
  ));
});
