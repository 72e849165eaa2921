// A private stand-in for one test file, set back to its seed before every test, and a JSON call.

import { after, before, beforeEach } from 'node:test';
import { startStandin, type Standin } from '../src/server.js';

export function privateStandin(): { base(): string } {
  let standin: Standin;
  before(async () => {
    standin = await startStandin({ http: { port: 0 } });
  });
  after(() => standin.close());
  beforeEach(() => fetch(`${standin.httpUrl}/_control/reset`, { method: 'POST' }));
  return { base: () => standin.httpUrl! };
}

export interface Answer {
  status: number;
  retryAfter: string | null;
  body: any;
}

export async function callJson(base: string, method: string, path: string, body?: unknown, token?: string): Promise<Answer> {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, retryAfter: response.headers.get('retry-after'), body: text ? JSON.parse(text) : undefined };
}
