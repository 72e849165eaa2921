import { defineMessages } from '../i18n';

export const directoryMessages = defineMessages({
  ru: { former: 'Бывший участник', member: 'Участник' },
  en: { former: 'Former member', member: 'Member' },
});
