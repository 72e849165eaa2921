// The frame every screen renders in.

import { QueryClientProvider } from '@tanstack/react-query';
import { useEffect, type ReactNode } from 'react';
import { queryClient } from '../query';
import { I18nProvider } from '../i18n';
import { SessionProvider, StepUpHost } from '../session';
import { preloadOverlaysOnInput } from '../../kit/idle';
import { LayerRoot } from '../../kit/layers';
import { PortalHost } from '../../kit/portal';
import { ToastHost } from '../../kit/toast';
import { Stage } from './context';
import { CrashBoundary } from './CrashScreen';
import { useIncomingLinks, useOpenedPaths } from './incomingLinks';
import { watchPresses } from './pressWatcher';
import { RouterBridge } from './RouterBridge';
import { fillSlot, Slot } from './slots';
import '../../kit/styles';
import './screens.css';

fillSlot('step-up', StepUpHost);

/** Gesture root: a pass-through on the desktop, with the press watcher the kit reads. */
function GestureRoot({ children }: { children: ReactNode }) {
  useEffect(() => watchPresses(), []);
  useEffect(() => preloadOverlaysOnInput(), []);
  return <>{children}</>;
}

export function AppRoot() {
  useIncomingLinks();
  // Until the push bridge takes opened pages over.
  useOpenedPaths();
  // Safe-area, keyboard, font-scale and status-bar roots have nothing to do on the desktop.
  return (
    <GestureRoot>
      <QueryClientProvider client={queryClient}>
        <I18nProvider>
          <div className="app-root">
            <div className="app-backdrop" aria-hidden="true" />
            <CrashBoundary>
              <SessionProvider>
                <RouterBridge />
                {/* Inert while a dialog or sheet is open; the layers themselves are drawn in the portal host. */}
                <LayerRoot>
                  <div className="app-stage">
                    <Stage />
                  </div>
                  <Slot name="root" />
                </LayerRoot>
                <Slot name="step-up" />
              </SessionProvider>
            </CrashBoundary>
          </div>
          <PortalHost />
          <ToastHost />
        </I18nProvider>
      </QueryClientProvider>
    </GestureRoot>
  );
}
