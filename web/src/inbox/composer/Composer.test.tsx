import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VelmorError } from '../../core/api/error';
import type { Locale } from '../../core/i18n/locale';
import { I18nProvider, type I18nEnv } from '../../core/i18n/provider';
import { GatewayOfflineError, gateway } from '../../core/realtime';
import { sessionKv } from '../../core/storage';
import { msg } from '../data/fixtures';
import { inboxKeys } from '../data/keys';
import { outbox, resetInboxStores } from '../data/stores';
import type { MessagePages } from '../data/types';
import { movingStore } from '../../core/navigation/projects';
import { suggestionKeys } from '../../settings/integrations/suggestionSettings';
import type { ConversationRun } from '../data/extras';
import { Composer, sendTyping, type ComposerDeps } from './Composer';
import type { QuickReply } from './quickReplies';
import { eraseDrafts, flushDrafts } from './drafts';
import { composerMessages } from './messages';

interface Setup {
  channel?: string | null;
  locale?: Locale;
  sendRest?: ComposerDeps['send']['sendRest'];
  run?: ConversationRun | null;
  templates?: QuickReply[];
  suggestions?: boolean;
  website?: boolean;
}

function setup(options: Setup = {}) {
  const qc = new QueryClient();
  qc.setQueryData<MessagePages>(inboxKeys.messages('p1', 'c1'), { pages: [{ rows: [msg('m0', 1)] }], pageParams: [undefined] });
  // What the composer reads besides: the scenario run, the suggestion settings, the quick replies.
  qc.setQueryData(inboxKeys.run('p1', 'c1'), options.run ?? null);
  qc.setQueryData(suggestionKeys.settings('p1'), { enabled: options.suggestions ?? false });
  qc.setQueryData(inboxKeys.templates('p1'), options.templates ?? []);
  let n = 0;
  const deps: ComposerDeps = {
    send: {
      command: vi.fn(async (_t: string, d: Record<string, unknown>) => ({ message: msg(`m-${String(d.client_id)}`, 2, { direction: 'out', status: 'sent', client_id: d.client_id as string, text: d.text as string }) })),
      sendRest: vi.fn(options.sendRest ?? (async () => { throw new Error('unused'); })),
    },
    createNote: vi.fn(async (_p, _c, body) => ({ id: body.note_id, author_id: 'u1', text: body.text, mentions: body.mentions, created_at: '', deleted: false, seq: 3 })),
    sendTyping: vi.fn(),
    edit: vi.fn(async () => {}),
    suggest: vi.fn(async () => ({ model: 'gpt-test', suggestions: [{ text: 'Sure, tomorrow.' }, { text: 'Let me check.' }] })),
    uploads: { upload: vi.fn(), getFile: vi.fn(), isVisible: () => true, onVisibleChange: () => () => {}, newId: () => `f${++n}` },
    newId: () => `id${++n}`,
    now: () => 1000,
  };
  const env: Partial<I18nEnv> = { store: { get: () => options.locale ?? 'en', set: () => {} }, setPageLanguage: () => {}, onAppVisibleChange: () => () => {} };
  const wrap = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={qc}><I18nProvider env={env}>{children}</I18nProvider></QueryClientProvider>
  );
  render(<Composer pid="p1" cid="c1" me="u1" channel={options.channel === undefined ? 'tg_user' : options.channel} channelLabel="Telegram" website={options.website ?? false}
    members={[{ id: 'u2', label: 'Ivan', email: 'ivan@x.test' }, { id: 'u1', label: 'Me' }]} deps={deps} />, { wrapper: wrap });
  // A paused scenario leaves no field in message mode.
  const field = screen.queryByRole('textbox', { name: composerMessages[options.locale ?? 'en']['field.label'] }) as HTMLElement;
  return { qc, deps, field };
}

const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text, selectionStart: text.length } });
const flush = () => act(() => new Promise((done) => setTimeout(done, 0)));

// The first render of the whole composer takes a while on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  resetInboxStores();
  eraseDrafts();
  for (const key of sessionKv.keys('velmor.')) sessionKv.remove(key);
});
afterEach(() => {
  cleanup();
  resetInboxStores();
});

describe('Composer', () => {
  it('each text change in message mode tells the conversation the member is typing; notes and e-mail do not', () => {
    const { deps, field } = setup();
    type(field, 'H');
    type(field, 'Hi');
    expect(deps.sendTyping).toHaveBeenCalledTimes(2);
    expect(deps.sendTyping).toHaveBeenCalledWith('c1');
    fireEvent.click(screen.getByRole('radio', { name: 'Note' }));
    type(field, 'Hi there');
    expect(deps.sendTyping).toHaveBeenCalledTimes(2);
    cleanup();
    const mail = setup({ channel: 'email' });
    type(mail.field, 'Dear client');
    expect(mail.deps.sendTyping).not.toHaveBeenCalled();
  });

  it('Enter sends over realtime and Shift+Enter does not; keys during composition are ignored', async () => {
    const { deps, field } = setup();
    type(field, 'Hello');
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    expect(deps.send.command).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field).toHaveProperty('value', '');
    expect(outbox.get()['p1:c1']).toMatchObject([{ clientId: 'id1', text: 'Hello', state: 'sending' }]);
    await flush();
    expect(deps.send.command).toHaveBeenCalledWith('message.send', { conversation_id: 'c1', client_id: 'id1', text: 'Hello' });
    expect(outbox.get()['p1:c1']).toBeUndefined();
  });

  it('in an e-mail conversation Enter breaks the line and Ctrl+Enter sends a letter by HTTP, a new one only with a subject', async () => {
    const { deps, field } = setup({ channel: 'email', sendRest: async (_p, _c, body) => msg('e1', 2, { client_id: body.client_id as string }) });
    expect(screen.getByText('Ctrl+Enter — send')).toBeTruthy();
    type(field, 'Dear client');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(deps.send.command).not.toHaveBeenCalled();
    expect(outbox.get()['p1:c1']).toBeUndefined();
    fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true });
    await flush();
    expect(screen.getByText('Enter a subject for the new email')).toBeTruthy();
    expect(deps.send.sendRest).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('Subject'), { target: { value: ' Your  order ' } });
    fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true });
    await flush();
    expect(deps.send.command).not.toHaveBeenCalled();
    expect(deps.send.sendRest).toHaveBeenCalledWith('p1', 'c1',
      { client_id: 'id1', text: 'Dear client', email: { cc: [], new_thread: true, subject: 'Your order' } }, 'id1');
  });

  it('the gateway offline sends by HTTP with the client id as key', async () => {
    const { deps, field } = setup({ sendRest: async (_p, _c, body) => msg('r1', 2, { client_id: body.client_id as string }) });
    (deps.send.command as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new GatewayOfflineError());
    type(field, 'Hi');
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(deps.send.sendRest).toHaveBeenCalledWith('p1', 'c1', { client_id: 'id1', text: 'Hi' }, 'id1');
  });

  it('a refused send puts the text back before what was typed meanwhile, with the banner', async () => {
    const { deps, field } = setup();
    (deps.send.command as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new VelmorError({ status: 409, code: 'channel_unavailable', title: 'Down' }));
    type(field, 'First');
    fireEvent.keyDown(field, { key: 'Enter' });
    type(field, 'second');
    await flush();
    expect(field).toHaveProperty('value', 'First\nsecond');
    expect(screen.getByText('The channel account is down:')).toBeTruthy();
  });

  it('shows the counter from 90 % and refuses over the limit (bytes on Instagram)', () => {
    const { deps, field } = setup({ channel: 'ig_business' });
    type(field, 'я'.repeat(450));
    expect(screen.getByText('900 of 1000 bytes')).toBeTruthy();
    type(field, 'я'.repeat(501));
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(deps.send.command).not.toHaveBeenCalled();
  });

  it('keeps the draft and a note mentions only the members still named', async () => {
    const { deps, field } = setup();
    fireEvent.click(screen.getByRole('radio', { name: 'Note' }));
    type(field, 'ask @iv');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field).toHaveProperty('value', 'ask @Ivan ');
    act(() => flushDrafts());
    expect(JSON.parse(sessionKv.get('velmor.inbox.draft.p1.c1')!)).toEqual({ text: 'ask @Ivan ', mode: 'note', mentions: { u2: 'Ivan' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(deps.createNote).toHaveBeenCalledWith('p1', 'c1', expect.objectContaining({ text: 'ask @Ivan ', mentions: ['u2'] }));
    act(() => flushDrafts());
    expect(sessionKv.get('velmor.inbox.draft.p1.c1')).toBeNull();
  });

  it('speaks Russian', () => {
    setup({ locale: 'ru' });
    expect(screen.getByPlaceholderText('Ответьте клиенту')).toBeTruthy();
    expect(screen.getByText('Уйдёт клиенту через Telegram')).toBeTruthy();
  });
});

describe('a refused send', () => {
  it('hands the quote back, unless the quote was the cause', async () => {
    const { qc, deps, field } = setup();
    const { setReplyTarget, replyTargets } = await import('./reply');
    const quoted = qc.getQueryData<MessagePages>(inboxKeys.messages('p1', 'c1'))!.pages[0]!.rows[0]!;
    const command = deps.send.command as ReturnType<typeof vi.fn>;
    command.mockRejectedValueOnce(new VelmorError({ status: 409, code: 'channel_unavailable', title: 'Down' }));
    act(() => setReplyTarget('p1', 'c1', quoted));
    type(field, 'one');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(replyTargets.get()['p1:c1']).toBeUndefined();
    await flush();
    expect(replyTargets.get()['p1:c1']).toBe(quoted);
    command.mockRejectedValueOnce(new VelmorError({ status: 404, code: 'not_found', title: 'Gone', detail: 'The message to reply to was not found' }));
    type(field, 'two');
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(replyTargets.get()['p1:c1']).toBeUndefined();
    expect(screen.getByText("The message wasn't sent")).toBeTruthy();
    expect(field).toHaveProperty('value', 'two');
  });
});

describe('editing', () => {
  it('puts the field aside, saves a changed text, and brings the field back; the website banner waits meanwhile', async () => {
    const { deps, field } = setup({ channel: 'web_widget', website: true });
    const banner = /A website request: the client sees the reply only if they open the chat on the website/;
    const { setEditTarget } = await import('./reply');
    type(field, 'half a reply');
    expect(screen.getByText(banner)).toBeTruthy();
    const mine = msg('m5', 5, { direction: 'out', author_kind: 'member', author_id: 'u1', text: 'Old text', status: 'sent' });
    act(() => setEditTarget('p1', 'c1', mine));
    expect(field).toHaveProperty('value', 'Old text');
    expect(screen.getByText('Editing a message: Old text')).toBeTruthy();
    expect(screen.queryByText(banner)).toBeNull();
    type(field, 'New text');
    fireEvent.click(screen.getByRole('button', { name: 'Save edit' }));
    await flush();
    expect(deps.edit).toHaveBeenCalledWith('p1', 'c1', 'm5', 'New text');
    expect(field).toHaveProperty('value', 'half a reply');
    expect(deps.send.command).not.toHaveBeenCalled();
    expect(screen.getByText(banner)).toBeTruthy();
  });
});

describe('the text field', () => {
  it('arrows move in the open list and wrap, Enter picks without sending', () => {
    const { deps, field } = setup({ templates: [
      { id: 't1', title: 'Greeting', text: 'Hello!', team_id: null },
      { id: 't2', title: 'Delivery', text: 'Delivery takes two days.', team_id: null },
    ] });
    type(field, '/');
    const list = screen.getByRole('listbox', { name: 'Quick replies' });
    expect(field.getAttribute('aria-expanded')).toBe('true');
    expect(field.getAttribute('aria-controls')).toBe(list.id);
    expect(field.getAttribute('aria-activedescendant')).toBe(`${list.id}-0`);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(field.getAttribute('aria-activedescendant')).toBe(`${list.id}-1`);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(field.getAttribute('aria-activedescendant')).toBe(`${list.id}-0`);
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field).toHaveProperty('value', 'Delivery takes two days.');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(deps.send.command).not.toHaveBeenCalled();
  });

  it('Escape closes the mention list until the "@" moves; Tab picks', () => {
    const { field } = setup();
    fireEvent.click(screen.getByRole('radio', { name: 'Note' }));
    expect(screen.getByPlaceholderText('Note for the team. @ to mention a teammate')).toBe(field);
    type(field, 'hi @');
    expect(screen.getByRole('listbox', { name: 'Mention' })).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(field.getAttribute('aria-expanded')).toBe('false');
    type(field, 'hi @I');
    expect(screen.queryByRole('listbox')).toBeNull();
    type(field, 'hi @I @');
    expect(screen.getByRole('listbox', { name: 'Mention' })).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Tab' });
    expect(field).toHaveProperty('value', 'hi @I @Ivan ');
  });

  it('Escape cancels the reply target, else the edit', async () => {
    const { qc, field } = setup();
    const { setReplyTarget, setEditTarget, replyTargets, editTargets } = await import('./reply');
    const quoted = qc.getQueryData<MessagePages>(inboxKeys.messages('p1', 'c1'))!.pages[0]!.rows[0]!;
    type(field, 'draft');
    act(() => setReplyTarget('p1', 'c1', quoted));
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(replyTargets.get()['p1:c1']).toBeUndefined();
    act(() => setEditTarget('p1', 'c1', msg('m5', 5, { direction: 'out', author_kind: 'member', author_id: 'u1', text: 'Old text', status: 'sent' })));
    expect(field).toHaveProperty('value', 'Old text');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(editTargets.get()['p1:c1']).toBeUndefined();
    expect(field).toHaveProperty('value', 'draft');
  });

  it('pasted files are attached in message mode only', () => {
    const { deps, field } = setup();
    (deps.uploads.upload as ReturnType<typeof vi.fn>).mockReturnValue(new Promise(() => {}));
    const paste = (name: string) => fireEvent.paste(field, { clipboardData: { files: [new File(['x'], name, { type: 'text/plain' })] } });
    paste('one.txt');
    expect(screen.getByText('one.txt')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: 'Note' }));
    paste('two.txt');
    expect(deps.uploads.upload).toHaveBeenCalledTimes(1);
  });
});

const run = (extra: Partial<ConversationRun>): ConversationRun => ({
  id: 'r1', flow_id: 'f1', flow_name: 'Welcome', wait: null, wake_at: null, member_reply: 'stop', started_at: '', ...extra,
});

describe('scenarios and the moving project', () => {
  afterEach(() => movingStore.remove('p1'));

  it('a paused scenario replaces the field with its lock in message mode; notes stay open', () => {
    setup({ run: run({ wait: 'pause' }) });
    expect(screen.getByText('Scenario “Welcome” is paused')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Stop the scenario' })).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Message text' })).toBeNull();
    fireEvent.click(screen.getByRole('radio', { name: 'Note' }));
    expect(screen.getByRole('textbox', { name: 'Message text' })).toBeTruthy();
  });

  it('a scenario that stops on a reply asks first; "Send and stop" sends', async () => {
    const { deps, field } = setup({ run: run({ wait: 'answer' }) });
    type(field, 'I will take it from here');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await screen.findByText('The message will stop scenario “Welcome”')).toBeTruthy();
    expect(screen.getByText('You take over the conversation.')).toBeTruthy();
    expect(field).toHaveProperty('value', 'I will take it from here');
    fireEvent.click(screen.getByRole('button', { name: 'Send and stop' }));
    await flush();
    expect(deps.send.command).toHaveBeenCalledWith('message.send', expect.objectContaining({ text: 'I will take it from here' }));
  });

  it('a scenario the member\'s messages do not stop sends at once', async () => {
    const { deps, field } = setup({ run: run({ member_reply: 'continue' }) });
    type(field, 'Hi');
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(deps.send.command).toHaveBeenCalledTimes(1);
  });

  it('while the project moves, a message keeps its text and says so', async () => {
    const { deps, field } = setup();
    act(() => movingStore.add('p1'));
    type(field, 'Kept');
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(deps.send.command).not.toHaveBeenCalled();
    expect(field).toHaveProperty('value', 'Kept');
    expect(screen.getByText('The project is being moved:')).toBeTruthy();
  });
});

describe('quick replies and suggestions', () => {
  const templates: QuickReply[] = [
    { id: 't1', title: 'Delivery', text: 'We deliver in two days', team_id: null },
    { id: 't2', title: 'Refund', text: 'Your refund is on its way', team_id: 'team1' },
  ];

  it('"/" opens the list; Enter puts the reply in place of the typed part', () => {
    const { field } = setup({ templates });
    type(field, '/ref');
    expect(screen.getByRole('listbox', { name: 'Quick replies' })).toBeTruthy();
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['RefundYour refund is on its way']);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field).toHaveProperty('value', 'Your refund is on its way');
  });

  it('the button lists all replies with their scope; Enter in the search inserts the first at the cursor', async () => {
    const { field } = setup({ templates });
    type(field, 'Hello. ');
    fireEvent.click(screen.getByRole('button', { name: 'Quick replies' }));
    expect(await screen.findByText('Shared')).toBeTruthy();
    expect(screen.getByText('Team “team1”')).toBeTruthy();
    const search = screen.getByRole('searchbox', { name: 'Find a reply' });
    fireEvent.change(search, { target: { value: 'deliver' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(field).toHaveProperty('value', 'Hello. We deliver in two days');
  });

  it('suggestions are offered only when turned on; a card inserts its text', async () => {
    setup();
    expect(screen.queryByRole('button', { name: 'Suggest a reply' })).toBeNull();
    cleanup();
    const { deps, field } = setup({ suggestions: true });
    fireEvent.click(screen.getByRole('button', { name: 'Suggest a reply' }));
    expect(screen.getByText('The model is reading the conversation…')).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: 'Sure, tomorrow.' }));
    expect(field).toHaveProperty('value', 'Sure, tomorrow.');
    expect(deps.suggest).toHaveBeenCalledTimes(1);
  });

  it('an inserted text leaves the cursor after it at once; a selection made right after is kept', async () => {
    const { field } = setup({ suggestions: true });
    const area = field as HTMLTextAreaElement;
    type(field, 'Hello world');
    area.setSelectionRange(5, 5);
    fireEvent.click(screen.getByRole('button', { name: 'Suggest a reply' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Sure, tomorrow.' }));
    expect(area.value).toBe('HelloSure, tomorrow. world');
    expect(document.activeElement).toBe(area);
    expect([area.selectionStart, area.selectionEnd]).toEqual([20, 20]);
    // What the member does next is not undone a frame later.
    area.select();
    await act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, area.value.length]);
  });

  it('a reply picked from the "/" list leaves the cursor after it at once; a selection made right after is kept', async () => {
    const { field } = setup({ templates });
    const area = field as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: '/ref\nthanks', selectionStart: 4, selectionEnd: 4 } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(area.value).toBe('Your refund is on its way\nthanks');
    expect([area.selectionStart, area.selectionEnd]).toEqual([25, 25]);
    area.select();
    await act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, area.value.length]);
  });

  it('a refused suggestion says why and offers "Try again" where it helps', async () => {
    const { deps } = setup({ suggestions: true });
    (deps.suggest as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new VelmorError({ status: 429, code: 'rate_limited', title: 'Slow', body: { retry_after: 30 } }));
    fireEvent.click(screen.getByRole('button', { name: 'Suggest a reply' }));
    expect(await screen.findByText('Too often: at most 10 suggestions a minute. Try again in 30 s')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Model gpt-test')).toBeTruthy();
    expect(deps.suggest).toHaveBeenCalledTimes(2);
  });
});

describe('sendTyping', () => {
  afterEach(() => vi.restoreAllMocks());

  it('at most once a second per conversation, only while connected; a refusal is ignored', async () => {
    const now = vi.spyOn(Date, 'now').mockReturnValue(1_000_000);
    const open = vi.spyOn(gateway, 'isOpen').mockReturnValue(false);
    const command = vi.spyOn(gateway, 'command').mockRejectedValue(new Error('refused'));
    sendTyping('t1');
    expect(command).not.toHaveBeenCalled();
    open.mockReturnValue(true);
    sendTyping('t1');
    sendTyping('t1');
    sendTyping('t2');
    expect(command.mock.calls).toEqual([['typing', { conversation_id: 't1' }], ['typing', { conversation_id: 't2' }]]);
    now.mockReturnValue(1_000_999);
    sendTyping('t1');
    expect(command).toHaveBeenCalledTimes(2);
    now.mockReturnValue(1_001_000);
    sendTyping('t1');
    expect(command).toHaveBeenCalledTimes(3);
    await flush();
  });
});
