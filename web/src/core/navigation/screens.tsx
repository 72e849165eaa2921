// The general screens: not found and no access.

import { Button } from '../../kit/buttons';
import { Frame, ScreenActions, ScreenText, ScreenTitle } from '../../kit/frame';
import { useMessages } from '../i18n';
import { navigateTo } from './bridge';
import { useProjectId } from './hooks';
import { screenMessages } from './screenMessages';
import './screens.css';

const projectRoot = (projectId: string) => `/projects/${encodeURIComponent(projectId)}`;

function Card({ code, title, text, action, onAction }: {
  code?: string;
  title: string;
  text: string;
  action: string;
  onAction(): void;
}) {
  return (
    <Frame>
      {code && <p className="screen-code" aria-hidden="true">{code}</p>}
      <ScreenTitle>{title}</ScreenTitle>
      <ScreenText>{text}</ScreenText>
      <ScreenActions><Button variant="primary" onPress={onAction}>{action}</Button></ScreenActions>
    </Frame>
  );
}

/** Inside a project its root (which goes on to the home page) is offered, outside it the start. */
export function NotFoundScreen() {
  const texts = useMessages(screenMessages);
  const projectId = useProjectId();
  return projectId ? (
    <Card title={texts.notFoundTitle} text={texts.notFoundText} action={texts.toInbox} onAction={() => navigateTo(projectRoot(projectId))} />
  ) : (
    <Card code="404" title={texts.notFoundTitle} text={texts.notFoundText} action={texts.toStart} onAction={() => navigateTo('/')} />
  );
}

export function NoAccessScreen() {
  const texts = useMessages(screenMessages);
  const projectId = useProjectId();
  return (
    <Card
      title={texts.noAccessTitle}
      text={texts.noAccessText}
      action={texts.toInbox}
      onAction={() => navigateTo(projectId ? projectRoot(projectId) : '/')}
    />
  );
}
