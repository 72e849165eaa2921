// What a refused send or note says: a banner's title and text by the error's code.

import { isApiError, isHandledError, retryAfter } from '../../core/api';
import { aiCodeText, type AiText } from '../../settings/integrations/aiMessages';
import { errorText, type Locale } from '../../core/i18n';
import type { ComposerText } from './messages';
import { violationsOf } from './send';

export interface Refusal {
  title: string;
  text?: string;
  /** The quote was the cause and stays removed. */
  quoteRemoved?: boolean;
  action?: 'template' | 'billing';
  violations?: { rule: string; fragment: string }[];
}

const detailOf = (error: unknown) => (isApiError(error) ? `${error.detail ?? ''} ${JSON.stringify(error.body ?? '')}`.toLowerCase() : '');

/** The banner for a refused send; null when the pipeline already showed it. */
export function sendRefusal(t: ComposerText, locale: Locale, error: unknown, context: { replyTo: boolean; channel: string | null; maxFiles?: number })
  : Refusal | null {
  const code = isApiError(error) ? error.code : '';
  if (code === 'project_moving') return { title: t.t('error.moving'), text: t.t('error.moving.text') };
  if (isHandledError(error)) return null;
  const detail = detailOf(error);
  if (context.replyTo && (code === 'validation_failed' || code === 'not_found')
    && (!isApiError(error) || !error.detail || /not delivered|system message|not found|reply/.test(detail))) {
    return { title: t.t('error.notSent'), text: t.t('error.quote'), quoteRemoved: true };
  }
  switch (code) {
    case 'message_blocked':
      return { title: t.t('blocked.title'), violations: violationsOf(error) };
    case 'reply_window_closed': {
      const template = context.channel === null || context.channel === 'wa_cloud';
      return { title: t.t('error.window'), text: t.t(template ? 'error.window.template' : 'error.window.channel'), ...(template ? { action: 'template' as const } : {}) };
    }
    case 'channel_unavailable':
      return { title: t.t('error.channel'), text: t.t('error.channel.text') };
    case 'quota_exceeded':
      return { title: t.t('error.quota'), text: t.t('error.quota.text'), action: 'billing' };
    case 'conflict':
      return { title: t.t('error.failed'), text: t.t('error.conflict') };
    case 'validation_failed':
      if (/attachment/.test(detail)) return { title: t.t('error.failed'), text: t.t('error.perEmail', { n: context.maxFiles ?? 10 }) };
      if (/email|subject|\bcc\b/.test(detail)) return { title: t.t('error.failed'), text: t.t('error.emailOnly') };
      return { title: t.t('error.failed'), text: t.t('error.invalid') };
    default:
      return { title: t.t('error.failed'), text: errorText(error, locale) };
  }
}

/** The text of a refused note. */
export function noteRefusal(t: ComposerText, locale: Locale, error: unknown): Refusal | null {
  const code = isApiError(error) ? error.code : '';
  if (code === 'project_moving') return { title: t.t('error.moving'), text: t.t('error.moving.text') };
  if (isHandledError(error)) return null;
  const own: Partial<Record<string, 'note.members' | 'note.saved' | 'note.author'>> = {
    validation_failed: 'note.members', conflict: 'note.saved', permission_denied: 'note.author',
  };
  const key = own[code];
  return { title: key ? t.t(key) : errorText(error, locale) };
}

export type UploadError = 'too_large' | 'invalid' | 'conflict' | 'infected' | 'failed' | 'expired' | 'other';

export function uploadErrorOf(error: unknown): UploadError {
  const code = isApiError(error) ? error.code : '';
  return code === 'payload_too_large' ? 'too_large' : code === 'validation_failed' ? 'invalid' : code === 'conflict' ? 'conflict' : 'other';
}

/** The banner of a refused edit. */
export function editRefusal(t: ComposerText, locale: Locale, error: unknown): Refusal | null {
  const code = isApiError(error) ? error.code : '';
  if (code === 'project_moving') return { title: t.t('error.moving'), text: t.t('error.moving.text') };
  if (code === 'message_blocked') return { title: t.t('blocked.title'), violations: violationsOf(error) };
  if (isHandledError(error)) return null;
  const own: Partial<Record<string, 'edit.own' | 'edit.deleted' | 'edit.invalid' | 'edit.channel'>> = {
    permission_denied: 'edit.own', conflict: 'edit.deleted', validation_failed: 'edit.invalid', channel_unavailable: 'edit.channel',
  };
  const key = own[code];
  return { title: key ? t.t(key) : errorText(error, locale) };
}

export interface SuggestionRefusal {
  text: string;
  /** "Try again" is offered. */
  retry: boolean;
  /** A link to the suggestion settings, for members who manage the project. */
  settings: boolean;
}

const NO_RETRY = ['suggestions_off', 'nothing_to_suggest', 'ai_module_disabled'];

/** What a failed request for reply suggestions says. */
export function suggestionRefusal(t: ComposerText, ai: AiText, locale: Locale, error: unknown): SuggestionRefusal {
  const code = isApiError(error) ? error.code : '';
  if (code === 'rate_limited') {
    const seconds = retryAfter(error);
    return {
      text: seconds !== undefined && seconds > 0 ? t.t('suggest.rate', { seconds: Math.ceil(seconds) }) : t.t('suggest.rateMinute'),
      retry: true, settings: false,
    };
  }
  return { text: aiCodeText(ai, code) ?? errorText(error, locale), retry: !NO_RETRY.includes(code), settings: code === 'suggestions_off' };
}
