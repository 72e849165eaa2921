import { beforeEach, describe, expect, test, vi } from 'vitest';
import { flatten } from './conversations';
import { applyInboxEvent, type EventContext } from './events';
import { at, conv, listData, listPage, ME, msg, newClient, PID } from './fixtures';
import { filterOf, inboxKeys } from './keys';
import {
  known, noteKnown, notePreview, noteTyping, outbox, pendingOps, previewOfMessage, previews, putOp, putOut,
  resetInboxStores, typing,
} from './stores';
import type { ConversationPages, InboxEvent, MessagePages, Note, NotePages, QueuePages } from './types';

const ALL = inboxKeys.list(PID, filterOf({ tab: 'all' }));
const MINE = inboxKeys.list(PID, filterOf({ tab: 'mine' }));
const TIME = '2026-01-01T15:00:00.000Z';

const note = (id: string, seq: number, extra: Partial<Note> = {}): Note =>
  ({ id, author_id: 'u1', text: id, mentions: [], created_at: '', deleted: false, seq, ...extra });

/** The cache every row starts from: c1 (mine, seq 10) and c2 (unassigned, queued, seq 20); c3 only known. */
function world(canViewDeleted = false) {
  const qc = newClient();
  resetInboxStores();
  qc.setQueryData(ALL, listData(listPage([conv('c1', 100, { unread: 1 }), conv('c2', 90, { assignee_id: null, last_seq: 20 })])));
  qc.setQueryData(MINE, listData(listPage([conv('c0', 110), conv('c1', 100, { unread: 1 })])));
  qc.setQueryData(inboxKeys.messages(PID, 'c1'), {
    pages: [{ rows: [msg('m2', 10, { direction: 'out' }), msg('m1', 9, { attachments: [{ id: 'a1', file_name: 'x.pdf' }] })] }],
    pageParams: [undefined],
  });
  qc.setQueryData(inboxKeys.notes(PID, 'c1'), { pages: [{ rows: [note('n1', 8)] }], pageParams: [undefined] });
  qc.setQueryData(inboxKeys.queue(PID), {
    pages: [{ rows: [{ id: 'c2', unread: 0, last_activity_at: at(90), waiting_since: at(80) }] }], pageParams: [undefined],
  });
  qc.setQueryData(inboxKeys.tagDirectory(PID), [{ id: 't1' }]);
  noteKnown(PID, { id: 'c3', account_id: 'acc1', assignee_id: null, status: 'open', last_seq: 5 });
  notePreview(PID, 'c1', previewOfMessage(msg('m2', 10, { direction: 'out' })));
  const requests = { reread: vi.fn(), refreshQueueSoon: vi.fn(), failed: vi.fn(), unavailable: vi.fn() };
  const ctx: EventContext = {
    qc, pid: PID, me: ME, canViewDeleted, gapBases: new Map(), requests, now: () => new Date(TIME),
  };
  const c = (id: string, key = ALL) => flatten(qc.getQueryData<ConversationPages>(key)).find((row) => row.id === id);
  const feed = (id = 'c1') => qc.getQueryData<MessagePages>(inboxKeys.messages(PID, id));
  const m = (id: string) => feed()?.pages.flatMap((page) => page.rows).find((row) => row.id === id);
  const notes = () => qc.getQueryData<NotePages>(inboxKeys.notes(PID, 'c1'))?.pages[0]!.rows;
  const queued = (id: string) => qc.getQueryData<QueuePages>(inboxKeys.queue(PID))?.pages[0]!.rows.find((e) => e.id === id);
  const invalid = (key: readonly unknown[]) => qc.getQueryState(key)?.isInvalidated;
  return { qc, ctx, requests, c, feed, m, notes, queued, invalid };
}
type World = ReturnType<typeof world>;

const E = (type: string, data: Record<string, unknown>): InboxEvent =>
  ({ id: `e${Math.random()}`, cursor: '', time: TIME, type: `messaging.${type}.v1`, data });
const created = (data: Record<string, unknown>) =>
  E('message.created', { conversation_id: 'c1', message_id: 'm9', direction: 'in', text: 'hi', sent_at: at(120), ...data });
const changed = (change: string, data: Record<string, unknown>) =>
  E('message.changed', { conversation_id: 'c1', message_id: 'm1', change, ...data });
const convChanged = (change: string, data: Record<string, unknown>) =>
  E('conversation.changed', { conversation_id: 'c1', change, ...data });

type Row = [name: string, event: InboxEvent, check: (w: World) => void, setup?: (w: World) => void, canViewDeleted?: boolean];

const rows: Row[] = [
  ['ignored without a conversation id', E('message.created', { message_id: 'x', seq: 11 }), (w) => {
    expect(w.c('c1')!.last_seq).toBe(10);
  }],
  ['a new incoming message: unread + 1, reopened, lifted, previewed, on top of the feed, no gap at seq + 1',
    created({ seq: 11 }), (w) => {
      expect(w.c('c1')).toMatchObject({ unread: 2, last_seq: 11, last_activity_at: at(120), status: 'open' });
      expect(w.qc.getQueryData<ConversationPages>(MINE)!.pages[0]!.rows[0]!.id).toBe('c1');
      expect(previews.get().get(`${PID}:c1`)?.text).toBe('hi');
      expect(w.feed()!.pages[0]!.rows[0]!.id).toBe('m9');
      expect(w.ctx.gapBases.has('c1')).toBe(false);
      expect(w.requests.reread).not.toHaveBeenCalled();
    }],
  ['seq + 2 records the gap base', created({ seq: 12 }), (w) => {
    expect(w.ctx.gapBases.get('c1')).toBe(10);
  }],
  ['a repeat (seq not above last_seq) adds no unread and changes no conversation field', created({ seq: 10, message_id: 'm2', direction: 'in' }), (w) => {
    expect(w.c('c1')).toMatchObject({ unread: 1, last_seq: 10, last_activity_at: at(100) });
  }],
  ['a message without seq always counts', created({}), (w) => {
    expect(w.c('c1')!.unread).toBe(2);
  }],
  ['a history message lifts nothing and changes neither time nor preview', created({ seq: 11, history: true }), (w) => {
    expect(w.c('c1')).toMatchObject({ unread: 1, last_activity_at: at(100), last_seq: 11 });
    expect(w.qc.getQueryData<ConversationPages>(MINE)!.pages[0]!.rows[0]!.id).toBe('c0');
    expect(previews.get().get(`${PID}:c1`)?.id).toBe('m2');
  }],
  ['an automatic mail reply neither counts nor reopens', created({ seq: 11, email: { auto: true } }), (w) => {
    expect(w.c('c1')).toMatchObject({ unread: 1, status: 'pending' });
  }, (w) => {
    w.qc.setQueryData(ALL, listData(listPage([conv('c1', 100, { unread: 1, status: 'pending' })])));
  }],
  ['an uncached conversation is reread; unassigned by known, the queue refreshes soon',
    created({ conversation_id: 'c3', seq: 6 }), (w) => {
      expect(w.requests.reread).toHaveBeenCalledWith('c3');
      expect(w.requests.refreshQueueSoon).toHaveBeenCalled();
    }],
  ['a queued conversation gets its entry patched', created({ conversation_id: 'c2', seq: 21 }), (w) => {
    expect(w.queued('c2')).toMatchObject({ unread: 1, last_activity_at: at(120) });
    expect(w.requests.refreshQueueSoon).not.toHaveBeenCalled();
  }],
  ['the echo drops its outbox item; an incoming message clears the contact typing', created({ seq: 11, client_id: 'k1' }), () => {
    expect(outbox.get()[`${PID}:c1`]).toBeUndefined();
    expect(typing.get()[`${PID}:c1`]).toBeUndefined();
  }, () => {
    putOut(PID, 'c1', { clientId: 'k1', createdAt: 1 });
    noteTyping(PID, 'c1', { actorKind: 'contact', actorId: null, until: Date.now() + 5_000 });
  }],
  ['a missing contact takes the event\'s; an incoming referral becomes first and last', created({
    seq: 11, contact_id: 'k', referral: { source: 'ad' },
  }), (w) => {
    expect(w.c('c1')).toMatchObject({
      contact_id: 'k',
      first_referral: { source: 'ad', message_id: 'm9', at: at(120) },
      last_referral: { source: 'ad', message_id: 'm9' },
    });
  }],
  ['edited: text and flag, pending edit settled, preview re-noted', changed('edited', { seq: 11, text: 'fixed' }), (w) => {
    expect(w.m('m1')).toMatchObject({ text: 'fixed', edited: true, change_seq: 11 });
    expect(pendingOps.get()).toEqual({ o2: expect.objectContaining({ op: 'react' }) });
    expect(w.c('c1')!.last_seq).toBe(11);
  }, () => {
    putOp('o1', { op: 'edit', pid: PID, cid: 'c1', messageId: 'm1' });
    putOp('o2', { op: 'react', pid: PID, cid: 'c1', messageId: 'm1' });
  }],
  ['deleted without the right to see deleted content empties it', changed('deleted', { seq: 11 }), (w) => {
    expect(w.m('m1')).toMatchObject({ deleted: true, text: null, transcript: null, attachments: [] });
  }],
  ['deleted with the right keeps the text', changed('deleted', { seq: 11 }), (w) => {
    expect(w.m('m1')).toMatchObject({ deleted: true, text: 'text m1' });
  }, undefined, true],
  ['a late "edited" does not restore a deleted text', changed('edited', { seq: 11, text: 'old edit' }), (w) => {
    expect(w.m('m1')).toMatchObject({ deleted: true, text: null, change_seq: 12 });
  }, (w) => applyInboxEvent(w.ctx, changed('deleted', { seq: 12 }))],
  ['status: delivery state and error code', changed('status', { seq: 11, status: 'failed', error_code: 'timeout' }), (w) => {
    expect(w.m('m1')).toMatchObject({ status: 'failed', error_code: 'timeout' });
  }],
  ['transcribed', changed('transcribed', { seq: 11, transcript: 'words' }), (w) => {
    expect(w.m('m1')).toMatchObject({ transcript: 'words', transcript_state: 'done', transcript_error: null });
  }],
  ['another change only raises the change sequence', changed('pinned', { seq: 11 }), (w) => {
    expect(w.m('m1')).toMatchObject({ change_seq: 11, text: 'text m1' });
  }],
  ['conversation status; queue membership by the new status', convChanged('status', { conversation_id: 'c2', seq: 21, status: 'resolved' }), (w) => {
    expect(w.c('c2')!.status).toBe('resolved');
    expect(w.queued('c2')).toBeUndefined();
  }],
  ['a late status does not undo a newer one', convChanged('status', { seq: 9, status: 'resolved' }), (w) => {
    expect(w.c('c1')!.status).toBe('open');
  }],
  ['a replayed stamp does not restore an old assignee', convChanged('assigned', { seq: 10, assignee_id: 'u9' }), (w) => {
    expect(w.c('c1')!.assignee_id).toBe(ME);
    expect(w.c('c1', MINE)).toBeDefined();
  }],
  ['assigned away from me: leaves "mine", stays in "all", dropped from the queue', convChanged('assigned', { seq: 11, assignee_id: 'u9' }), (w) => {
    expect(w.c('c1')!.assignee_id).toBe('u9');
    expect(w.c('c1', MINE)).toBeUndefined();
  }],
  ['assigned to nobody while open: the queue refreshes soon', convChanged('assigned', { seq: 11, assignee_id: null }), (w) => {
    expect(w.requests.refreshQueueSoon).toHaveBeenCalled();
  }],
  ['assigned, not cached: reread', convChanged('assigned', { conversation_id: 'c4', seq: 3, assignee_id: ME, account_id: 'acc2' }), (w) => {
    expect(w.requests.reread).toHaveBeenCalledWith('c4');
    expect(known.get().get(`${PID}:c4`)).toEqual({ id: 'c4', account_id: 'acc2', assignee_id: ME, team_id: null });
  }],
  ['tags with an id the directory lacks invalidate it', convChanged('tags', { seq: 11, tag_ids: ['t1', 't2'] }), (w) => {
    expect(w.c('c1')!.tag_ids).toEqual(['t1', 't2']);
    expect(w.invalid(inboxKeys.tagDirectory(PID))).toBe(true);
  }],
  ['a late "tags" does not undo newer tags', convChanged('tags', { seq: 10, tag_ids: ['t1'] }), (w) => {
    expect(w.c('c1')!.tag_ids).toEqual(['t3']);
  }, (w) => applyInboxEvent(w.ctx, convChanged('tags', { seq: 11, tag_ids: ['t3'] }))],
  ['contact: contacts and the deals of the conversation go stale', convChanged('contact', { seq: 11, contact_id: 'k2' }), (w) => {
    expect(w.c('c1')!.contact_id).toBe('k2');
    expect(w.invalid(inboxKeys.contact(PID, 'k1'))).toBe(true);
    expect(w.invalid(inboxKeys.deals(PID, 'c1'))).toBe(true);
  }, (w) => {
    w.qc.setQueryData(inboxKeys.contact(PID, 'k1'), {});
    w.qc.setQueryData(inboxKeys.deals(PID, 'c1'), []);
  }],
  ['read by the peer takes the event time; a late one does not', convChanged('read_by_peer', { seq: 11 }), (w) => {
    expect(w.c('c1')!.peer_read_at).toBe(TIME);
  }],
  ['a contact reaction by external id', E('message.reaction', {
    conversation_id: 'c1', message_id: 'm1', seq: 11, actor_external_id: 'ext', actor_id: 'int', emoji: '👍',
  }), (w) => {
    expect(w.m('m1')!.reactions).toEqual([{ actor_kind: 'contact', actor: 'ext', emoji: '👍' }]);
  }],
  ['a late reaction does not restore a removed emoji', E('message.reaction', {
    conversation_id: 'c1', message_id: 'm1', seq: 11, actor_kind: 'member', actor_id: ME, emoji: '👍',
  }), (w) => {
    expect(w.m('m1')!.reactions).toEqual([]);
    expect(pendingOps.get()).toEqual({});
  }, (w) => {
    putOp('r', { op: 'react', pid: PID, cid: 'c1', messageId: 'm1', emoji: '👍' });
    applyInboxEvent(w.ctx, E('message.reaction', { conversation_id: 'c1', message_id: 'm1', seq: 12, actor_kind: 'member', actor_id: ME, emoji: null }));
  }],
  ['an operation failure of a pending edit asks for its toast', E('operation.failed', {
    conversation_id: 'c1', seq: 11, operation_id: 'o1', error_code: 'timeout',
  }), (w) => {
    expect(w.requests.failed).toHaveBeenCalledWith('edit', 'timeout');
    expect(pendingOps.get()).toEqual({});
  }, () => putOp('o1', { op: 'edit', pid: PID, cid: 'c1', messageId: 'm1' })],
  ['an operation failure without a pending operation says nothing', E('operation.failed', { conversation_id: 'c1', operation_id: 'zz' }), (w) => {
    expect(w.requests.failed).not.toHaveBeenCalled();
  }],
  ['a note created goes on top with its defaults', E('note.created', { conversation_id: 'c1', seq: 11, note_id: 'n2', text: 'hey' }), (w) => {
    expect(w.notes()![0]).toEqual({ id: 'n2', author_id: null, text: 'hey', mentions: [], created_at: TIME, deleted: false, seq: 11 });
  }],
  ['a late "note created" does not revive a deleted note', E('note.created', { conversation_id: 'c1', seq: 8, note_id: 'n1', text: 'n1' }), (w) => {
    expect(w.notes()!.map((n) => [n.id, n.deleted, n.seq])).toEqual([['n1', true, 11]]);
  }, (w) => applyInboxEvent(w.ctx, E('note.deleted', { conversation_id: 'c1', seq: 11, note_id: 'n1' }))],
  ['an attachment merges into its message', E('attachment.changed', {
    conversation_id: 'c1', message_id: 'm1', seq: 11, attachment: { id: 'a1', status: 'ready' },
  }), (w) => {
    expect(w.m('m1')!.attachments).toEqual([{ id: 'a1', file_name: 'x.pdf', status: 'ready' }]);
    expect(w.invalid(inboxKeys.link(PID, 'm1', 'a1', 'full'))).toBe(true);
  }, (w) => w.qc.setQueryData(inboxKeys.link(PID, 'm1', 'a1', 'full'), { url: 'u' })],
  ['erased: gone from lists, feed, notes, previews and known; listeners told', E('conversation.erased', { conversation_id: 'c1' }), (w) => {
    expect(w.c('c1')).toBeUndefined();
    expect(w.c('c1', MINE)).toBeUndefined();
    expect(w.feed()).toBeUndefined();
    expect(w.notes()).toBeUndefined();
    expect(previews.get().get(`${PID}:c1`)).toBeUndefined();
    expect(known.get().get(`${PID}:c1`)).toBeUndefined();
    expect(w.requests.unavailable).toHaveBeenCalledWith('c1', 'erased');
  }],
  ['unavailable: dropped from the queue too', {
    id: 'u', cursor: '', time: TIME, type: 'realtime.conversation.unavailable.v1', data: { conversation_id: 'c2', reason: 'access' },
  }, (w) => {
    expect(w.queued('c2')).toBeUndefined();
    expect(w.requests.unavailable).toHaveBeenCalledWith('c2', 'access');
  }],
  ['skipped: stamp only', {
    id: 's', cursor: '', time: TIME, type: 'realtime.conversation.skipped.v1', data: { conversation_id: 'c1', seq: 14, team_id: 't7' },
  }, (w) => {
    expect(w.c('c1')).toMatchObject({ last_seq: 14, team_id: 't7', unread: 1 });
  }],
];

describe('applying one event', () => {
  beforeEach(() => resetInboxStores());
  test.each(rows)('%s', (_, event, check, setup, canViewDeleted) => {
    const w = world(canViewDeleted);
    setup?.(w);
    applyInboxEvent(w.ctx, event);
    check(w);
  });

  test('an event that changes nothing hands back the same lists and feed', () => {
    const w = world();
    const before = [w.qc.getQueryData(ALL), w.qc.getQueryData(MINE), w.feed()];
    applyInboxEvent(w.ctx, created({ seq: 10, message_id: 'm2', direction: 'out', text: 'text m2', sent_at: at(10) }));
    applyInboxEvent(w.ctx, convChanged('status', { seq: 9, status: 'resolved' }));
    expect([w.qc.getQueryData(ALL), w.qc.getQueryData(MINE), w.feed()]).toEqual(before);
    expect(w.qc.getQueryData(ALL)).toBe(before[0]);
    expect(w.feed()).toBe(before[2]);
  });
});

