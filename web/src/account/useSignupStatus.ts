// The person's sign-up status. It fails open: when it cannot be read, the person is treated as
// approved and no administrator, so a broken endpoint never blocks anyone.

import { useQuery } from '@tanstack/react-query';
import { VelmorError } from '../core/api';
import { useSession } from '../core/session';
import { SIGNUP_KEY, signupApi, type SignupStatus } from './signupApi';

export const SIGNUP_FRESH_MS = 60_000;
const FAILED_OPEN: SignupStatus = { state: 'approved', platform_admin: false };

// One more try, and none when the server has answered that the request itself is wrong.
const retryStatus = (failures: number, error: unknown) =>
  failures < 1 && !(error instanceof VelmorError && error.status < 500);

export function useSignupStatus() {
  const { state } = useSession();
  const ready = state.status === 'ready';
  const query = useQuery({
    queryKey: SIGNUP_KEY,
    queryFn: ({ signal }) => signupApi.status(signal),
    enabled: ready,
    staleTime: SIGNUP_FRESH_MS,
    retry: retryStatus,
  });
  return {
    data: query.data ?? (query.isError ? FAILED_OPEN : undefined),
    isLoading: ready && query.isPending,
    refetch: query.refetch,
    isFetching: query.isFetching,
  };
}
