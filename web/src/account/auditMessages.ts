// The labels of the security log's actions.

import { defineMessages } from '../core/i18n';

export const auditActions = defineMessages({
  ru: {
    'identity.session.mfa_verified': 'Вход подтверждён вторым фактором',
    'identity.session.step_up': 'Действие подтверждено вторым фактором',
    'identity.session.logout': 'Выход',
    'identity.session.logout_all': 'Выход на всех устройствах',
    'identity.session.revoke': 'Сессия завершена',
    'identity.password.change': 'Пароль изменён',
    'identity.password.reset': 'Пароль сброшен по ссылке из письма',
    'identity.email.verify': 'Почта подтверждена',
    'identity.mfa.totp_setup': 'Начато подключение приложения',
    'identity.mfa.totp_enabled': 'Приложение-аутентификатор подключено',
    'identity.mfa.totp_removed': 'Приложение-аутентификатор удалено',
    'identity.mfa.passkey_added': 'Добавлен passkey',
    'identity.mfa.passkey_removed': 'Удалён passkey',
    'identity.mfa.recovery_regenerated': 'Коды восстановления перевыпущены',
    'staffbot.link.issue': 'Выдана ссылка на служебный бот',
    'staffbot.link': 'Служебный бот привязан',
    'staffbot.unlink': 'Служебный бот отвязан',
  },
  en: {
    'identity.session.mfa_verified': 'Sign-in confirmed with second factor',
    'identity.session.step_up': 'Action confirmed with second factor',
    'identity.session.logout': 'Signed out',
    'identity.session.logout_all': 'Signed out everywhere',
    'identity.session.revoke': 'Session ended',
    'identity.password.change': 'Password changed',
    'identity.password.reset': 'Password reset via the email link',
    'identity.email.verify': 'Email confirmed',
    'identity.mfa.totp_setup': 'App setup started',
    'identity.mfa.totp_enabled': 'Authenticator app connected',
    'identity.mfa.totp_removed': 'Authenticator app removed',
    'identity.mfa.passkey_added': 'Passkey added',
    'identity.mfa.passkey_removed': 'Passkey removed',
    'identity.mfa.recovery_regenerated': 'Recovery codes regenerated',
    'staffbot.link.issue': 'Staff bot link issued',
    'staffbot.link': 'Staff bot linked',
    'staffbot.unlink': 'Staff bot unlinked',
  },
});

export type AuditAction = keyof typeof auditActions.en;
