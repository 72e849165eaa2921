// Query keys of the inbox, all under the project's key.

import { projectKey } from '../../core/query';
import type { Filter } from './types';

const m = (pid: string, ...rest: unknown[]) => projectKey(pid, 'messaging', ...rest);

export const inboxKeys = {
  lists: (pid: string) => m(pid, 'conversations'),
  list: (pid: string, filter: Filter) => m(pid, 'conversations', filter),
  conversation: (pid: string, id: string) => m(pid, 'conversation', id),
  conversations: (pid: string) => m(pid, 'conversation'),
  messages: (pid: string, id: string) => m(pid, 'messages', id),
  feeds: (pid: string) => m(pid, 'messages'),
  around: (pid: string, id: string, at: string) => m(pid, 'messages-around', id, at),
  notes: (pid: string, id: string) => m(pid, 'notes', id),
  allNotes: (pid: string) => m(pid, 'notes'),
  scheduled: (pid: string, id: string, state = 'scheduled') => m(pid, 'scheduled', id, state),
  scheduledAll: (pid: string, id: string) => m(pid, 'scheduled', id),
  allScheduled: (pid: string) => m(pid, 'scheduled'),
  approvalPolicy: (pid: string) => m(pid, 'approval'),
  scheduledQueue: (pid: string) => m(pid, 'scheduled-queue'),
  scheduledQueueOf: (pid: string, state: string) => m(pid, 'scheduled-queue', state),
  versions: (pid: string, id: string, messageId: string) => m(pid, 'versions', id, messageId),
  link: (pid: string, messageId: string, attachmentId: string, variant: string) =>
    m(pid, 'link', messageId, attachmentId, variant),
  linksOf: (pid: string, messageId: string, attachmentId: string) => m(pid, 'link', messageId, attachmentId),
  peerPhoto: (pid: string, id: string) => m(pid, 'peer-photo', id),
  templates: (pid: string) => m(pid, 'templates'),
  search: (pid: string, text: string) => m(pid, 'search', text),
  allSearch: (pid: string) => m(pid, 'search'),
  tagDirectory: (pid: string) => m(pid, 'tags'),
  waTemplates: (pid: string, accountId: string) => projectKey(pid, 'channels', 'templates', accountId),
  contact: (pid: string, id: string) => projectKey(pid, 'crm', 'contact', id),
  contacts: (pid: string) => projectKey(pid, 'crm', 'contact'),
  contactFields: (pid: string) => projectKey(pid, 'crm', 'fields', 'contact'),
  deals: (pid: string, id: string) => projectKey(pid, 'crm', 'deals', { conversation: id }),
  pipelines: (pid: string) => projectKey(pid, 'crm', 'pipelines'),
  flows: (pid: string) => projectKey(pid, 'automation', 'flows'),
  runs: (pid: string, id: string) => projectKey(pid, 'automation', 'runs', { conversation: id }),
  run: (pid: string, id: string) => projectKey(pid, 'automation', 'conversation-run', id),
  runsAll: (pid: string) => projectKey(pid, 'automation', 'conversation-run'),
  speech: (pid: string) => projectKey(pid, 'speech', 'settings'),
  presence: (pid: string) => projectKey(pid, 'routing', 'presence'),
  live: (pid: string) => projectKey(pid, 'analytics', 'live'),
  queue: (pid: string) => m(pid, 'queue'),
};

/** A filter with every part present. */
export function filterOf(filter: Partial<Filter> & { tab: Filter['tab'] }): Filter {
  return { tab: filter.tab, status: filter.status ?? null, tag: filter.tag ?? null, contact: filter.contact ?? null };
}
