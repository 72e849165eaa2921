// A browser page of the sign-in screens alone, for Chromium against the plain-http stand-in: the
// screen by the path, the session in the browser's cookie. The application root takes this place
// in the product.
import { createElement as h, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { baseFetch, connectSession } from '/src/core/api';
import { I18nProvider } from '/src/core/i18n';
import { navigateTo, setNavigator } from '/src/core/navigation/bridge';
import { NavigationContext } from '/src/core/navigation/context';
import { createEngine } from '/src/core/navigation/history';
import { useLocation } from '/src/core/navigation/hooks';
import { createRouter } from '/src/core/navigation/router';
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
  const Screen = SCREENS[useLocation().pathname];
  return Screen ? h(AuthFrame, null, h(Screen)) : h(Start);
}

// The application's engine and router, over one route that takes every path: the screens read
// their place from the router as they do in the product.
const noCode = () => Promise.reject(new Error('the screens are in the entry'));
const router = createRouter(Object.assign(noCode, {
  keys: () => ['./index.tsx', './[...rest].tsx'], loaded: () => undefined, failure: () => undefined, load: noCode,
}));
const engine = createEngine(router);
setNavigator((to, opts) => engine.go(to, opts), () => engine.location());
engine.setReady(true);
engine.start();
window.velmorNavigate = navigateTo;
createRoot(document.getElementById('root')).render(
  h(StrictMode, null, h(NavigationContext.Provider, { value: { router, engine } },
    h(I18nProvider, null, h(SessionProvider, null, h(Page))))),
);
