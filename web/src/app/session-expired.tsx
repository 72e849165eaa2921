export { SessionExpiredScreen as default } from '../core/navigation/SessionExpiredScreen';
