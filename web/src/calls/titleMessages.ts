// A call's title by its state and direction: the part of the call catalogue that the conversation
// rows read, kept apart so that the inbox's first screen does not carry the whole catalogue.

import { defineMessages, useMessages, type Messages } from '../core/i18n';

export const callTitleMessages = defineMessages({
  ru: {
    'title.ringing.out': 'Набираем номер',
    'title.ringing.in': 'Звонит клиент',
    'title.answered': 'Идёт разговор',
    'title.completed.out': 'Исходящий звонок',
    'title.completed.in': 'Входящий звонок',
    'title.missed.out': 'Клиент не ответил',
    'title.missed.in': 'Пропущенный звонок',
    'title.busy': 'Занято',
    'title.failed': 'Звонок не состоялся',
    'title.other': 'Звонок',
  },
  en: {
    'title.ringing.out': 'Dialing',
    'title.ringing.in': 'Client is calling',
    'title.answered': 'Call in progress',
    'title.completed.out': 'Outgoing call',
    'title.completed.in': 'Incoming call',
    'title.missed.out': "Client didn't answer",
    'title.missed.in': 'Missed call',
    'title.busy': 'Busy',
    'title.failed': 'Call failed',
    'title.other': 'Call',
  },
});

export type CallTitleKey = keyof typeof callTitleMessages.ru;
export type CallTitleText = Messages<CallTitleKey>;

export function useCallTitleText(): CallTitleText {
  return useMessages(callTitleMessages);
}

/** The title of a call by its state and direction. */
export function callTitleKey(status: unknown, direction: unknown): CallTitleKey {
  const way = direction === 'out' ? 'out' : 'in';
  switch (status) {
    case 'ringing': return `title.ringing.${way}`;
    case 'answered': return 'title.answered';
    case 'completed': return `title.completed.${way}`;
    case 'missed': return `title.missed.${way}`;
    case 'busy': return 'title.busy';
    case 'failed': return 'title.failed';
    default: return 'title.other';
  }
}

export function callTitle(t: CallTitleText, status: unknown, direction: unknown): string {
  return t.t(callTitleKey(status, direction));
}

/** A call's line in a conversation row: its state; "Call" without call data. */
export function callPreview(t: CallTitleText, call: { status?: unknown; direction?: unknown } | null | undefined): string {
  return callTitle(t, call?.status, call?.direction);
}
