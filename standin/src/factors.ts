// Second factors of the stand-in's accounts, and what a sign-in must still confirm with them
// ("level" and "methods").

import { createHash } from 'node:crypto';
import { TOTP_SECRETS, type State, type User } from './state.js';
import type { TotpAccount } from './totp.js';


export interface Factors {
  totp?: TotpAccount;
  /** A key handed out by setup, waiting for its first code. */
  pending?: string;
  /** Hashes of the unused recovery codes. */
  recovery: string[];
  passkeys: number;
  /** A new account: a factor must be set up before the sign-in completes. */
  mustEnrol: boolean;
  wrong: number;
  lockedUntil: number;
}

/** The sample accounts with a second factor; known codes, so that tests and people can use them. */
export const SAMPLE_FACTORS = {
  app: { email: 'anna@velmor.test', password: 'anna-password-1', secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP',
    recovery: ['K7M2PQ9R4T', 'B3C4D5E6F7', 'G8H9J2K3L4'] },
  passkeys: { email: 'pavel@velmor.test', password: 'pavel-password-1', recovery: ['M5N6P7Q8R9'] },
  enrol: { email: 'vera@velmor.test', password: 'vera-password-1' },
  // The app, a passkey and two recovery codes left; its sign-in goes without them (its level).
  demo: { email: 'demo@velmor.test', recovery: ['D3M7K2P9QA', 'R8T4W6X2YB'] },
} as const;

export const hash = (code: string) => createHash('sha256').update(code).digest('hex');
const books = new WeakMap<State, Map<string, Factors>>();

export function factorsOf(state: State, user: User): Factors {
  let book = books.get(state);
  if (!book) {
    book = new Map();
    books.set(state, book);
    const seed = (email: string, factors: Partial<Factors>) => {
      const owner = state.userByEmail(email);
      if (owner) book!.set(owner.id, { recovery: [], passkeys: 0, mustEnrol: false, wrong: 0, lockedUntil: 0, ...factors });
    };
    // An app secret kept on a user record is that user's app.
    for (const user of state.users.values()) if (user.totp) seed(user.email, { totp: { secret: user.totp } });
    const { app, passkeys, enrol, demo } = SAMPLE_FACTORS;
    seed(demo.email, { totp: { secret: TOTP_SECRETS.u1! }, passkeys: 1, recovery: demo.recovery.map(hash) });
    seed(app.email, { totp: { secret: app.secret }, recovery: app.recovery.map(hash) });
    seed(passkeys.email, { passkeys: 1, recovery: passkeys.recovery.map(hash) });
    seed(enrol.email, { mustEnrol: true });
  }
  let factors = book.get(user.id);
  if (!factors) {
    factors = { recovery: [], passkeys: 0, mustEnrol: false, wrong: 0, lockedUntil: 0 };
    book.set(user.id, factors);
  }
  return factors;
}

/** Marks a freshly registered account as one that must set up a factor. */
export function requireEnrolment(state: State, user: User): void {
  factorsOf(state, user).mustEnrol = true;
}

/** What a sign-in of `user` reaches: the level and the methods it may confirm with. */
export function signInLevel(state: State, user: User): { level: 'mfa' | 'password' | 'enrollment'; methods: string[] } {
  // Accounts seeded with their level and an app secret on the user record.
  const factors = factorsOf(state, user);
  if (user.level) return { level: user.level, methods: user.level === 'password' && factors.totp ? ['totp'] : [] };
  const methods = [
    ...(factors.totp ? ['totp'] : []),
    ...(factors.passkeys > 0 ? ['passkey'] : []),
    ...(factors.recovery.length > 0 ? ['recovery_code'] : []),
  ];
  if (factors.totp || factors.passkeys > 0) return { level: 'password', methods };
  return factors.mustEnrol ? { level: 'enrollment', methods: [] } : { level: 'mfa', methods: [] };
}
