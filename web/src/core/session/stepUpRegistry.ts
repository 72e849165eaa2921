// The step-up registry: the pipeline asks it when the server demands a second-factor confirmation.
// Concurrent demands share one run of the handler and its one answer.

export type StepUpHandler = () => Promise<boolean>;

export interface StepUpRegistry {
  setHandler(handler: StepUpHandler | null): void;
  hasHandler(): boolean;
  request(): Promise<boolean>;
}

export function createStepUpRegistry(): StepUpRegistry {
  let handler: StepUpHandler | null = null;
  let pending: Promise<boolean> | null = null;
  return {
    setHandler(next) {
      handler = next;
    },
    hasHandler: () => handler !== null,
    request() {
      if (pending) return pending;
      const run = handler;
      if (!run) return Promise.resolve(false);
      const answer = (async () => {
        try {
          return await run();
        } catch (error) {
          console.error('[core] окно подтверждения упало', error);
          return false;
        }
      })();
      pending = answer;
      answer.then(() => {
        if (pending === answer) pending = null;
      });
      return answer;
    },
  };
}
