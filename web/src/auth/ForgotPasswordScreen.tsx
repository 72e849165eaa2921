// A link for a new password: one address, the same answer whether or not it is known.

import { api } from '../core/api';
import { useEmailRequest } from './emailRequest';
import {
  Alert, AuthForm, AuthLink, CardHead, CooldownWarning, EmailField, Foot, SubmitButton, useAuthMessages, useShownText,
} from './parts';
import { linkTo, useNext, usePassedEmail } from './routing';

export function ForgotPasswordScreen() {
  const m = useAuthMessages();
  const text = useShownText();
  const next = useNext();
  const request = useEmailRequest((email) => api.identity.request_reset({ body: { email } }), 900, usePassedEmail());
  const { sentTo, failure, cooldown } = request;

  if (sentTo !== null) {
    return (
      <>
        <div className="auth-mail-mark" aria-hidden="true" />
        <CardHead title={m.t('checkMailTitle')} />
        <p className="auth-text">{m.t('forgotSentText', { email: sentTo })}</p>
        <div className="auth-actions">
          <SubmitButton type="button" kind="secondary" onClick={() => request.setSentTo(null)}>{m.t('changeEmail')}</SubmitButton>
        </div>
        <p className="auth-foot">
          <AuthLink to={linkTo('/login', next)} state={{ email: sentTo }}>{m.t('backToLogin')}</AuthLink>
        </p>
      </>
    );
  }

  return (
    <>
      <CardHead title={m.t('forgotTitle')} lead={m.t('forgotLead')} />
      <CooldownWarning cooldown={cooldown} text="rateLogin" />
      {failure !== null ? <Alert tone="error"><p>{text({ error: failure })}</p></Alert> : null}
      <AuthForm onSubmit={() => void request.submit()}>
        <EmailField value={request.email} onValue={request.setEmail} error={request.error} inputRef={request.emailRef} autoFocus />
        <SubmitButton busy={request.busy} cooldown={cooldown}>{m.t('sendLink')}</SubmitButton>
      </AuthForm>
      <Foot><AuthLink to={linkTo('/login', next)}>{m.t('backToLogin')}</AuthLink></Foot>
    </>
  );
}
