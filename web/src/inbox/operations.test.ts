import { afterEach, describe, expect, test, vi } from 'vitest';
import { VelmorError } from '../core/api';
import { messagesFor, type Formatters, createFormatters } from '../core/i18n';
import { GatewayOfflineError } from '../core/realtime';
import { pendingOps, resetInboxStores, settleOps } from './data/stores';
import { conversationHref, readState, withFilter } from './InboxScreen';
import { messages } from './messages';
import {
  deleteErrors, deleteMessage, editMessage, noteErrors, pending, reactionErrorText, reactMessage, tagsErrors, takeErrors, transferErrors,
  type MessageOpEnv,
} from './operations';
import { runStateText } from './RunStrip';
import { searchErrorText, submitSearch } from './Search';

const en = messagesFor(messages, 'en');
const error = (code: string, body: Record<string, unknown> = {}) => new VelmorError({ status: 409, code, title: code, body });
/** The screen's own text for an error, or null where the common texts answer. */
const own = (table: (t: typeof en) => Readonly<Partial<Record<string, string>>>) => (e: unknown) => table(en)[(e as VelmorError).code] ?? null;

afterEach(() => resetInboxStores());

function env(command: MessageOpEnv['command']): MessageOpEnv & { rest: ReturnType<typeof vi.fn> } {
  const rest = vi.fn(async () => ({}));
  return { command, messaging: { edit_message: rest, delete_message: rest, react_to_message: rest } as never, rest };
}

describe('message operations: realtime first, REST only when offline', () => {
  test.each([
    ['delete', (e: MessageOpEnv) => deleteMessage('p1', 'c1', 'm1', 'op1', e), 'message.delete',
      { conversation_id: 'c1', message_id: 'm1', operation_id: 'op1' }, { project_id: 'p1', conversation_id: 'c1', message_id: 'm1', operation_id: 'op1' }],
    ['react', (e: MessageOpEnv) => reactMessage('p1', 'c1', 'm1', 'op1', null, e), 'message.react',
      { conversation_id: 'c1', message_id: 'm1', operation_id: 'op1', emoji: null }, { project_id: 'p1', conversation_id: 'c1', message_id: 'm1', body: { operation_id: 'op1', emoji: null } }],
    ['edit', (e: MessageOpEnv) => editMessage('p1', 'c1', 'm1', 'op1', 'new', e), 'message.edit',
      { conversation_id: 'c1', message_id: 'm1', operation_id: 'op1', text: 'new' }, { project_id: 'p1', conversation_id: 'c1', message_id: 'm1', body: { operation_id: 'op1', text: 'new' } }],
  ])('%s', async (_, run, type, frame, params) => {
    const online = env(vi.fn(async () => ({})));
    await run(online);
    expect(online.command).toHaveBeenCalledWith(type, frame);
    expect(online.rest).not.toHaveBeenCalled();

    const offline = env(vi.fn(async () => { throw new GatewayOfflineError(); }));
    await run(offline);
    expect(offline.rest).toHaveBeenCalledWith(params, { idempotencyKey: 'op1' });

    const refused = env(vi.fn(async () => { throw error('conflict'); }));
    await expect(run(refused)).rejects.toMatchObject({ code: 'conflict' });
    expect(refused.rest).not.toHaveBeenCalled();
  });

  test('an edit blocked without stop-word violations goes by REST; with violations it fails', async () => {
    const plain = env(vi.fn(async () => { throw error('message_blocked'); }));
    await editMessage('p1', 'c1', 'm1', 'op1', 'x', plain);
    expect(plain.rest).toHaveBeenCalledTimes(1);
    const words = env(vi.fn(async () => { throw error('message_blocked', { violations: [{ word: 'x' }] }); }));
    await expect(editMessage('p1', 'c1', 'm1', 'op1', 'x', words)).rejects.toMatchObject({ code: 'message_blocked' });
    expect(words.rest).not.toHaveBeenCalled();
  });
});

describe('pending operations', () => {
  test('a deletion is pending before it is sent, so an outcome arriving before the answer settles it', async () => {
    const seenWhileSending: string[] = [];
    await pending({ op: 'delete', pid: 'p1', cid: 'c1', messageId: 'm1' }, async (operationId) => {
      seenWhileSending.push(...Object.keys(pendingOps.get()));
      expect(operationId).toBe('op1');
      // The outcome event comes in before the command's answer.
      settleOps('m1', 'delete');
    }, 'op1');
    expect(seenWhileSending).toEqual(['op1']);
    expect(pendingOps.get()).toEqual({});
  });

  test('a send that fails drops its pending entry', async () => {
    await expect(pending({ op: 'react', pid: 'p1', cid: 'c1', messageId: 'm1', emoji: '👍' }, async () => {
      throw error('validation_failed');
    }, 'op2')).rejects.toBeInstanceOf(VelmorError);
    expect(pendingOps.get()).toEqual({});
  });

  test('an accepted send stays pending until the outcome', async () => {
    await pending({ op: 'react', pid: 'p1', cid: 'c1', messageId: 'm1', emoji: '👍' }, async () => {}, 'op3');
    expect(Object.keys(pendingOps.get())).toEqual(['op3']);
  });
});

describe('error texts', () => {
  test.each<[string, string, (e: unknown) => string | null, string | null]>([
    ['take', 'conflict', own(takeErrors), 'Someone else has already taken this conversation'],
    ['take', 'take_not_allowed', own(takeErrors), "Conversations here aren't taken by hand — routing or a lead assigns them"],
    ['take', 'take_limit_reached', own(takeErrors), 'You already hold as many open conversations as allowed. Close one to take another'],
    ['take', 'internal', own(takeErrors), null],
    ['react', 'conflict', (e) => reactionErrorText(en, e), 'The message was deleted'],
    ['react', 'validation_failed', (e) => reactionErrorText(en, e), "The channel can't do this or the text exceeds its limit"],
    ['react', 'channel_unavailable', (e) => reactionErrorText(en, e), "The channel account can't send right now"],
    ['react', 'internal', (e) => reactionErrorText(en, e), 'The platform rejected the reaction'],
    ['delete', 'permission_denied', own(deleteErrors), 'You can only edit and delete your own messages'],
    ['delete', 'conflict', own(deleteErrors), 'The message was deleted'],
    ['delete', 'validation_failed', own(deleteErrors), "The channel can't do this or the text exceeds its limit"],
    ['delete', 'channel_unavailable', own(deleteErrors), "The channel account can't send right now"],
    ['transfer', 'conflict', own(transferErrors), 'Someone else has already taken this conversation'],
    ['transfer', 'validation_failed', own(transferErrors), 'Only a project member can be assigned'],
    ['note', 'permission_denied', own(noteErrors), 'Only the author can delete it'],
    ['tags', 'validation_failed', own(tagsErrors), "The tag couldn't be added: it was deleted or the conversation already has 20 tags"],
    ['search', 'internal', (e) => searchErrorText(en, e), null],
  ])('%s: %s', (_, code, text, expected) => {
    expect(text(error(code))).toBe(expected);
  });

  test('searching too often, with and without the retry delay', () => {
    expect(searchErrorText(en, new VelmorError({ status: 429, code: 'rate_limited', title: 'x', body: { retry_after: 7 } })))
      .toBe("You're searching too often. Try again in 7 s");
    expect(searchErrorText(en, new VelmorError({ status: 429, code: 'rate_limited', title: 'x' })))
      .toBe("You're searching too often. Wait a moment");
  });
});

describe('search input', () => {
  test.each<[string, ReturnType<typeof submitSearch>]>([
    ['', { q: null }],
    ['   ', { q: null }],
    ['a', { problem: 'tooShort' }],
    [' я ', { problem: 'tooShort' }],
    ['🙂', { problem: 'tooShort' }],
    ['ok', { q: 'ok' }],
    ['  "точная фраза" -минус ', { q: '"точная фраза" -минус' }],
    ['x'.repeat(200), { q: 'x'.repeat(200) }],
    ['x'.repeat(201), { problem: 'tooLong' }],
  ])('%j', (typed, outcome) => {
    expect(submitSearch(typed)).toEqual(outcome);
  });
});

describe('the screen state in the query string', () => {
  test.each<[string, boolean, Partial<ReturnType<typeof readState>>]>([
    ['', false, { tab: 'mine' }],
    ['tab=none', false, { tab: 'none' }],
    ['tab=none', true, { tab: 'mine' }],
    ['tab=all&status=pending&tag=t1', true, { tab: 'all', status: 'pending', tag: 't1' }],
    ['status=bogus', false, { status: null }],
  ])('%s (own: %s)', (search, own, expected) => {
    expect(readState(new URLSearchParams(search), own)).toMatchObject(expected);
  });

  test('a filter change drops the shown hit; "mine" is the absent tab', () => {
    const params = new URLSearchParams('tab=all&q=hi&at=2026-01-01T00:00:00Z&mid=m1');
    expect(withFilter(params, { tab: 'mine' }).toString()).toBe('q=hi');
    expect(withFilter(params, { status: 'open' }).toString()).toBe('tab=all&q=hi&status=open');
  });

  test('a conversation link carries the four keys and nothing else', () => {
    const params = new URLSearchParams('tab=all&status=open&tag=t1&q=hi&at=x&mid=y&other=z');
    expect(conversationHref('p1', 'c 1', params)).toBe('/projects/p1/conversations/c%201?tab=all&status=open&tag=t1&q=hi');
    expect(conversationHref('p1', 'c1', new URLSearchParams(), { at: 'T', mid: 'M' })).toBe('/projects/p1/conversations/c1?at=T&mid=M');
  });
});

describe('runStateText', () => {
  const NOW = Date.UTC(2026, 0, 5, 9, 0);
  const fmt: Formatters = createFormatters('en', 'UTC', () => NOW);
  test.each<[string, Parameters<typeof runStateText>[2], string]>([
    ['answer with a time today', { wait: 'answer', wake_at: '2026-01-05T15:30:00Z', member_reply: 'stop' }, "waiting for the client's answer until 3:30\u00a0PM"],
    ['answer without a time', { wait: 'answer', wake_at: null, member_reply: 'stop' }, "waiting for the client's answer"],
    ['pause until tomorrow', { wait: 'pause', wake_at: '2026-01-06T08:00:00Z', member_reply: 'stop' }, 'paused until tomorrow, 8:00\u00a0AM'],
    ['pause until a date', { wait: 'pause', wake_at: '2026-01-20T08:00:00Z', member_reply: 'stop' }, 'paused until January 20, 8:00\u00a0AM'],
    ['pause without a time', { wait: 'pause', wake_at: null, member_reply: 'stop' }, 'paused'],
    ['approval', { wait: 'approval', wake_at: null, member_reply: 'stop' }, 'a message awaits approval'],
    ['working, replies do not stop it', { wait: null, wake_at: null, member_reply: 'continue' }, "working · your messages won't stop it"],
  ])('%s', (_, run, expected) => {
    expect(runStateText(en, fmt, run, NOW)).toBe(expected);
  });
});
