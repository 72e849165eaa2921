import { describe, expect, test } from 'vitest';
import { VelmorError } from '../api';
import { COMMON_ERRORS } from './errorMessages';
import { errorRequestId, errorText, type ErrorOverrides } from './errors';

const api = (status: number, code: string, body: object = {}) =>
  new VelmorError({ status, code, title: code, requestId: 'req-7', body: { code, status, ...body } });
const named = (name: string) => Object.assign(new Error('x'), { name });

const en = COMMON_ERRORS.en;

describe('errorText', () => {
  const table: [label: string, error: unknown, overrides: ErrorOverrides, text: string][] = [
    ['an override for the code', api(422, 'validation_failed'), { validation_failed: 'Name the deal' }, 'Name the deal'],
    ['the common text for the code', api(422, 'validation_failed'), {}, 'Check the form fields'],
    ['a common text over a status', api(400, 'weak_password'), {}, en.weak_password],
    ['an unknown code, 503', api(503, 'brewing'), {}, en.internal_error],
    ['an unknown code, 500, overrides aside', api(500, 'brewing'), { internal_error: 'No' }, en.internal_error],
    ['an unknown code, 404', api(404, 'brewing'), {}, en.not_found],
    ['an unknown code, 403', api(403, 'brewing'), {}, en.permission_denied],
    ['an unknown code, 409', api(409, 'brewing'), {}, en.conflict],
    ['an unknown code, 409, with the screen\'s conflict text', api(409, 'brewing'), { conflict: 'Taken' }, 'Taken'],
    ['an unknown code, 422', api(422, 'brewing'), {}, en.validation_failed],
    ['an unknown code, 422, with the screen\'s text', api(422, 'brewing'), { validation_failed: 'Fix it' }, 'Fix it'],
    ['an unknown code, 418', api(418, 'brewing'), {}, en.bad_request],
    ['a code named like an object property', api(400, 'constructor'), {}, en.bad_request],
    ['no network', api(503, 'network_error'), {}, "Can't reach the server. Check your connection"],
    ['the realtime gateway offline', named('GatewayOfflineError'), {}, 'No connection, reconnecting'],
    ['the gateway offline, overridden', named('GatewayOfflineError'), { gateway_offline: 'Wait' }, 'Wait'],
    ['an abort', new DOMException('gone', 'AbortError'), {}, "The server didn't respond in time. Try again"],
    ['an abort, overridden', named('AbortError'), { timeout: 'Too slow' }, 'Too slow'],
    ['a plain error', new TypeError('boom'), {}, 'Something went wrong'],
    ['not an error at all', 'boom', { internal_error: 'Oops' }, 'Oops'],
    ['rate limited with 0 seconds', api(429, 'rate_limited', { retry_after: 0 }), {}, 'Too many requests. Wait a moment'],
    ['rate limited with 12 seconds', api(429, 'rate_limited', { retry_after: 12 }), {},
      'Too many requests. Try again in 12 s'],
    ['rate limited without seconds', api(429, 'rate_limited'), {}, en.rate_limited_soon],
    ['rate limited, overridden', api(429, 'rate_limited', { retry_after: 12 }), { rate_limited: 'Wait {seconds}s' },
      'Wait 12s'],
    ['rate limited with 0 seconds, overridden', api(429, 'rate_limited', { retry_after: 0 }),
      { rate_limited: 'Wait {seconds}s' }, 'Wait 0s'],
    ['rate limited without seconds, overridden', api(429, 'rate_limited', { retry_after: '12' }),
      { rate_limited: 'Wait {seconds}s' }, 'Wait s'],
  ];
  test.each(table)('%s', (_, error, overrides, text) => {
    expect(errorText(error, 'en', overrides)).toBe(text);
  });

  test('speaks the locale asked for', () => {
    expect(errorText(api(429, 'rate_limited', { retry_after: 12 }), 'ru')).toBe('Слишком много запросов. Повторите через 12 с');
    expect(errorText(api(409, 'brewing'), 'ru')).toBe('Данные уже изменились. Обновите и попробуйте снова');
    expect(errorText(null, 'ru')).toBe('Что-то пошло не так');
  });
});

test('errorRequestId is the request id of an API failure only', () => {
  expect(errorRequestId(api(500, 'internal_error'))).toBe('req-7');
  expect(errorRequestId(new VelmorError({ status: 500, code: 'x', title: 'x' }))).toBeUndefined();
  expect(errorRequestId(Object.assign(new Error('x'), { requestId: 'nope' }))).toBeUndefined();
});

test('the common texts cover every code in both languages', () => {
  expect(Object.keys(COMMON_ERRORS.ru)).toHaveLength(40);
  expect(Object.keys(COMMON_ERRORS.en)).toEqual(Object.keys(COMMON_ERRORS.ru));
});
