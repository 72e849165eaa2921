import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { api, VelmorError } from '../core/api';
import { setNavigator } from '../core/navigation/bridge';
import { queryClient } from '../core/query/client';
import { toast } from '../kit/toast';
import { LayerRoot } from '../kit/layers';
import { signupApi, signupsKey, type SignupItem, type SignupState } from './signupApi';
import { selectedState, SignupsScreen } from './SignupsScreen';
import { renderPage } from './testing';

vi.setConfig({ testTimeout: 20_000 });

const row = (n: number, extra: Partial<SignupItem> = {}): SignupItem => ({
  user_id: `us${n}`, email: `person${n}@example.com`, email_verified: n % 2 === 0, created_at: '2026-12-10T10:00:00Z', decided_at: null, ...extra,
});
const failure = (status: number, code: string) => new VelmorError({ status, code, title: code, body: { code } });

let lists: Record<SignupState, SignupItem[]>;
let page: { mock: { calls: [{ state: SignupState }, ...unknown[]][] } } & ReturnType<typeof vi.fn>;
let decide: ReturnType<typeof vi.spyOn>;
let unsetNavigator: () => void;

function show(status: string | undefined, admin = true) {
  const path = status ? `/signups/${status}` : '/signups';
  window.history.replaceState(null, '', path);
  vi.spyOn(signupApi, 'status').mockResolvedValue({ state: 'approved', platform_admin: admin });
  return renderPage(<LayerRoot><SignupsScreen /></LayerRoot>);
}

vi.mock('../core/navigation/hooks', async (original) => ({
  ...(await original<object>()),
  useParams: () => {
    const status = window.location.pathname.split('/')[2];
    return status ? { status } : {};
  },
}));

beforeEach(() => {
  lists = { pending: [row(1), row(2), row(3)], approved: [row(4, { decided_at: '2026-12-12T10:00:00Z' })], rejected: [row(5, { decided_at: '2026-12-12T10:00:00Z' })] };
  page = vi.spyOn(signupApi, 'page').mockImplementation(async ({ state }) => ({ items: [...lists[state]] }));
  decide = vi.spyOn(signupApi, 'decide').mockImplementation(async (userId, approve) => {
    for (const state of Object.keys(lists) as SignupState[]) lists[state] = lists[state].filter((item) => item.user_id !== userId);
    const moved = row(Number(userId.slice(2)));
    lists[approve ? 'approved' : 'rejected'].push(moved);
    return {};
  });
  vi.spyOn(api.tenancy, 'my_projects').mockResolvedValue([] as never);
  unsetNavigator = setNavigator(vi.fn(), () => ({ pathname: location.pathname, search: location.search }));
});

afterEach(() => {
  cleanup();
  unsetNavigator();
  vi.restoreAllMocks();
  queryClient.clear();
});

test.each<[string | undefined, SignupState]>([
  [undefined, 'pending'], ['approved', 'approved'], ['rejected', 'rejected'], ['anything', 'pending'], ['declined', 'pending'],
])('the address /signups/%s shows the %s tab', (status, state) => {
  expect(selectedState(status)).toBe(state);
});

describe('the review page', () => {
  test('someone who is not an administrator sees only the refusal', async () => {
    show(undefined, false);
    expect(await screen.findByText('Platform administrators only')).toBeTruthy();
    expect(screen.queryByRole('navigation', { name: 'Sign-up requests' })).toBeNull();
    expect(page).not.toHaveBeenCalled();
  });

  test('approving on the declined tab: the row leaves at once, the other lists go stale, the toast names the address', async () => {
    const success = vi.spyOn(toast, 'success');
    show('rejected');
    expect(await screen.findByText('person5@example.com')).toBeTruthy();
    // The pending list is in the cache already, fresh.
    await queryClient.prefetchInfiniteQuery({ queryKey: signupsKey('pending'), queryFn: async () => ({ items: lists.pending }), initialPageParam: undefined, getNextPageParam: () => undefined });
    expect(screen.queryByRole('button', { name: /^Decline/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Approve the sign-up of person5@example.com' }));
    await waitFor(() => expect(screen.queryByText('person5@example.com')).toBeNull());
    expect(decide).toHaveBeenCalledWith('us5', true);
    expect(success).toHaveBeenCalledWith('Sign-up approved: person5@example.com');
    expect(queryClient.getQueryState(signupsKey('pending'))?.isInvalidated).toBe(true);
    // Only the first page was ever fetched for this tab: the row went by cache surgery, not a reload.
    expect(page.mock.calls.filter(([args]) => args.state === 'rejected')).toHaveLength(1);
    expect(await screen.findByText('No declined sign-ups')).toBeTruthy();
  });

  test('declining asks first, with the three consequences', async () => {
    show(undefined);
    fireEvent.click(await screen.findByRole('button', { name: 'Decline the sign-up of person2@example.com' }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Decline the sign-up of person2@example.com?' });
    expect(within(dialog).getByText(/can change the decision on the “Declined” tab/)).toBeTruthy();
    expect(decide).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Decline' }));
    await waitFor(() => expect(decide).toHaveBeenCalledWith('us2', false));
    await waitFor(() => expect(screen.queryByText('person2@example.com')).toBeNull());
  });

  test.each<[string, VelmorError, string, number]>([
    ['an account deleted meanwhile reloads the list', failure(404, 'not_found'), 'This account no longer exists. The list is updated', 2],
    ['an administrator', failure(409, 'conflict'), 'Platform administrators are always approved', 1],
  ])('%s', async (_name, error, text, fetches) => {
    const shown = vi.spyOn(toast, 'error');
    decide.mockRejectedValue(error);
    show(undefined);
    fireEvent.click(await screen.findByRole('button', { name: 'Approve the sign-up of person1@example.com' }));
    await waitFor(() => expect(shown).toHaveBeenCalledWith(text, expect.anything()));
    await waitFor(() => expect(page).toHaveBeenCalledTimes(fetches));
    // The row's buttons come back once the decision has ended.
    await waitFor(() => expect((screen.getByRole('button', { name: 'Approve the sign-up of person1@example.com' }) as HTMLButtonElement).disabled).toBe(false));
  });

  test('a row\'s buttons are disabled while its decision runs', async () => {
    let finish!: () => void;
    decide.mockImplementation(() => new Promise((done) => { finish = () => done({}); }));
    show(undefined);
    const approve = await screen.findByRole('button', { name: 'Approve the sign-up of person1@example.com' });
    fireEvent.click(approve);
    await waitFor(() => expect((approve as HTMLButtonElement).disabled).toBe(true));
    expect((screen.getByRole('button', { name: 'Decline the sign-up of person1@example.com' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Approve the sign-up of person2@example.com' }) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => finish());
  });

  test('the person\'s own row says so instead of offering actions', async () => {
    lists.pending = [row(1, { user_id: 'u1', email: 'demo@velmor.test' })];
    show(undefined);
    expect(await screen.findByText('This is you')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /demo@velmor.test/ })).toBeNull();
  });
});
