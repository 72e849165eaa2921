// The status shown while the page cannot show a screen yet.

import { useMessages } from '../i18n/provider';
import { splashMessages } from './splashMessages';

export function SplashScreen({ problem, inline = false }: { problem?: unknown; inline?: boolean }) {
  const m = useMessages(splashMessages);
  return (
    <div className={inline ? 'splash splash-inline' : 'splash'} role="status" aria-live="polite">
      <span className="splash-mark" aria-hidden="true" />
      <span>{problem ? m.serverRetry : m.loading}</span>
    </div>
  );
}
