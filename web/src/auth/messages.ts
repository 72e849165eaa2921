// The sign-in catalogue lives beside the page's other shared texts: the step-up dialog reads it too.

export { authMessages, type AuthKey } from '../core/i18n/authMessages';
