// What a refused scheduled-message write or decision says.

import { isApiError } from '../../core/api';
import { violationsOf } from '../composer/send';
import type { ScheduledText } from './messages';

export const stopWordList = (t: ScheduledText, error: unknown) =>
  violationsOf(error).map((v) => t.t('error.violation', { fragment: v.fragment, rule: v.rule })).join(', ');

export type DecideOutcome = { text: string; closes: boolean; fragments?: string[] };

/** The refusal of an approval or rejection; `closes` when the lists reload and the dialog closes. */
export function decideRefusal(t: ScheduledText, error: unknown, otherwise: (error: unknown) => string): DecideOutcome {
  const code = isApiError(error) ? error.code : '';
  switch (code) {
    case 'approval_decided':
      return { text: t.t('decide.decided'), closes: true };
    case 'approval_expired':
      return { text: t.t('decide.expired'), closes: true };
    case 'not_found':
      return { text: t.t('decide.notFound'), closes: true };
    case 'permission_denied':
      return { text: t.t('decide.permission'), closes: false };
    case 'reply_window_closed':
      return { text: t.t('decide.window'), closes: false };
    case 'message_blocked':
      return { text: t.t('approve.stopWords', { list: stopWordList(t, error) }), closes: false, fragments: violationsOf(error).map((v) => v.fragment) };
    default:
      return { text: otherwise(error), closes: false };
  }
}

/** The refusal of a schedule, reschedule, cancel or "send now"; `reload` for the codes that reload. */
export function scheduleRefusal(t: ScheduledText, error: unknown, otherwise: (error: unknown) => string): { text: string; reload: boolean } {
  const code = isApiError(error) ? error.code : '';
  switch (code) {
    case 'message_blocked':
      return { text: t.t('error.stopWords', { list: stopWordList(t, error) }), reload: false };
    case 'permission_denied':
      return { text: t.t('error.permission'), reload: true };
    case 'conflict':
      return { text: t.t('error.conflict'), reload: true };
    case 'project_moving':
      return { text: t.t('error.moving'), reload: false };
    case 'not_found':
      return { text: otherwise(error), reload: true };
    default:
      return { text: otherwise(error), reload: false };
  }
}
