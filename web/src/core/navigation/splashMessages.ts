import { defineMessages } from '../i18n/messages';

export const splashMessages = defineMessages({
  ru: { loading: 'Загружаем', serverRetry: 'Не удаётся связаться с сервером. Повторяем…' },
  en: { loading: 'Loading', serverRetry: 'Can\'t reach the server. Retrying…' },
});
