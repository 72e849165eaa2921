// The call catalogue: titles of a call by its state and direction, outcomes, and the call card's
// lines. The calls pages add their own keys here.

import { defineMessages, useMessages, type Messages } from '../core/i18n';
import { callTitleMessages } from './titleMessages';

export { callPreview, callTitle, callTitleKey } from './titleMessages';

export const callMessages = defineMessages({
  ru: {
    ...callTitleMessages.ru,
    'outcome.reached': 'Дозвон',
    'outcome.no_answer': 'Недозвон',
    'outcome.busy': 'Занято',
    'outcome.call_back': 'Перезвонить',
    'outcome.declined': 'Отказ',
    'outcome.meeting': 'Назначена встреча',
    'outcome.other': 'Другое',
    'outcome.unknown': 'Другой итог',
    'outcome.line': 'Итог: {outcome}',
    'outcome.choose': 'Выбрать итог звонка',
    'outcome.menu': 'Итог звонка',
    'outcome.saved': 'Итог звонка сохранён',
    'outcome.conflict': 'Итог уже выбран, показываем его',
    'outcome.notFound': 'Звонок не найден',
    'card.talk': 'разговор {time}',
    'card.total': 'всего {time}',
    'card.ringing': 'ожидание {time}',
    'card.agent': 'сотрудник: {name}',
    'card.ext': 'внутр. {ext}',
    'card.line': 'линия {line}',
    'card.fromVelmor': 'Из Velmor',
    'card.fromVelmorHint': 'Звонок начат кнопкой «Позвонить»',
    'card.recording': 'Запись звонка',
    'card.noRecordings': 'Нет доступа к записям',
    'callBack.title': 'Когда перезвонить?',
    'callBack.text': 'Перезвонить клиенту',
    'callBack.lead': 'Итог сохранён. Поставьте напоминание — придёт уведомление со ссылкой на этот диалог.',
  },
  en: {
    ...callTitleMessages.en,
    'outcome.reached': 'Reached',
    'outcome.no_answer': 'No answer',
    'outcome.busy': 'Busy',
    'outcome.call_back': 'Call back',
    'outcome.declined': 'Declined',
    'outcome.meeting': 'Meeting set',
    'outcome.other': 'Other',
    'outcome.unknown': 'Other outcome',
    'outcome.line': 'Outcome: {outcome}',
    'outcome.choose': 'Choose the call outcome',
    'outcome.menu': 'Call outcome',
    'outcome.saved': 'Call outcome saved',
    'outcome.conflict': 'The outcome is already chosen, showing it',
    'outcome.notFound': 'Call not found',
    'card.talk': 'talk {time}',
    'card.total': 'total {time}',
    'card.ringing': 'ringing {time}',
    'card.agent': 'agent: {name}',
    'card.ext': 'ext. {ext}',
    'card.line': 'line {line}',
    'card.fromVelmor': 'From Velmor',
    'card.fromVelmorHint': 'Started with the Call button',
    'card.recording': 'Call recording',
    'card.noRecordings': 'No access to recordings',
    'callBack.title': 'When to call back?',
    'callBack.text': 'Call the customer back',
    'callBack.lead': "The outcome is saved. Set a reminder — you'll get a notification with a link to this conversation.",
  },
});

export type CallKey = keyof typeof callMessages.ru;
export type CallText = Messages<CallKey>;

export function useCallText(): CallText {
  return useMessages(callMessages);
}

export const CALL_OUTCOMES = ['reached', 'no_answer', 'busy', 'call_back', 'declined', 'meeting', 'other'] as const;
export type CallOutcome = (typeof CALL_OUTCOMES)[number];

export function outcomeLabel(t: CallText, outcome: unknown): string {
  return (CALL_OUTCOMES as readonly unknown[]).includes(outcome) ? t.t(`outcome.${outcome as CallOutcome}`) : t.t('outcome.unknown');
}

/** Hours, minutes and seconds from one hour up, else minutes and two-digit seconds. */
export function callClock(seconds: number): string {
  const total = Math.max(0, Math.round(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export type CallTone = 'live' | 'alert' | 'good' | 'plain';

export function callTone(status: unknown): CallTone {
  if (status === 'ringing' || status === 'answered') return 'live';
  if (status === 'missed' || status === 'busy' || status === 'failed') return 'alert';
  return status === 'completed' ? 'good' : 'plain';
}

/** A call that has ended: its outcome may be chosen. */
export const callEnded = (status: unknown) => status === 'completed' || status === 'missed' || status === 'busy' || status === 'failed';
