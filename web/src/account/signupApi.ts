// The sign-up endpoints, which the generated client does not carry: the person's own sign-up
// status and the administrators' review of sign-ups.

import { apiFetch, API_BASE, isApiError, responseError, type ApiFetch } from '../core/api';

export const SIGNUP_STATES = ['pending', 'approved', 'rejected'] as const;
export type SignupState = (typeof SIGNUP_STATES)[number];

export interface SignupStatus {
  state: SignupState;
  platform_admin: boolean;
}

export interface SignupItem {
  user_id: string;
  email: string;
  email_verified: boolean;
  created_at: string;
  decided_at?: string | null;
}

export interface SignupPage {
  items: SignupItem[];
  next?: string | null;
}

export const SIGNUP_KEY = ['me', 'signup'] as const;
export const signupsKey = (state: SignupState) => ['me', 'signups', state] as const;
export const SIGNUP_PAGE = 25;

export function createSignupApi(send: ApiFetch, base: string) {
  const root = base.replace(/\/+$/, '');

  async function call<T>(path: string, init: { method?: string; signal?: AbortSignal | undefined; headers?: Record<string, string> } = {}): Promise<T> {
    const response = await send(`${root}${path}`, {
      method: init.method ?? 'GET',
      headers: { accept: 'application/json', ...init.headers },
      ...(init.signal ? { signal: init.signal } : {}),
    });
    if (!response.ok) throw await responseError(response);
    if (response.status === 204) return undefined as T;
    return (await response.json()) as T;
  }

  return {
    status: (signal?: AbortSignal) => call<SignupStatus>('/v1/auth/signup', { signal }),
    page({ state, after, limit = SIGNUP_PAGE }: { state: SignupState; after?: string | null; limit?: number }, signal?: AbortSignal) {
      const query = new URLSearchParams({ state, limit: String(limit) });
      if (after) query.set('after', after);
      return call<SignupPage>(`/v1/auth/admin/signups?${query}`, { signal });
    },
    decide: (userId: string, approve: boolean, signal?: AbortSignal) =>
      call<unknown>(`/v1/auth/admin/signups/${encodeURIComponent(userId)}/${approve ? 'approve' : 'reject'}`, { method: 'POST', signal }),
  };
}

export const signupApi = createSignupApi(apiFetch, API_BASE);

/** A project creation refused because the person's sign-up is not approved. */
export const isSignupNotApproved = (error: unknown): boolean => isApiError(error, 'signup_not_approved');
