// The notice that the session has ended, with the way back in that returns to the same page.

import { Button } from '../../kit/buttons';
import { Frame, ScreenActions, ScreenText, ScreenTitle } from '../../kit/frame';
import { useMessages } from '../i18n';
import { navigateTo, safeNext, withNext } from './bridge';
import { useSearchParams } from './hooks';
import { screenMessages } from './screenMessages';

export function SessionExpiredScreen() {
  const texts = useMessages(screenMessages);
  const [params] = useSearchParams();
  // Only a path of this page is carried on; anything else is dropped.
  const next = safeNext(params.get('next'), '');
  return (
    <Frame>
      <ScreenTitle>{texts.expiredTitle}</ScreenTitle>
      <ScreenText>{texts.expiredText}</ScreenText>
      <ScreenActions>
        <Button variant="primary" onPress={() => navigateTo(withNext('/login', next))}>{texts.signIn}</Button>
      </ScreenActions>
    </Frame>
  );
}
