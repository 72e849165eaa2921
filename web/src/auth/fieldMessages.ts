// Texts of the form controls the sign-in screens draw themselves (move with them onto the kit).

import { defineMessages } from '../core/i18n';

export const fieldMessages = defineMessages({
  ru: { showPassword: 'Показать пароль', hidePassword: 'Скрыть пароль', ruleMet: 'выполнено', ruleFailed: 'не выполнено' },
  en: { showPassword: 'Show password', hidePassword: 'Hide password', ruleMet: 'met', ruleFailed: 'not met' },
});
