// Writes the user triggers: each with a fresh idempotency key, with invalidations awaited and the
// outcome shown as a toast.

import { useMutation, useQueryClient, type QueryKey, type UseMutationResult } from '@tanstack/react-query';
import { useLayoutEffect, useRef } from 'react';
import { isAbortError, isHandledError, newKey } from '../api';
import { errorRequestId, type ErrorOverrides } from '../i18n/errors';
import { useErrorText } from '../i18n/provider';
import { toast } from '../../kit/toast';

export type ActionOperation<V, R> = (variables: V, options: { idempotencyKey: string }) => Promise<R>;

export interface ActionOptions<V, R> {
  /** Keys to invalidate after success, or a function of the result and variables answering them. */
  invalidate?: readonly QueryKey[] | ((result: R, variables: V) => readonly QueryKey[]);
  successToast?: string | ((result: R, variables: V) => string | null | undefined);
  onSuccess?(result: R, variables: V): void;
  onError?(error: unknown, variables: V): void;
  /** false: no error toast. */
  toastOnError?: boolean;
  /** The screen's own texts by error code, shown instead of the common ones. */
  errors?: ErrorOverrides;
}

export function useAction<V = void, R = unknown>(
  operation: ActionOperation<V, R>,
  options: ActionOptions<V, R> = {},
): UseMutationResult<R, unknown, V> {
  const client = useQueryClient();
  const errorText = useErrorText();
  // The callbacks run after renders; they read what the latest one was given.
  const latest = useRef({ operation, options, errorText });
  useLayoutEffect(() => {
    latest.current = { operation, options, errorText };
  });

  return useMutation<R, unknown, V>({
    mutationFn: (variables) => latest.current.operation(variables, { idempotencyKey: newKey() }),
    async onSuccess(result, variables) {
      const { options: o } = latest.current;
      const keys = typeof o.invalidate === 'function' ? o.invalidate(result, variables) : o.invalidate ?? [];
      const text = typeof o.successToast === 'function' ? o.successToast(result, variables) : o.successToast;
      if (text) toast.success(text);
      // The write has succeeded whatever the screen's callback does with it.
      try {
        o.onSuccess?.(result, variables);
      } catch (e) {
        console.error('[core] обработчик успеха упал', e);
      }
      // The write counts as done once the screens show its effect.
      await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
    },
    onError(error, variables) {
      const { options: o, errorText: text } = latest.current;
      o.onError?.(error, variables);
      if (o.toastOnError === false || isHandledError(error) || isAbortError(error)) return;
      toast.error(text(error, o.errors), { requestId: errorRequestId(error) });
    },
  });
}
