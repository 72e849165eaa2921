// Shows the step-up dialog for the open request, one dialog per request; its code loads on demand.

import { lazy, Suspense } from 'react';
import { useStepUpRequest } from './stepUp';

const StepUpDialog = lazy(() => import('./StepUpDialog'));

export function StepUpHost() {
  const request = useStepUpRequest();
  if (!request) return null;
  return (
    <Suspense fallback={null}>
      <StepUpDialog key={request.id} request={request} />
    </Suspense>
  );
}
