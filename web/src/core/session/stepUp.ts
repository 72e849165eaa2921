// The open step-up request that the dialog answers: one at a time, each answered once.

import { useSyncExternalStore } from 'react';
import { api, isHandledError } from '../api';

export interface Factors {
  totp: boolean;
  passkeys: unknown[];
}

export interface StepUpRequest {
  id: number;
  /** Where the control the user just pressed is, for the dialog's opening; none for now. */
  origin: { x: number; y: number } | null;
  factors: Factors | null;
  error: unknown;
  resolve(answer: boolean): void;
}

let counter = 0;
let open: StepUpRequest | null = null;
const listeners = new Set<() => void>();

function setOpen(next: StepUpRequest | null): void {
  open = next;
  for (const listener of [...listeners]) listener();
}

/** Clears the request when it is still the open one. */
export function closeStepUp(request: StepUpRequest): void {
  if (open === request) setOpen(null);
}

function normalFactors(value: unknown): Factors {
  const record = value !== null && typeof value === 'object' ? value as Record<string, unknown> : {};
  return { totp: record.totp === true, passkeys: Array.isArray(record.passkeys) ? record.passkeys : [] };
}

export async function readFactors(): Promise<Factors> {
  return normalFactors(await api.identity.factors());
}

/** The step-up handler: reads the factors, opens the dialog and answers what the user chose. */
export async function requestStepUp(): Promise<boolean> {
  let factors: Factors | null = null;
  let error: unknown = null;
  try {
    factors = await readFactors();
  } catch (failure) {
    if (isHandledError(failure)) return false;
    error = failure;
  }
  return new Promise<boolean>((done) => {
    open?.resolve(false);
    let answered = false;
    const request: StepUpRequest = {
      id: (counter += 1),
      origin: null,
      factors,
      error,
      resolve(answer) {
        if (answered) return;
        answered = true;
        closeStepUp(request);
        done(answer);
      },
    };
    setOpen(request);
  });
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};

export function useStepUpRequest(): StepUpRequest | null {
  return useSyncExternalStore(subscribe, () => open, () => null);
}
