import { defineMessages } from './i18n/messages';

export const toastMessages = defineMessages({
  ru: { requestId: 'Код запроса', close: 'Закрыть' },
  en: { requestId: 'Request ID', close: 'Close' },
});
