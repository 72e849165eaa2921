import { Component, type ErrorInfo, type ReactNode } from 'react';
import { reloadApp } from '../desktop/appState';
import { errorRequestId, useMessages } from '../i18n';
import { screenMessages } from './screenMessages';
import './screens.css';

export function CrashScreen({ error, inline = false }: { error: unknown; inline?: boolean }) {
  const texts = useMessages(screenMessages);
  const requestId = errorRequestId(error);
  return (
    <div className={inline ? 'screen screen-inline' : 'screen'}>
      <section className="screen-card" role="alert" aria-labelledby="crash-title">
        <h1 id="crash-title">{texts.crashTitle}</h1>
        <p>{texts.crashText}</p>
        {requestId && <p>{texts.t('requestId', { id: requestId })}</p>}
        <button type="button" className="screen-button" onClick={reloadApp}>{texts.reload}</button>
      </section>
    </div>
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
