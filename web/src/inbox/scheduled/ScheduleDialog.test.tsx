import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { VelmorError } from '../../core/api/error';
import { I18nContext } from '../../core/i18n/provider';
import { scheduledApi } from './data';
import { ScheduleDialog } from './ScheduleDialog';

// The first render loads the whole kit, which takes seconds on a loaded machine.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// 10:02 in Kolkata on the 1st of March.
const NOW = Date.parse('2026-03-01T04:32:00Z');

function open(onScheduled = () => {}) {
  let n = 0;
  render(
    <QueryClientProvider client={new QueryClient()}>
      <I18nContext.Provider value={{ locale: 'en', timeZone: 'Asia/Kolkata', setLocale: () => {} }}>
        <ScheduleDialog pid="p1" cid="c1" open onClose={() => {}} initialText="Pay cash" onScheduled={onScheduled} now={() => NOW} newId={() => `id${++n}`} />
      </I18nContext.Provider>
    </QueryClientProvider>,
  );
  return screen.getByRole('dialog', { name: 'Schedule sending' });
}

const submit = () => fireEvent.click(screen.getByRole('button', { name: 'Schedule' }));

test('the default time in the member\'s zone, sent as ISO with zero seconds and the offset', async () => {
  const schedule = vi.spyOn(scheduledApi, 'schedule').mockResolvedValue({ id: 's', conversation_id: 'c1', state: 'scheduled', send_at: '2026-03-01T05:35:00Z' });
  const done = vi.fn();
  open(done);
  expect((screen.getByLabelText(/When to send/) as HTMLInputElement).value).toBe('2026-03-01T11:05');
  submit();
  await waitFor(() => expect(done).toHaveBeenCalled());
  expect(schedule.mock.calls[0]![2]).toEqual({ client_id: 'id1', text: 'Pay cash', send_at: '2026-03-01T11:05:00+05:30' });
});

test('the client id survives a lost answer and is fresh after a refusal', async () => {
  const lost = new VelmorError({ status: 0, code: 'network_error', title: 'offline' });
  const blocked = new VelmorError({ status: 422, code: 'message_blocked', title: 'blocked', body: { violations: [{ rule: 'Cash', fragment: 'cash' }] } });
  const schedule = vi.spyOn(scheduledApi, 'schedule').mockRejectedValueOnce(lost).mockRejectedValueOnce(blocked)
    .mockResolvedValueOnce({ id: 's', conversation_id: 'c1', state: 'scheduled', send_at: '2026-03-01T05:35:00Z' });
  const dialog = open();
  submit();
  await waitFor(() => expect(schedule).toHaveBeenCalledTimes(1));
  submit();
  await screen.findByText('The text breaks stop words: «cash» (Cash)');
  fireEvent.change(dialog.querySelector('textarea')!, { target: { value: 'Pay by card' } });
  submit();
  await waitFor(() => expect(schedule).toHaveBeenCalledTimes(3));
  expect(schedule.mock.calls.map((call) => call[2].client_id)).toEqual(['id1', 'id1', 'id2']);
});

test.each([
  ['the current minute is too soon', '2026-03-01T10:02', 'Pick a time from 30 seconds to 366 days ahead'],
  ['an empty time', '', 'Pick a date and time'],
])('%s', async (_, local, message) => {
  const schedule = vi.spyOn(scheduledApi, 'schedule');
  open();
  fireEvent.change(screen.getByLabelText(/When to send/), { target: { value: local } });
  submit();
  await screen.findByText(message);
  expect(schedule).not.toHaveBeenCalled();
});
