import { Frame } from '../../kit/frame';
import { useMessages } from '../i18n';
import { screenMessages } from './screenMessages';
import './screens.css';

/** Loading: a small turning mark and "Loading", or the retry text while the server can't be reached. */
export function SplashScreen({ problem, inline = false }: { problem?: unknown; inline?: boolean }) {
  const texts = useMessages(screenMessages);
  return (
    <Frame inline={inline}>
      <div className="splash" role="status" aria-live="polite">
        <span className="splash-mark" aria-hidden="true" />
        <span>{problem ? texts.serverRetry : texts.loading}</span>
      </div>
    </Frame>
  );
}
