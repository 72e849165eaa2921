// The country select's own texts.

import { defineMessages } from '../core/i18n';

export const regionMessages = defineMessages({
  ru: {
    none: 'Не указан',
    noneHint: 'только номера с «+»',
    notFound: 'Такой страны нет в списке',
  },
  en: {
    none: 'Not set',
    noneHint: 'only numbers with “+”',
    notFound: 'No such country in the list',
  },
});
