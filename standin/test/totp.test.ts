import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { base32Decode, base32Encode, hotp, matchStep, STEP_S, totp } from '../src/totp.js';

// RFC 6238, appendix B: the SHA-1 key is the ASCII text "12345678901234567890"; codes of 8 digits.
const KEY = Buffer.from('12345678901234567890', 'ascii');
const SECRET = base32Encode(KEY);

describe('time-based codes', () => {
  test('match the SHA-1 vectors of RFC 6238', () => {
    const vectors: [seconds: number, code: string][] = [
      [59, '94287082'], [1111111109, '07081804'], [1111111111, '14050471'],
      [1234567890, '89005924'], [2000000000, '69279037'], [20000000000, '65353130'],
    ];
    for (const [seconds, code] of vectors) {
      assert.equal(hotp(KEY, Math.floor(seconds / STEP_S), 8), code, `T = ${seconds}`);
      // Six digits are the last six of the same number.
      assert.equal(totp(SECRET, seconds * 1000), code.slice(2), `T = ${seconds}, 6 digits`);
    }
  });

  test('base32 round-trips and ignores case, spaces and padding', () => {
    assert.equal(SECRET, 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ');
    assert.deepEqual(base32Decode('gezd gnbv-gy3t qojq gezdgnbvgy3tqojq===='), KEY);
    assert.throws(() => base32Decode('GE1'), /not a base32 character: 1/);
  });

  test('accept one step either side, no further, and a used step never again', () => {
    const at = 1111111111 * 1000;
    const step = Math.floor(at / 1000 / STEP_S);
    const code = (offset: number) => totp(SECRET, at + offset * STEP_S * 1000);
    assert.equal(matchStep(SECRET, code(0), at), step);
    assert.equal(matchStep(SECRET, code(-1), at), step - 1);
    assert.equal(matchStep(SECRET, code(1), at), step + 1);
    assert.equal(matchStep(SECRET, code(-2), at), null);
    assert.equal(matchStep(SECRET, code(2), at), null);
    assert.equal(matchStep(SECRET, code(0), at, step), null, 'the step just used');
    assert.equal(matchStep(SECRET, code(-1), at, step), null, 'an older step than the one used');
    assert.equal(matchStep(SECRET, code(1), at, step), step + 1, 'a later step is still good');
    assert.equal(matchStep(SECRET, '12345', at), null);
    assert.equal(matchStep(SECRET, `${code(0)}0`, at), null);
  });
});
