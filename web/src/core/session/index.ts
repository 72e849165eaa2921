// The device session, the project tokens, the session state and the step-up dialog.

import { requestStepUp } from './stepUp';
import { stepUp } from './services';

// The dialog answers the pipeline's step-up demands from the page's start.
stepUp.setHandler(requestStepUp);

export { clock } from './clock';
export { createDeviceSession, REPLACEMENT_WAIT_MS, ROTATION_PERIOD_MS, ROTATION_RETRY_MS } from './device';
export type { DeviceDescription, DeviceSession, DeviceSessionOptions, SessionRecord } from './device';
export { canUsePasskey, createPasskey } from './passkey';
export {
  applyLogin, logout, onSessionExpired, RequireSession, retryDelay, SessionContext, SessionProvider, useSession,
} from './provider';
export type { LoginAnswer, SessionEnv, SessionInfo, SessionState, SessionValue } from './provider';
export { sessionFetch, stepUp, tokens } from './services';
export { closeStepUp, requestStepUp, useStepUpRequest } from './stepUp';
export type { Factors, StepUpRequest } from './stepUp';
export { StepUpHost } from './StepUpHost';
export { createStepUpRegistry } from './stepUpRegistry';
export type { StepUpHandler, StepUpRegistry } from './stepUpRegistry';
export { createTokens, EARLY_MS } from './tokens';
export type { ProjectTokens, TokensOptions } from './tokens';
