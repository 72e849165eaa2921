import { Component, type ErrorInfo, type ReactNode } from 'react';
import { reloadApp } from '../desktop/appState';
import { Button } from '../../kit/buttons';
import { Frame, RequestId, ScreenActions, ScreenText, ScreenTitle } from '../../kit/frame';
import { errorRequestId, useMessages } from '../i18n';
import { screenMessages } from './screenMessages';
import './screens.css';

export function CrashScreen({ error, inline = false }: { error: unknown; inline?: boolean }) {
  const texts = useMessages(screenMessages);
  return (
    <Frame inline={inline} role="alert">
      <ScreenTitle>{texts.crashTitle}</ScreenTitle>
      <ScreenText>{texts.crashText}</ScreenText>
      <RequestId id={errorRequestId(error)} />
      <ScreenActions><Button variant="primary" onPress={reloadApp}>{texts.reload}</Button></ScreenActions>
    </Frame>
  );
}

interface BoundaryProps {
  resetKey?: unknown;
  inline?: boolean;
  children: ReactNode;
}

/** A rendering error below replaces the subtree by the crash screen until `resetKey` changes. */
export class CrashBoundary extends Component<BoundaryProps, { error: unknown; failed: boolean; resetKey: unknown }> {
  state = { error: null as unknown, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: { resetKey: unknown; failed: boolean }) {
    if (props.resetKey === state.resetKey) return null;
    return { resetKey: props.resetKey, failed: false, error: null };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('[app] экран упал', error, info.componentStack);
  }

  render() {
    return this.state.failed ? <CrashScreen error={this.state.error} inline={this.props.inline} /> : this.props.children;
  }
}
