// A browser page of the sign-in screens alone, for Chromium against the plain-http stand-in: the
// screen by the path, the session in the browser's cookie. The application root takes this place
// in the product.
import { createElement as h, StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { baseFetch, connectSession } from '/src/core/api';
import { I18nProvider } from '/src/core/i18n';
import { navigateTo, setNavigator } from '/src/core/navigation/bridge';
import { SessionProvider, useSession } from '/src/core/session';
import {
  AuthFrame, ForgotPasswordScreen, LoginScreen, MfaScreen, MfaSetupScreen, RegisterScreen, ResetPasswordScreen,
  VerifyEmailScreen,
} from '/src/auth';
import '/src/kit/styles';
import '/src/styles/fonts.css';

connectSession({ sessionFetch: (url, init) => baseFetch(url, { ...init, credentials: 'same-origin' }) });

const SCREENS = {
  '/login': LoginScreen,
  '/register': RegisterScreen,
  '/forgot-password': ForgotPasswordScreen,
  '/reset-password': ResetPasswordScreen,
  '/verify-email': VerifyEmailScreen,
  '/mfa': MfaScreen,
  '/mfa/setup': MfaSetupScreen,
};

// Where a signed-in user lands: the start page's stand-in, naming the session's level.
function Start() {
  const { state } = useSession();
  return h('main', { id: 'start', 'data-status': state.status }, `start ${location.pathname}${location.search}`);
}

function Page() {
  const [path, setPath] = useState(location.pathname);
  useEffect(() => {
    const update = () => setPath(location.pathname);
    addEventListener('popstate', update);
    return () => removeEventListener('popstate', update);
  }, []);
  const Screen = SCREENS[path];
  return Screen ? h(AuthFrame, null, h(Screen)) : h(Start);
}

// The history moves the application's engine would make, kept to what these screens ask of it.
setNavigator((to, opts = {}) => {
  const url = typeof to === 'string' ? to : `${to.pathname ?? location.pathname}${to.search ?? ''}`;
  history[opts.replace ? 'replaceState' : 'pushState']({ usr: opts.state ?? null }, '', url);
  dispatchEvent(new PopStateEvent('popstate'));
}, () => location);
window.velmorNavigate = navigateTo;
createRoot(document.getElementById('root')).render(
  h(StrictMode, null, h(I18nProvider, null, h(SessionProvider, null, h(Page)))),
);
