// "edited": for members who may see deleted content, the message's earlier texts.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { api } from '../../core/api';
import { useFormat } from '../../core/i18n';
import { Popover, Spinner } from '../../kit';
import { inboxKeys } from '../data/keys';
import type { Where } from './attachments';
import { useMessageText } from './messages';

export const VERSIONS_STALE_MS = 30_000;

interface Version {
  version_at: string;
  text: string | null;
}

function versionsQuery(where: Where) {
  return {
    queryKey: inboxKeys.versions(where.pid, where.cid, where.messageId),
    queryFn: async ({ signal }: { signal: AbortSignal }) => {
      const answer: unknown = await api.messaging.message_versions({ project_id: where.pid, conversation_id: where.cid, message_id: where.messageId }, { signal });
      const list = Array.isArray(answer) ? answer : answer && typeof answer === 'object' && Array.isArray((answer as { versions?: unknown }).versions)
        ? (answer as { versions: unknown[] }).versions : [];
      return list.filter((v): v is Version => !!v && typeof v === 'object' && typeof (v as Version).version_at === 'string');
    },
    staleTime: VERSIONS_STALE_MS,
    retry: false,
  };
}

function VersionList({ where }: { where: Where }) {
  const t = useMessageText();
  const format = useFormat();
  const versions = useQuery(versionsQuery(where));
  if (versions.isPending) return <Spinner size={16} />;
  if (versions.isError) return <div className="msg-muted">{t.t('file.unavailable')}</div>;
  if (versions.data.length === 0) return <div className="msg-muted">{t.t('versions.none')}</div>;
  return (
    <ol className="msg-versions">
      {versions.data.map((v, i) => (
        <li key={`${v.version_at}-${i}`}>
          <div className="msg-versions-head">{t.t(i === 0 ? 'versions.original' : 'versions.edit')} · {format.dateTime(v.version_at)}</div>
          <div className={v.text ? 'msg-versions-text' : 'msg-muted'}>{v.text ?? t.t('versions.noText')}</div>
        </li>
      ))}
    </ol>
  );
}

export function Versions({ where }: { where: Where }) {
  const t = useMessageText();
  const qc = useQueryClient();
  return (
    <Popover label={t.t('versions.title')} width={340} content={<><div className="msg-card-title">{t.t('versions.title')}</div><VersionList where={where} /></>}>
      <button type="button" className="msg-link-button" onPointerEnter={() => void qc.prefetchQuery(versionsQuery(where))}>{t.t('edited')}</button>
    </Popover>
  );
}
