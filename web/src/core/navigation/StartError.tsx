// The frame of a start that failed: the panel could not open, with the error and a retry.
// A plain card until the kit's page frame takes it over.

import { ErrorState } from '../../kit/states';
import { useMessages } from '../i18n';
import { screenMessages } from './screenMessages';
import './screens.css';

export function StartError({ error, onRetry }: { error: unknown; onRetry(): void }) {
  const texts = useMessages(screenMessages);
  return (
    <div className="screen">
      <section className="screen-card">
        <ErrorState title={<h1 className="screen-state-title">{texts.startError}</h1>} error={error} onRetry={onRetry} />
      </section>
    </div>
  );
}
