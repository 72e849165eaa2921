import { passwordErrors } from './PasswordPage';

// Each field shows its first problem, in the form's order; the repeat only once the new one is fine.
test.each([
  ['', '', '', { current: 'currentRequired', next: 'newRequired' }],
  ['old-password', 'short', 'x', { next: 'weakPassword/weakLength' }],
  ['old-password', 'aaaaaaaaaaaa', '', { next: 'weakPassword/weakVariety' }],
  ['same-password-1', 'same-password-1', 'same-password-1', { next: 'samePassword' }],
  ['old-password', 'fresh-secret-42', 'fresh-secret-43', { repeat: 'mismatch' }],
  ['', 'fresh-secret-42', 'other', { current: 'currentRequired', repeat: 'mismatch' }],
  ['old-password', 'fresh-secret-42', 'fresh-secret-42', {}],
])('%j, %j, %j', (current, next, repeat, expected) => {
  const shown = Object.fromEntries(Object.entries(passwordErrors(current, next, repeat))
    .map(([field, error]) => [field, error.reason ? `${error.key}/${error.reason}` : error.key]));
  expect(shown).toEqual(expected);
});
