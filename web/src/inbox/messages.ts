// The inbox catalogue. Later inbox screens add their keys here.

import { defineMessages, useMessages, type Messages } from '../core/i18n';
import { screenEn, screenRu } from './screenMessages';

export const messages = defineMessages({
  ru: {
    'platform.rejected': 'площадка отклонила',
    'platform.mailbox_not_found': 'адреса не существует',
    'platform.mailbox_full': 'ящик получателя переполнен',
    'platform.timeout': 'площадка не ответила вовремя',
    'platform.blocked_by_rules': 'остановлено стоп-словами',
    'platform.message_not_sent': 'сообщение ещё не отправлено',
    'platform.undeliverable': 'не доставлено собеседнику',
    'platform.window_closed': 'окно ответа закрыто',
    'platform.template_invalid': 'шаблон заполнен не так, как его одобрили',
    'platform.template_not_found': 'шаблона нет у площадки',
    'platform.template_paused': 'шаблон приостановлен площадкой',
    'platform.template_disabled': 'шаблон отключён площадкой',
    'platform.template_header_missing': 'у шаблона не задан заголовок',
    'platform.recipient_not_allowed': 'получатель не разрешён для этого номера',
    'platform.peer_unavailable': 'собеседник недоступен',
    'platform.peer_unknown': 'собеседник не найден',
    'platform.file_rejected': 'площадка не приняла файл',
    'platform.file_too_large': 'файл слишком большой для площадки',
    'platform.unsupported_kind': 'площадка не поддерживает такое сообщение',
    'platform.temporarily_restricted': 'площадка временно ограничила отправку',
    'platform.unknown': 'причина неизвестна',
    'platform.other': 'код площадки {code}',
    'failed.edit': 'Площадка отклонила правку',
    'failed.delete': 'Площадка не удалила сообщение',
    'failed.react': 'Площадка отклонила реакцию',
    'failed.line': '{operation}: {reason}',
    'conversation.notFound': 'Диалог не найден',
    'conversation.notFoundHint': 'Он удалён или вам недоступен.',
    'conversation.back': 'К диалогам',
    ...screenRu,
  },
  en: {
    'platform.rejected': 'rejected by the platform',
    'platform.mailbox_not_found': "the address doesn't exist",
    'platform.mailbox_full': "the recipient's mailbox is full",
    'platform.timeout': "the platform didn't respond in time",
    'platform.blocked_by_rules': 'stopped by stop words',
    'platform.message_not_sent': "the message isn't sent yet",
    'platform.undeliverable': 'not delivered to the recipient',
    'platform.window_closed': 'the reply window is closed',
    'platform.template_invalid': "the template doesn't match its approved form",
    'platform.template_not_found': 'the platform has no such template',
    'platform.template_paused': 'the template is paused by the platform',
    'platform.template_disabled': 'the template is disabled by the platform',
    'platform.template_header_missing': 'the template header is missing',
    'platform.recipient_not_allowed': "this recipient isn't allowed for the number",
    'platform.peer_unavailable': 'the recipient is unavailable',
    'platform.peer_unknown': "the recipient wasn't found",
    'platform.file_rejected': 'the platform rejected the file',
    'platform.file_too_large': 'the file is too large for the platform',
    'platform.unsupported_kind': "the platform doesn't support this kind of message",
    'platform.temporarily_restricted': 'the platform has temporarily restricted sending',
    'platform.unknown': 'reason unknown',
    'platform.other': 'platform code {code}',
    'failed.edit': 'The platform rejected the edit',
    'failed.delete': "The platform didn't delete the message",
    'failed.react': 'The platform rejected the reaction',
    'failed.line': '{operation}: {reason}',
    'conversation.notFound': 'Conversation not found',
    'conversation.notFoundHint': "It was deleted or isn't available to you.",
    'conversation.back': 'Back to conversations',
    ...screenEn,
  },
});

export type InboxKey = keyof typeof messages.ru;
export type InboxText = Messages<InboxKey>;

export function useInboxText(): InboxText {
  return useMessages(messages);
}

const SAME_AS: Record<string, string> = {
  reply_window_closed: 'window_closed',
  template_missing: 'template_not_found',
};

/** The reason of a failed platform operation (also a message's delivery error). */
export function platformError(t: InboxText, code: string | null | undefined): string {
  const name = code ? (Object.hasOwn(SAME_AS, code) ? SAME_AS[code]! : code) : 'unknown';
  const key = `platform.${name}` as InboxKey;
  return name !== 'other' && Object.hasOwn(messages.ru, key) ? t.t(key) : t.t('platform.other', { code: name });
}

/** The toast of an edit, deletion or reaction that the platform refused. */
export function failedOperationText(t: InboxText, op: 'edit' | 'delete' | 'react', code: string | null | undefined): string {
  return t.t('failed.line', { operation: t.t(`failed.${op}`), reason: platformError(t, code) });
}
