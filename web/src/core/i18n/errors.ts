// The text shown for a failure: the screen's own text for its code, else the common one.

import { isApiError, retryAfter } from '../api';
import { COMMON_ERRORS } from './errorMessages';
import type { Locale } from './locale';
import { format } from './messages';

/** Texts by error code that a screen shows instead of the common ones. */
export type ErrorOverrides = Readonly<Partial<Record<string, string>>>;

function own(table: ErrorOverrides, code: string): string | undefined {
  return Object.hasOwn(table, code) ? table[code] : undefined;
}

export function errorText(error: unknown, locale: Locale, overrides: ErrorOverrides = {}): string {
  const common: ErrorOverrides = COMMON_ERRORS[locale];
  const pick = (code: string) => own(overrides, code) ?? own(common, code)!;

  if (isApiError(error)) {
    if (error.code === 'rate_limited') {
      const seconds = retryAfter(error);
      const override = own(overrides, 'rate_limited');
      if (override !== undefined) return format(override, { seconds: seconds ?? '' });
      if (seconds !== undefined && seconds > 0) return format(pick('rate_limited'), { seconds });
      return pick('rate_limited_soon');
    }
    const text = own(overrides, error.code) ?? own(common, error.code);
    if (text !== undefined) return text;
    // By status: a screen's own text only for a conflict or a failed validation.
    if (error.status >= 500) return own(common, 'internal_error')!;
    if (error.status === 404) return own(common, 'not_found')!;
    if (error.status === 403) return own(common, 'permission_denied')!;
    if (error.status === 409) return pick('conflict');
    if (error.status === 422) return pick('validation_failed');
    return own(common, 'bad_request')!;
  }
  const name = error !== null && typeof error === 'object' ? (error as { name?: unknown }).name : undefined;
  if (name === 'GatewayOfflineError') return pick('gateway_offline');
  if (name === 'AbortError') return pick('timeout');
  return pick('internal_error');
}

/** The request id of an API failure, for the user to hand to support. */
export function errorRequestId(error: unknown): string | undefined {
  return isApiError(error) ? error.requestId : undefined;
}
