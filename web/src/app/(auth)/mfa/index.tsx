export { MfaScreen as default } from '../../../auth/mfa/MfaScreen';
