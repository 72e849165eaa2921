// INTERIM STUB (sign-in screens' branch): the device-session work brings the stand-in's TOTP module
// (the code, ±1 step, a used step refused, the wrong-code limit); it replaces this file at merge.

import { createHmac, randomBytes } from 'node:crypto';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
export const STEP_S = 30;

export function base32(bytes: Buffer): string {
  let bits = '';
  for (const byte of bytes) bits += byte.toString(2).padStart(8, '0');
  let out = '';
  for (let i = 0; i + 5 <= bits.length; i += 5) out += ALPHABET[parseInt(bits.slice(i, i + 5), 2)];
  return out;
}

export function fromBase32(text: string): Buffer {
  let bits = '';
  for (const char of text.replace(/\s+/g, '').toUpperCase()) bits += ALPHABET.indexOf(char).toString(2).padStart(5, '0');
  const bytes: number[] = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  return Buffer.from(bytes);
}

/** A fresh 160-bit key in base32. */
export function newSecret(): string {
  return base32(randomBytes(20));
}

export function totpCode(secret: string, step: number): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(step));
  const mac = createHmac('sha1', fromBase32(secret)).update(counter).digest();
  const offset = mac[mac.length - 1]! & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

export interface TotpAccount {
  secret: string;
  lastStep?: number;
}

/** The step the code belongs to (now ±1), or undefined; a step once used is refused. */
export function checkTotp(account: TotpAccount, code: unknown, nowMs: number): number | undefined {
  if (typeof code !== 'string' || !/^\d{6}$/.test(code)) return undefined;
  const now = Math.floor(nowMs / 1000 / STEP_S);
  for (const step of [now - 1, now, now + 1]) {
    if (totpCode(account.secret, step) === code && (account.lastStep === undefined || step > account.lastStep)) {
      account.lastStep = step;
      return step;
    }
  }
  return undefined;
}
