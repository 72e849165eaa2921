// Bodies of the loopback test servers: a patterned body, and what a request body was.
import { createHash } from 'node:crypto';

/** Bytes `offset` to `offset + length` of the patterned body: byte i is i % 251. */
export function pattern(offset, length) {
  const out = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) out[i] = (offset + i) % 251;
  return out;
}

/** A request body's length and SHA-256, and its text while it is short. */
export async function readBody(req) {
  const hash = createHash('sha256');
  let length = 0;
  const head = [];
  for await (const chunk of req) {
    hash.update(chunk);
    if (length < 65536) head.push(chunk);
    length += chunk.length;
  }
  return { length, sha256: hash.digest('hex'), text: length < 65536 ? Buffer.concat(head).toString('utf8') : null };
}
