// A ready project's frame: its realtime connection, its permissions and the application shell.
// Loaded apart from the scope, so a signed-out visitor of a project link never fetches it.

import type { ReactNode } from 'react';
import { PermissionsProvider } from '../permissions';
import { RealtimeProvider } from '../realtime';
import { AppShell } from './shell/AppShell';

export default function ProjectFrame({ projectId, children }: { projectId: string; children?: ReactNode }) {
  return (
    <RealtimeProvider projectId={projectId}>
      <PermissionsProvider projectId={projectId}>
        <AppShell>{children}</AppShell>
      </PermissionsProvider>
    </RealtimeProvider>
  );
}
