// The pages outside any project: the account frame, the sign-up status and the sign-up review.

export { AccountFrame, useReturnProject } from './AccountFrame';
export { accountMessages, type AccountKey } from './messages';
export {
  createSignupApi, isSignupNotApproved, SIGNUP_KEY, SIGNUP_PAGE, SIGNUP_STATES, signupApi, signupsKey,
  type SignupItem, type SignupPage, type SignupState, type SignupStatus,
} from './signupApi';
export { SIGNUP_FRESH_MS, useSignupStatus } from './useSignupStatus';
