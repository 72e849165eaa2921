// The sign-in catalogue: sign-in, registration, the second factor and step-up. The step-up dialog's
// texts are here now; the sign-in screens add theirs.

import { defineMessages } from './messages';

export const authMessages = defineMessages({
  ru: {
    stepUpTitle: 'Подтвердите действие',
    stepUpLead: 'Изменения безопасности подтверждают вторым фактором',
    cancel: 'Отмена',
    confirm: 'Подтвердить',
    usePasskey: 'Подтвердить ключом',
    waitButton: 'Можно через {time}',
    methodsLabel: 'Способ подтверждения',
    methodTotp: 'Приложение',
    methodPasskey: 'Passkey',
    rateMfa: 'Попытки на 5 минут закончились. Повторите через {time}',
    totpHint: '6 цифр из приложения-аутентификатора',
    passkeyHint: 'Подтвердите отпечатком, лицом или ключом — как настроено на устройстве',
    stepUpRecoveryNote: 'Код восстановления здесь не подойдёт',
    stepUpUsedCode: 'Код неверен или уже использован. Если вы только что вошли этим кодом — дождитесь следующего: он сменится через {n} с',
    codeRequired: 'Введите все 6 цифр',
    stepUpNoFactors: 'Подтвердить нечем: в учётной записи нет приложения или ключа',
    stepUpPasskeyElsewhere: 'Ключ работает только в браузере. Откройте панель там или добавьте в ней приложение-аутентификатор, тогда подтверждать можно будет и здесь.',
    passkeyUnsupported: 'Этот браузер не умеет работать с passkey',
    retry: 'Повторить',
  },
  en: {
    stepUpTitle: 'Confirm this action',
    stepUpLead: 'Security changes are confirmed with your second factor',
    cancel: 'Cancel',
    confirm: 'Confirm',
    usePasskey: 'Confirm with passkey',
    waitButton: 'Available in {time}',
    methodsLabel: 'Confirmation method',
    methodTotp: 'App',
    methodPasskey: 'Passkey',
    rateMfa: 'No attempts left for 5 minutes. Try again in {time}',
    totpHint: '6 digits from your authenticator app',
    passkeyHint: 'Confirm with a fingerprint, face or security key — as set up on your device',
    stepUpRecoveryNote: 'A recovery code won\'t work here',
    stepUpUsedCode: 'The code is wrong or has already been used. If you just signed in with this code, wait for the next one: it changes in {n} s',
    codeRequired: 'Enter all 6 digits',
    stepUpNoFactors: 'Nothing to confirm with: your account has no app or passkey',
    stepUpPasskeyElsewhere: 'Passkeys only work in a browser. Open the panel there, or add an authenticator app in it to confirm actions here too.',
    passkeyUnsupported: 'This browser doesn\'t support passkeys',
    retry: 'Try again',
  },
});
