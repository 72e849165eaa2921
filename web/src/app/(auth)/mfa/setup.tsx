export { MfaSetupScreen as default } from '../../../auth/mfa/MfaSetupScreen';
