import { describe, expect, test } from 'vitest';
import { applyExtraEvent, normalizeRun, type ConversationRun } from './extras';
import { newClient, PID } from './fixtures';
import { inboxKeys } from './keys';

const TIME = '2026-01-01T00:00:00.000Z';
const runEvent = (data: Record<string, unknown>) =>
  ({ id: 'e', cursor: '', time: TIME, type: 'automation.run.changed.v1', data: { conversation_id: 'c', ...data } });
const cachedRun: ConversationRun = {
  id: 'r1', flow_id: 'f1', flow_name: 'Greeting', wait: 'answer', wake_at: null, member_reply: 'continue', started_at: '2025-12-31T00:00:00.000Z',
};

describe('automation runs followed live', () => {
  test.each([
    ['the same run stays started when it was, fields from the event', { state: 'active', run_id: 'r1', wait: 'pause' },
      { ...cachedRun, wait: 'pause', member_reply: 'stop' }],
    ['another active run takes the cached names and the change time', { state: 'active', run_id: 'r2', changed_at: '2026-01-02T00:00:00.000Z', wait: 'sleep' },
      { ...cachedRun, id: 'r2', wait: null, member_reply: 'stop', started_at: '2026-01-02T00:00:00.000Z' }],
    ['the cached run finished', { state: 'finished', run_id: 'r1' }, null],
    ['another run finished: the cached one stays', { state: 'finished', run_id: 'r9' }, cachedRun],
  ])('%s', (_, data, expected) => {
    const qc = newClient();
    qc.setQueryData(inboxKeys.run(PID, 'c'), cachedRun);
    qc.setQueryData(inboxKeys.runs(PID, 'c'), []);
    applyExtraEvent(qc, PID, runEvent(data));
    expect(qc.getQueryData(inboxKeys.run(PID, 'c'))).toEqual(expected);
    expect(qc.getQueryState(inboxKeys.runs(PID, 'c'))!.isInvalidated).toBe(true);
  });

  test('a run entry never loaded is not made up; scheduled changes invalidate the conversation and the queue', () => {
    const qc = newClient();
    applyExtraEvent(qc, PID, runEvent({ state: 'active', run_id: 'r1' }));
    expect(qc.getQueryData(inboxKeys.run(PID, 'c'))).toBeUndefined();
    qc.setQueryData(inboxKeys.scheduled(PID, 'c'), []);
    qc.setQueryData(inboxKeys.scheduledQueueOf(PID, 'pending'), []);
    applyExtraEvent(qc, PID, { ...runEvent({}), type: 'messaging.scheduled.changed.v1' });
    expect(qc.getQueryState(inboxKeys.scheduled(PID, 'c'))!.isInvalidated).toBe(true);
    expect(qc.getQueryState(inboxKeys.scheduledQueueOf(PID, 'pending'))!.isInvalidated).toBe(true);
  });

  test('normalizing', () => {
    expect(normalizeRun({ id: 'r', wait: 'approval', member_reply: 'continue' })).toMatchObject({ wait: 'approval', member_reply: 'continue' });
    expect(normalizeRun({ id: 'r', wait: 'x', member_reply: 'x' })).toMatchObject({ wait: null, member_reply: 'stop' });
    expect(normalizeRun(null)).toBeNull();
  });
});
