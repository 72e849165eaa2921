// Time-based one-time codes (RFC 6238 over HOTP, RFC 4226): HMAC-SHA-1, base32 secrets, 30-second
// steps, 6 digits, one step of drift either way. Used by every check of an authenticator code.

import { createHmac, randomBytes } from 'node:crypto';

export const STEP_S = 30;
export const DIGITS = 6;
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

/** The bytes of a base32 text (RFC 4648); spaces, dashes, padding and letter case are ignored. */
export function base32Decode(text: string): Buffer {
  const clean = text.replace(/[\s=-]/g, '').toUpperCase();
  const bytes: number[] = [];
  let bits = 0;
  let value = 0;
  for (const char of clean) {
    const index = ALPHABET.indexOf(char);
    if (index < 0) throw new Error(`not a base32 character: ${char}`);
    value = (value << 5) | index;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push((value >>> bits) & 0xff);
    }
  }
  return Buffer.from(bytes);
}

export function base32Encode(bytes: Buffer): string {
  let out = '';
  let bits = 0;
  let value = 0;
  for (const byte of bytes) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += ALPHABET[(value >>> bits) & 31];
    }
  }
  if (bits > 0) out += ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

/** The HOTP value of `key` at `counter`, as `digits` decimal digits. */
export function hotp(key: Buffer, counter: number, digits = DIGITS, algorithm = 'sha1'): string {
  const message = Buffer.alloc(8);
  message.writeBigUInt64BE(BigInt(counter));
  const mac = createHmac(algorithm, key).update(message).digest();
  const offset = mac[mac.length - 1]! & 0x0f;
  const binary = mac.readUInt32BE(offset) & 0x7fffffff;
  return String(binary % 10 ** digits).padStart(digits, '0');
}

export const stepAt = (ms: number) => Math.floor(ms / 1000 / STEP_S);

/** The code of a base32 secret at a time in milliseconds. */
export function totp(secret: string, ms: number): string {
  return hotp(base32Decode(secret), stepAt(ms));
}

/**
 * The step a code matches (the current one or one either side), or null. A step at or before
 * `lastUsed` never matches: a code is good once.
 */
export function matchStep(secret: string, code: string, ms: number, lastUsed = -1): number | null {
  if (!new RegExp(`^\\d{${DIGITS}}$`).test(code)) return null;
  const key = base32Decode(secret);
  const now = stepAt(ms);
  for (const step of [now - 1, now, now + 1]) {
    if (step > lastUsed && hotp(key, step) === code) return step;
  }
  return null;
}

/** A fresh 160-bit secret in base32. */
export function newSecret(): string {
  return base32Encode(randomBytes(20));
}

/** The code of a secret for one step. */
export function totpCode(secret: string, step: number): string {
  return hotp(base32Decode(secret), step);
}

/** A secret with the last step it accepted. */
export interface TotpAccount {
  secret: string;
  lastStep?: number;
}

/** The step a code matches (and records as used), or undefined. */
export function checkTotp(account: TotpAccount, code: unknown, nowMs: number): number | undefined {
  if (typeof code !== 'string') return undefined;
  const step = matchStep(account.secret, code, nowMs, account.lastStep ?? -1);
  if (step === null) return undefined;
  account.lastStep = step;
  return step;
}
