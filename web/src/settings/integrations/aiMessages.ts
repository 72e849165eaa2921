// The AI catalogue: what the AI connections' error codes say wherever a model is asked.

import { defineMessages, useMessages, type Messages } from '../../core/i18n';

export const aiMessages = defineMessages({
  ru: {
    'code.suggestions_off': 'Подсказки выключены в настройках проекта',
    'code.nothing_to_suggest': 'В переписке ещё нет текста — подсказывать нечего',
    'code.ai_not_configured': 'Нет подключения ИИ для ответов — добавьте его в Интеграции › ИИ',
    'code.ai_connection_disabled': 'Подключение ИИ выключено',
    'code.ai_module_disabled': 'Модуль ИИ не входит в тариф проекта',
    'code.ai_provider_auth': 'Провайдер ИИ отклонил ключ подключения',
    'code.ai_provider_quota': 'Квота провайдера ИИ исчерпана',
    'code.ai_connection_unsafe': 'Адрес провайдера ИИ не разрешён',
    'code.ai_rate_limited': 'Провайдер ИИ перегружен — повторите через минуту',
    'code.ai_provider_unavailable': 'Провайдер ИИ не отвечает — повторите позже',
    'code.ai_request_rejected': 'Провайдер ИИ отклонил запрос',
    'code.ai_invalid_output': 'Ответ модели пришёл испорченным — повторите',
    'code.dependency_unavailable': 'Подсказки сейчас недоступны — повторите позже',
  },
  en: {
    'code.suggestions_off': 'Suggestions are turned off in the project settings',
    'code.nothing_to_suggest': 'The conversation has no text yet — nothing to suggest',
    'code.ai_not_configured': 'No AI connection for completions — add one in Integrations › AI',
    'code.ai_connection_disabled': 'The AI connection is turned off',
    'code.ai_module_disabled': "The AI module isn't included in the project's plan",
    'code.ai_provider_auth': "The AI provider rejected the connection's key",
    'code.ai_provider_quota': "The AI provider's quota is used up",
    'code.ai_connection_unsafe': "The AI provider's address isn't allowed",
    'code.ai_rate_limited': 'The AI provider is busy — try again in a minute',
    'code.ai_provider_unavailable': "The AI provider isn't responding — try again later",
    'code.ai_request_rejected': 'The AI provider rejected the request',
    'code.ai_invalid_output': "The model's answer was malformed — try again",
    'code.dependency_unavailable': 'Suggestions are unavailable right now — try again later',
  },
});

export type AiKey = keyof typeof aiMessages.en;
export type AiText = Messages<AiKey>;

export function useAiText(): AiText {
  return useMessages(aiMessages);
}

/** The codes in the order they are checked. */
export const AI_CODES = ['suggestions_off', 'nothing_to_suggest', 'ai_not_configured', 'ai_connection_disabled', 'ai_module_disabled',
  'ai_provider_auth', 'ai_provider_quota', 'ai_connection_unsafe', 'ai_rate_limited', 'ai_provider_unavailable', 'ai_request_rejected',
  'ai_invalid_output', 'dependency_unavailable'] as const;

/** The text of an AI error code, or null for a code of its own. */
export function aiCodeText(t: AiText, code: string): string | null {
  return (AI_CODES as readonly string[]).includes(code) ? t.t(`code.${code as (typeof AI_CODES)[number]}`) : null;
}
