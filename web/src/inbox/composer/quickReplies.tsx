// Quick replies: the project's templates, picked from the "/" list in the field or from the button's
// searchable list.

import { useQuery } from '@tanstack/react-query';
import { useRef, useState, type KeyboardEvent } from 'react';
import { api } from '../../core/api';
import { navigate } from '../../core/navigation';
import { usePermissions } from '../../core/permissions';
import { IconButton, Input, Popover } from '../../kit';
import { inboxKeys } from '../data/keys';
import { useComposerText } from './messages';

export interface QuickReply {
  id: string;
  title: string;
  text: string;
  team_id: string | null;
}

export const TEMPLATES_STALE_MS = 60_000;
export const SLASH_LIMIT = 30;

function templatesOf(answer: unknown): QuickReply[] {
  const list = Array.isArray(answer) ? answer : answer && typeof answer === 'object' && Array.isArray((answer as { templates?: unknown }).templates)
    ? (answer as { templates: unknown[] }).templates : [];
  return list.filter((t): t is Record<string, unknown> => !!t && typeof t === 'object' && typeof (t as { id?: unknown }).id === 'string')
    .map((t) => ({
      id: t.id as string,
      title: typeof t.title === 'string' ? t.title : '',
      text: typeof t.text === 'string' ? t.text : '',
      team_id: typeof t.team_id === 'string' ? t.team_id : null,
    }));
}

export function useTemplates(pid: string, enabled = true) {
  return useQuery({
    queryKey: inboxKeys.templates(pid),
    queryFn: async ({ signal }) => templatesOf(await api.messaging.list_templates({ project_id: pid }, { signal })),
    enabled,
    staleTime: TEMPLATES_STALE_MS,
  });
}

/** Templates whose title or text holds the typed part, without case; at most `limit`. */
export function matchTemplates(list: readonly QuickReply[], typed: string, limit = Infinity): QuickReply[] {
  const query = typed.toLowerCase();
  return list.filter((t) => t.title.toLowerCase().includes(query) || t.text.toLowerCase().includes(query)).slice(0, limit);
}

export function QuickRepliesButton({ pid, teamName, onPick }: {
  pid: string;
  teamName(id: string): string;
  onPick(text: string): void;
}) {
  const t = useComposerText();
  const [open, setOpen] = useState(false);
  return (
    <Popover open={open} onOpenChange={setOpen} label={t.t('quick.title')} width={360}
      content={(close) => <QuickReplyList pid={pid} teamName={teamName} onPick={(text) => { close(); onPick(text); }} />}>
      <IconButton icon="bubble" label={t.t('quick.title')} />
    </Popover>
  );
}

function QuickReplyList({ pid, teamName, onPick }: { pid: string; teamName(id: string): string; onPick(text: string): void }) {
  const t = useComposerText();
  const permissions = usePermissions();
  const templates = useTemplates(pid);
  const [search, setSearch] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const all = templates.data ?? [];
  const found = matchTemplates(all, search);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && found[0]) {
      event.preventDefault();
      onPick(found[0].text);
    }
  };
  return (
    <div className="composer-quick">
      <Input ref={input} type="search" size="sm" icon="search" aria-label={t.t('quick.search')} placeholder={t.t('quick.search')}
        value={search} onChangeText={setSearch} onKeyDown={onKeyDown} />
      <div className="composer-quick-list">
        {templates.isSuccess && all.length === 0 && <div className="composer-quick-empty">{t.t('quick.none')}</div>}
        {all.length > 0 && found.length === 0 && <div className="composer-quick-empty">{t.t('quick.nothing')}</div>}
        {found.map((reply) => (
          <button key={reply.id} type="button" className="composer-quick-item" onClick={() => onPick(reply.text)}>
            <span className="composer-quick-head">
              <strong>{reply.title}</strong>
              <span>{reply.team_id ? t.t('quick.team', { name: teamName(reply.team_id) }) : t.t('quick.shared')}</span>
            </span>
            <span className="composer-quick-text">{reply.text}</span>
          </button>
        ))}
      </div>
      {permissions.has('chats.templates.manage') && (
        <a className="composer-quick-manage" href={`/projects/${pid}/settings/templates`} onClick={(event) => {
          event.preventDefault();
          navigate(`/projects/${pid}/settings/templates`);
        }}>{t.t('quick.manage')}</a>
      )}
    </div>
  );
}
