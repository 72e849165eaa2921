// The sign-in screens and the pieces other screens reuse.

export { AuthFrame } from './AuthFrame';
export { CheckMail } from './CheckMail';
export { useCooldown, type Cooldown } from './cooldown';
export { ForgotPasswordScreen } from './ForgotPasswordScreen';
export { LoginScreen } from './LoginScreen';
export { authMessages, type AuthKey } from './messages';
export {
  NewPasswordInput, PasswordField, PasswordRules, useEmailProblem, usePasswordProblem, useShownText,
} from './parts';
export { RegisterScreen } from './RegisterScreen';
export { ResetPasswordScreen } from './ResetPasswordScreen';
export {
  afterLogin, checkPassword, EMAIL_RE, emailProblem, PASSWORD_MAX, PASSWORD_MIN, passwordProblem, weakReason,
  type Shown,
} from './rules';
export { VerifyEmailScreen } from './VerifyEmailScreen';
export { CODE_ALPHABET_RE, codesFile, formatRecovery } from './mfa/recovery';
export { MfaScreen } from './mfa/MfaScreen';
export { MfaSetupScreen } from './mfa/MfaSetupScreen';
export { PartialFoot } from './mfa/pieces';
export { RecoveryCodes } from './mfa/RecoveryCodes';
export { TotpEnroll, type TotpSetup } from './mfa/TotpEnroll';
