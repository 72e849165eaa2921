import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as desktop from '../../core/desktop';
import { I18nProvider, type I18nEnv } from '../../core/i18n/provider';
import type { Note } from '../data/types';
import { NotesView, type NotesViewProps } from './NotesView';

const envOf = (language: string): Partial<I18nEnv> => ({ store: { get: () => language, set: () => {} }, setPageLanguage: () => {}, onAppVisibleChange: () => () => {} });
const LABELS: Record<string, string> = { u1: 'Anna', u2: 'Anna Lee', u3: 'Ivan' };

const note = (id: string, extra: Partial<Note> = {}): Note => ({
  id, author_id: 'u1', text: `note ${id}`, mentions: [], created_at: '2026-03-02T10:00:00Z', deleted: false, seq: 1, ...extra,
});

function show(notes: Note[], extra: Partial<NotesViewProps> = {}, language = 'en') {
  const onDelete = vi.fn();
  const view = render(
    <I18nProvider env={envOf(language)}>
      <NotesView notes={notes} me="u1" label={(id) => (id ? LABELS[id] ?? id : '—')} highlight={null} canDelete onDelete={onDelete} {...extra} />
    </I18nProvider>,
  );
  return { ...view, onDelete };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('team notes', () => {
  it.each([
    ['en', 1, 'Team note · hidden from the client'],
    ['en', 2, 'Team notes · hidden from the client'],
    ['ru', 1, 'Заметка команды · скрыта от клиента'],
    ['ru', 2, 'Заметки команды · скрыты от клиента'],
  ])('%s: %i note(s) headed %j', (language, n, title) => {
    show(Array.from({ length: n }, (_, i) => note(`n${i}`)), {}, language);
    expect(screen.getByRole('region', { name: title })).toBeTruthy();
  });

  it('marks "@" and a mentioned label, the longest label first; others stay plain', () => {
    const { container } = show([note('n1', { text: 'ask @Anna Lee and @Anna, not @Ivan', mentions: ['u1', 'u2'] })]);
    expect([...container.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['@Anna Lee', '@Anna']);
    expect(container.querySelector('.note-text')!.textContent).toBe('ask @Anna Lee and @Anna, not @Ivan');
  });

  it('draws markup as text and hands only http(s) links out', () => {
    const open = vi.spyOn(desktop, 'openExternal').mockResolvedValue(true);
    const { container } = show([note('n1', { text: '<img src=x onerror="fetch(\'/canary\')"> javascript:alert(1) https://velmor.test/a.', mentions: [] })]);
    expect(container.querySelectorAll('img, script')).toHaveLength(0);
    const anchors = [...container.querySelectorAll('a')];
    expect(anchors.map((a) => a.getAttribute('href'))).toEqual(['https://velmor.test/a']);
    fireEvent.click(anchors[0]!);
    expect(open).toHaveBeenCalledWith('https://velmor.test/a');
  });

  it('author, time, deleted notes struck through; delete only on the member\'s own live note and with the right', () => {
    const mine = note('mine');
    const theirs = note('theirs', { author_id: 'u3' });
    const gone = note('gone', { deleted: true, text: 'was here' });
    const { container, onDelete, rerender } = show([mine, theirs, gone]);
    const rows = [...container.querySelectorAll('article')];
    expect(within(rows[1]!).getByText('Ivan')).toBeTruthy();
    expect(rows[0]!.querySelector('time')!.getAttribute('dateTime')).toBe(mine.created_at);
    expect(within(rows[2]!).getByText('Note deleted')).toBeTruthy();
    expect(rows[2]!.querySelector('s')!.textContent).toBe('was here');
    const buttons = screen.getAllByRole('button', { name: 'Delete note' });
    expect(buttons).toHaveLength(1);
    expect(rows[0]!.contains(buttons[0]!)).toBe(true);
    fireEvent.click(buttons[0]!);
    expect(onDelete).toHaveBeenCalledWith(mine);
    rerender(
      <I18nProvider env={envOf('en')}>
        <NotesView notes={[mine]} me="u1" label={() => 'Anna'} highlight="mine" canDelete={false} onDelete={onDelete} />
      </I18nProvider>,
    );
    expect(screen.queryByRole('button', { name: 'Delete note' })).toBeNull();
    expect(container.querySelector('[data-note-id="mine"]')!.classList.contains('note-highlight')).toBe(true);
  });
});
