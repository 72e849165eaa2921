// The frame of a start that failed: the panel could not open, with the error and a retry.

import { Button } from '../../kit/buttons';
import { ErrorNote, Frame, ScreenActions, ScreenTitle } from '../../kit/frame';
import { useMessages } from '../i18n';
import { screenMessages } from './screenMessages';

export function StartError({ error, onRetry }: { error: unknown; onRetry(): void }) {
  const texts = useMessages(screenMessages);
  return (
    <Frame>
      <ScreenTitle>{texts.startError}</ScreenTitle>
      <ErrorNote error={error} />
      <ScreenActions>
        <Button variant="primary" icon="retry" onPress={onRetry}>{texts.retry}</Button>
      </ScreenActions>
    </Frame>
  );
}
