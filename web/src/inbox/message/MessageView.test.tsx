import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../core/api';
import { VelmorError } from '../../core/api/error';
import * as desktop from '../../core/desktop';
import { I18nProvider, type I18nEnv } from '../../core/i18n/provider';
import { toast } from '../../kit';
import { capsOf } from '../composer/caps';
import { msg } from '../data/fixtures';
import type { Message } from '../data/types';
import { MessageView, originPath, type MessageContext } from './MessageView';

const env: Partial<I18nEnv> = { store: { get: () => 'en', set: () => {} }, setPageLanguage: () => {}, onAppVisibleChange: () => () => {} };

function ctxOf(extra: Partial<MessageContext> = {}): MessageContext {
  return {
    pid: 'p1', cid: 'c1', caps: capsOf('tg_user'), peerReadAt: null, email: false, canSend: true, canEdit: true, canDelete: true, canRecordings: true,
    canViewDeleted: true,
    names: { me: 'u1', title: 'Anna', member: (id) => (id === 'u2' ? 'Ivan' : null) },
    callbacks: { reply: vi.fn(), react: vi.fn(), copy: vi.fn(), deleteForClient: vi.fn(), resend: vi.fn() },
    ...extra,
  };
}

function show(messages: Message[], ctx = ctxOf()) {
  const qc = new QueryClient();
  const wrap = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={qc}><I18nProvider env={env}>{children}</I18nProvider></QueryClientProvider>
  );
  const view = (list: Message[]) => <>{list.map((m) => <MessageView key={m.id} message={m} quoted={null} first last highlighted={false} pending={false} ctx={ctx} />)}</>;
  const result = render(view(messages), { wrapper: wrap });
  return { ...result, again: (list: Message[]) => result.rerender(view(list)) };
}

beforeEach(() => {
  vi.spyOn(desktop, 'openExternal').mockResolvedValue(true);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const HOSTILE = [
  '<img src="/canary/img" onerror="fetch(\'/canary/onerror\')">',
  '<a href="javascript:fetch(\'/canary/js\')">x</a>',
  'javascript:fetch("/canary/js2")',
  'data:text/html,<script>fetch("/canary/data")</script>',
  'velmor://notification?path=/canary',
  '<svg onload="fetch(\'/canary/svg\')"></svg>',
];

describe('hostile content is drawn as text', () => {
  it('text, form values, template fields and file names: no markup, only http(s) anchors, clicks hand out only those', () => {
    const payload = `${HOSTILE.join(' ')} see https://velmor.test/page.`;
    const { container } = show([
      msg('t', 1, { text: payload }),
      msg('f', 2, { text: 'x', form: { fields: HOSTILE.map((value, i) => ({ key: `k${i}`, label: value, value })) } }),
      msg('tp', 3, { kind: 'template', text: null, template: { name: HOSTILE[0], language: HOSTILE[1], parameters: [{ name: HOSTILE[5], text: HOSTILE[2] }] } }),
      msg('d', 4, { kind: 'document', text: null, attachments: [{ id: 'a1', kind: 'document', state: 'ready', file_name: HOSTILE[0], mime: HOSTILE[5], size: 10 }] }),
      msg('s', 5, { kind: 'system', text: HOSTILE[3] }),
    ]);
    expect(container.querySelectorAll('img, script, iframe, object, embed')).toHaveLength(0);
    // The kit's own icons are the only drawings.
    expect([...container.querySelectorAll('svg')].every((svg) => !svg.outerHTML.includes('canary'))).toBe(true);
    expect([...container.querySelectorAll('*')].some((el) => [...el.attributes].some((a) => /^on/i.test(a.name)))).toBe(false);
    const anchors = [...container.querySelectorAll('a')];
    expect(anchors.map((a) => a.getAttribute('href'))).toEqual(['https://velmor.test/page']);
    expect(container.textContent).toContain(HOSTILE[0]);
    for (const anchor of anchors) fireEvent.click(anchor);
    expect(vi.mocked(desktop.openExternal).mock.calls).toEqual([['https://velmor.test/page']]);
  });

  it('no inbox source sets raw HTML', () => {
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) files.push(path);
      }
    };
    walk(join(__dirname, '..'));
    expect(files.length).toBeGreaterThan(10);
    expect(files.filter((file) => /dangerouslySetInnerHTML|\.innerHTML\s*=|outerHTML\s*=|insertAdjacentHTML/.test(readFileSync(file, 'utf8')))).toEqual([]);
  });
});

describe('rows', () => {
  it('an arrival redraws only its own row', () => {
    const member = vi.fn((id: string) => (id === 'u2' ? 'Ivan' : null));
    const ctx = ctxOf({ names: { me: 'u1', title: 'Anna', member } });
    const rows = [1, 2, 3].map((n) => msg(`m${n}`, n, { direction: 'out', author_kind: 'member', author_id: 'u2', status: 'sent' }));
    const { again } = show(rows, ctx);
    const before = member.mock.calls.length;
    again([...rows, msg('m4', 4, { direction: 'out', author_kind: 'member', author_id: 'u2', status: 'sent' })]);
    const perRow = before / 3;
    expect(member.mock.calls.length - before).toBe(perRow);
  });

  it('"Retry" on a failed text, a reply from the hover actions, a deleted message shows only that', () => {
    const ctx = ctxOf();
    const failed = msg('f', 1, { direction: 'out', author_kind: 'member', author_id: 'u1', status: 'failed', error_code: 'rejected', text: 'hi' });
    show([failed, msg('in', 2, { text: 'question' }), msg('gone', 3, { deleted: true, text: null })], ctx);
    expect(screen.getByText('Not sent: rejected by the platform')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(ctx.callbacks.resend).toHaveBeenCalledWith(failed);
    fireEvent.click(screen.getAllByRole('button', { name: 'Reply' })[0]!);
    expect(ctx.callbacks.reply).toHaveBeenCalledWith(expect.objectContaining({ id: 'in' }));
    expect(screen.getByText('Message deleted')).toBeTruthy();
  });
});

describe('authors, quotes and delivery states', () => {
  it('the author line stands over a group\'s first bubble only; the quote names its author and jumps to the original', () => {
    const jumpTo = vi.fn();
    const ctx = ctxOf({ callbacks: { ...ctxOf().callbacks, jumpTo } });
    const quoted = msg('q', 1, { text: 'Where  is\n my order?' });
    const byIvan = (id: string, n: number) => msg(id, n, { direction: 'out', author_kind: 'member', author_id: 'u2', status: 'delivered', text: `Answer ${n}` });
    const { container } = render(<QueryClientProvider client={new QueryClient()}><I18nProvider env={env}>
      <MessageView message={byIvan('a', 2)} quoted={quoted} first last={false} highlighted={false} pending={false} ctx={ctx} />
      <MessageView message={byIvan('b', 3)} quoted={null} first={false} last highlighted={false} pending={false} ctx={ctx} />
    </I18nProvider></QueryClientProvider>);
    expect([...container.querySelectorAll('.msg-author')].map((el) => el.textContent)).toEqual(['Ivan']);
    const quote = container.querySelector('.msg-quote')!;
    expect([quote.querySelector('strong')!.textContent, quote.querySelector('span')!.textContent]).toEqual(['Anna', 'Where is my order?']);
    fireEvent.click(quote);
    expect(jumpTo).toHaveBeenCalledWith('q');
    // Only the group's last bubble has its meta line, with the delivery state.
    expect(screen.getAllByText('Delivered')).toHaveLength(1);
  });

  it('delivery states: read by the peer, held for a check, none for calls', () => {
    const out = (id: string, n: number, extra: Partial<Message>) => msg(id, n, { direction: 'out', author_kind: 'member', author_id: 'u1', ...extra });
    show([
      out('r', 1, { status: 'delivered', sent_at: '2026-03-01T09:00:00Z' }),
      out('h', 2, { status: 'held', kind: 'voice', text: null }),
      out('c', 3, { status: 'sent', kind: 'call', text: null, call: { status: 'completed', direction: 'out' } }),
    ], ctxOf({ peerReadAt: '2026-03-01T09:00:00Z' }));
    expect(screen.getByText('Read')).toBeTruthy();
    expect(screen.getByText('Awaiting check')).toBeTruthy();
    expect(screen.queryByText('Sent')).toBeNull();
  });
});

describe('files', () => {
  it('a file whose link is refused with "conflict" is unavailable', async () => {
    vi.spyOn(api.messaging, 'attachment_link').mockRejectedValue(new VelmorError({ status: 409, code: 'conflict', title: 'Gone' }));
    const error = vi.spyOn(toast, 'error');
    show([msg('d', 1, { kind: 'document', text: null, attachments: [{ id: 'a1', kind: 'document', state: 'ready', file_name: 'act.pdf', size: 10 }] })]);
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('The file is unavailable'));
  });
});

describe('the player', () => {
  it('asks for the voice link only at the first play, and a second track pauses the first', async () => {
    const link = vi.spyOn(api.messaging, 'attachment_link').mockImplementation(async (params) => ({ url: `https://files.test/${String(params?.attachment_id)}.ogg` }));
    const played: string[] = [];
    const paused: string[] = [];
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
      played.push(this.src);
      Object.defineProperty(this, 'paused', { value: false, configurable: true });
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
      paused.push(this.src);
      Object.defineProperty(this, 'paused', { value: true, configurable: true });
    });
    const voice = (id: string, n: number) => msg(id, n, {
      kind: 'voice', text: null, attachments: [{ id: `a${n}`, kind: 'voice', state: 'ready', variants: ['voice'], duration_ms: 65_000, waveform: Array.from({ length: 100 }, (_, i) => i) }],
    });
    const { container } = show([voice('v1', 1), voice('v2', 2)]);
    expect(container.querySelectorAll('.msg-wave')[0]!.children).toHaveLength(34);
    expect(screen.getAllByText('1:05')).toHaveLength(2);
    expect(link).not.toHaveBeenCalled();
    const [first, second] = screen.getAllByRole('button', { name: 'Play' });
    await act(async () => fireEvent.click(first!));
    expect(link).toHaveBeenCalledTimes(1);
    expect(link.mock.calls[0]![0]).toMatchObject({ attachment_id: 'a1', variant: 'voice' });
    await act(async () => fireEvent.click(second!));
    expect(played).toEqual(['https://files.test/a1.ogg', 'https://files.test/a2.ogg']);
    expect(paused).toEqual(['https://files.test/a1.ogg']);
    expect(screen.getAllByRole('button', { name: 'Play' })).toHaveLength(1);
  });
});

describe('calls, versions and the context menu', () => {
  it('an ended call offers its outcome once; the choice is saved into the row', async () => {
    const set = vi.spyOn(api.messaging, 'set_call_outcome').mockResolvedValue({ outcome: 'call_back' });
    const ended = msg('c1', 1, { kind: 'call', text: null, call: { status: 'missed', direction: 'in', duration_seconds: 31 } });
    const qc = new QueryClient();
    qc.setQueryData(['p', 'p1', 'messaging', 'messages', 'c1'], { pages: [{ rows: [ended] }], pageParams: [undefined] });
    const ctx = ctxOf();
    render(<QueryClientProvider client={qc}><I18nProvider env={env}>
      <MessageView message={ended} quoted={null} first last highlighted={false} pending={false} ctx={ctx} />
      <MessageView message={msg('c2', 2, { kind: 'call', text: null, history: true, call: { status: 'completed', direction: 'out' } })} quoted={null} first last highlighted={false} pending={false} ctx={ctx} />
    </I18nProvider></QueryClientProvider>);
    expect(screen.getAllByRole('button', { name: 'Choose the call outcome' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Choose the call outcome' }));
    const callBack = await screen.findByRole('menuitem', { name: 'Call back' });
    await act(async () => fireEvent.click(callBack));
    expect(set).toHaveBeenCalledWith(expect.objectContaining({ message_id: 'c1', body: { outcome: 'call_back' } }));
    const cached = qc.getQueryData<{ pages: { rows: Message[] }[] }>(['p', 'p1', 'messaging', 'messages', 'c1'])!;
    expect(cached.pages[0]!.rows[0]!.call_outcome).toBe('call_back');
  });

  it('"edited" opens the text versions for members who may see deleted content', async () => {
    vi.spyOn(api.messaging, 'message_versions').mockResolvedValue([
      { version_at: '2026-03-01T09:00:00Z', text: 'First' }, { version_at: '2026-03-01T09:05:00Z', text: null },
    ]);
    const edited = msg('e', 1, { edited: true, text: 'Second' });
    show([edited], ctxOf({ canViewDeleted: false }));
    expect(screen.queryByRole('button', { name: 'edited' })).toBeNull();
    cleanup();
    show([edited]);
    fireEvent.click(screen.getByRole('button', { name: 'edited' }));
    expect(await screen.findByText('First')).toBeTruthy();
    expect(screen.getByText(/^Original text · /)).toBeTruthy();
    expect(screen.getByText('no text')).toBeTruthy();
  });

  it('the context menu holds reply, copy, edit and delete, with the reactions as its header', async () => {
    const ctx = ctxOf({ callbacks: { ...ctxOf().callbacks, edit: vi.fn() } });
    const mine = msg('o', 1, { direction: 'out', author_kind: 'member', author_id: 'u1', status: 'sent', text: 'Mine' });
    const { container } = show([mine], ctx);
    fireEvent.contextMenu(container.querySelector('.msg-bubble')!);
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual(['Reply', 'Copy text', 'Edit', 'Delete for the client']);
    fireEvent.click(screen.getByRole('button', { name: '🔥' }));
    expect(ctx.callbacks.react).toHaveBeenCalledWith(mine, '🔥');
  });
});

describe('origin tags', () => {
  it('lead to the scenario run and the campaign for members who may open them', () => {
    const flow = msg('f', 1, { direction: 'out', author_kind: 'automation', author_id: null, text: 'Hi', origin: { source: 'flow', label: 'Welcome', flow_id: 'f1', run_id: 'r 9' } });
    const campaign = msg('c', 2, { direction: 'out', author_kind: 'integration', author_id: null, text: 'Sale', origin: { source: 'campaign', label: 'Summer', campaign_id: 'k1' } });
    show([flow, campaign], ctxOf({ canOpen: (link) => link === 'flow' }));
    expect(screen.getByRole('button', { name: 'Scenario “Welcome”' })).toBeTruthy();
    expect(originPath('p1', flow, 'flow')).toBe('/projects/p1/settings/automation/f1?run=r%209');
    expect(originPath('p1', campaign, 'campaign')).toBe('/projects/p1/campaigns/k1');
    expect(screen.queryByRole('button', { name: 'Campaign “Summer”' })).toBeNull();
    expect(screen.getByText('Campaign “Summer”')).toBeTruthy();
  });

  it('an AI-written message carries the mark "AI" with its hint, and the approval parts after it', async () => {
    const ai = msg('a', 1, { direction: 'out', author_kind: 'automation', author_id: null, text: 'Hi', status: 'sent',
      origin: { source: 'flow', label: 'Welcome', ai_generated: true, approved_by: 'u2', edited_on_approval: true } });
    const { container } = show([ai]);
    expect(container.querySelector('.msg-origin')!.textContent).toBe('Scenario “Welcome”AI · approved: Ivan · edited on approval');
    // The hint opens 450 ms after the pointer enters, once the bubble's code has loaded.
    fireEvent.pointerEnter(screen.getByText('AI'), { pointerType: 'mouse' });
    expect(await screen.findByText("Written by a model (the flow's “AI reply” step)", {}, { timeout: 5_000 })).toBeTruthy();
  });
});
