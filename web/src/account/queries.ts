// The account pages' server data: query keys and the factor record as the pages read it.

import { api } from '../core/api';

export const FACTORS_KEY = ['me', 'auth', 'factors'] as const;
export const SESSIONS_KEY = ['me', 'auth', 'sessions'] as const;
export const AUDIT_KEY = ['me', 'audit'] as const;
export const STAFFBOT_KEY = ['me', 'staffbot'] as const;

export interface Passkey {
  id: string;
  name: string;
  created_at: string;
  last_used_at: string | null;
}

export interface FactorSet {
  totp: boolean;
  passkeys: Passkey[];
  recovery_codes_left: number;
}

export async function fetchFactors(): Promise<FactorSet> {
  const answer = (await api.identity.factors()) as Partial<FactorSet> | null;
  return {
    totp: answer?.totp === true,
    passkeys: Array.isArray(answer?.passkeys) ? answer.passkeys : [],
    recovery_codes_left: typeof answer?.recovery_codes_left === 'number' ? answer.recovery_codes_left : 0,
  };
}

/** A confirmed action whose failure its toast already shows: the confirmation closes either way. */
export const settled = (run: Promise<unknown>): Promise<unknown> => run.catch(() => undefined);
