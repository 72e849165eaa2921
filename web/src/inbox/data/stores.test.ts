import { describe, expect, test, vi } from 'vitest';
import { createSignalBus } from '../../core/api';
import { msg } from './fixtures';
import {
  clearTyping, dropOp, dropOut, known, noteJump, noteKnown, notePreview, notePreviewCall, noteTyping, outbox, pendingOps,
  previewOfMessage, previews, putOp, putOut, resetStoresOnLogout, settleOps, typing,
} from './stores';
import { createStore, Table } from './store';

describe('stores', () => {
  test('set tells subscribers only when the value changes', () => {
    const store = createStore({ n: 1 });
    const listener = vi.fn();
    store.subscribe(listener);
    store.set((old) => old);
    expect(listener).not.toHaveBeenCalled();
    store.set({ n: 2 });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  test('a table keeps every key through many changes; an unchanged one is the same table', () => {
    let table = Table.empty<number>();
    for (let i = 0; i < 500; i++) table = table.with(`p:c${i}`, i);
    const full = table;
    expect(table.with('p:c7', 7)).toBe(full);
    expect(table.with('p:none', undefined)).toBe(full);
    for (let i = 0; i < 500; i += 2) table = table.with(`p:c${i}`, undefined);
    table = table.with('p:c1', -1);
    expect(table.size).toBe(250);
    expect([0, 1, 2, 3, 499].map((i) => table.get(`p:c${i}`))).toEqual([undefined, -1, undefined, 3, 499]);
    // The earlier table is untouched.
    expect([full.size, full.get('p:c0'), full.get('p:c1')]).toEqual([500, 0, 1]);
  });

  test('equal previews, known fields and typing leave the same value', () => {
    const preview = previewOfMessage(msg('m1', 5, { call: { status: 'ringing', direction: 'in' } }));
    notePreview('p', 'c', preview);
    const first = previews.get();
    notePreview('p', 'c', { ...preview });
    notePreview('p', 'c', { ...preview, at: '2000-01-01T00:00:00.000Z', text: 'older' });
    expect(previews.get()).toBe(first);
    notePreviewCall('p', 'c', 'other', { status: 'ended', direction: 'in' });
    notePreviewCall('p', 'c', 'm1', { status: 'ringing', direction: 'in' });
    expect(previews.get()).toBe(first);
    notePreviewCall('p', 'c', 'm1', { status: 'ended', direction: 'in' });
    expect(previews.get().get('p:c')?.call).toEqual({ status: 'ended', direction: 'in' });

    noteKnown('p', { id: 'c', status: 'open', tag_ids: ['t'], last_seq: 5 });
    const knownBefore = known.get();
    noteKnown('p', { id: 'c', tag_ids: ['t'] });
    noteKnown('p', { id: 'c', status: 'resolved', last_seq: 4 });
    expect(known.get()).toBe(knownBefore);

    clearTyping('p', 'c');
    noteTyping('p', 'c', { actorKind: 'member', actorId: 'u2', until: 1 });
    const typingBefore = typing.get();
    clearTyping('p', 'c', 'contact');
    expect(typing.get()).toBe(typingBefore);
  });

  test('preview of a form submission and a mail subject', () => {
    const form = previewOfMessage(msg('f', 1, { text: 'Name: Ann\nPhone: 1', form: { fields: [{ label: 'Name', value: 'Ann' }, { label: 'Phone', value: '1' }] } }));
    expect(form.form).toBe(true);
    expect(previewOfMessage(msg('f', 1, { text: 'Hi', form: { fields: [] } })).form).toBe(false);
    expect(previewOfMessage(msg('e', 1, { email: { subject: '  Re:\n  order  ' } })).subject).toBe('Re: order');
    expect(previewOfMessage(msg('e', 1, { email: { subject: '  ' } })).subject).toBeNull();
    expect('subject' in previewOfMessage(msg('t', 1))).toBe(false);
  });

  test('outbox and pending operations', () => {
    putOut('p', 'c', { clientId: 'a', createdAt: 1 });
    putOut('p', 'c', { clientId: 'a', createdAt: 2 });
    expect(outbox.get()['p:c']).toEqual([{ clientId: 'a', createdAt: 2 }]);
    const before = outbox.get();
    dropOut('p', 'c', '');
    dropOut('p', 'c', 'missing');
    expect(outbox.get()).toBe(before);
    putOp('o1', { op: 'edit', pid: 'p', cid: 'c', messageId: 'm' });
    putOp('o2', { op: 'react', pid: 'p', cid: 'c', messageId: 'm', emoji: '👍' });
    settleOps('m', 'edit');
    expect(Object.keys(pendingOps.get())).toEqual(['o2']);
    expect(dropOp('o2')?.emoji).toBe('👍');
    expect(dropOp('o2')).toBeUndefined();
  });

  test('logout empties all six stores, the outbox too', () => {
    const bus = createSignalBus();
    resetStoresOnLogout(bus);
    putOut('p', 'c', { clientId: 'a', createdAt: 1 });
    putOp('o', { op: 'delete', pid: 'p', cid: 'c', messageId: 'm' });
    noteKnown('p', { id: 'c' });
    noteTyping('p', 'c', { actorKind: 'contact', actorId: null, until: 1 });
    notePreview('p', 'c', previewOfMessage(msg('m', 1)));
    noteJump.set({ pid: 'p', cid: 'c', noteId: 'n', at: 1 });
    bus.emit('logout');
    expect([previews, typing, outbox, pendingOps, known].map((store) => store.get())).toEqual([Table.empty(), {}, {}, {}, Table.empty()]);
    expect(noteJump.get()).toBeNull();
  });
});
