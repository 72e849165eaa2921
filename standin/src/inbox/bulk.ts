// POST /_control/inbox/bulk {project_id, total}: grows a project's inbox to `total` conversations of
// the sample's kind, for benchmarks of long lists. Quiet: the lists learn of them by reading. Answers
// the count and the conversation with the longest feed (for the feed benchmark).

import { json, problem, type Reply } from '../reply.js';
import type { State } from '../state.js';
import { seedInbox } from './seed.js';

export const BULK_MAX = 20_000;

export function bulkControl(state: State, input: Record<string, unknown>): Reply {
  const total = input.total;
  if (typeof total !== 'number' || !Number.isInteger(total) || total < 0 || total > BULK_MAX) {
    return problem(400, 'bad_request', `total is a whole number up to ${BULK_MAX}`);
  }
  const model = state.inbox(typeof input.project_id === 'string' ? input.project_id : 'p1');
  const missing = total - model.conversations.size;
  // A seed of its own, so that the new ids never meet the sample's.
  if (missing > 0) seedInbox(model, { seed: 7_000 + model.conversations.size, conversations: missing, long: [], start: state.now() });
  let longest: string | null = null;
  for (const [id, messages] of model.messages) {
    if (longest === null || messages.length > model.messages.get(longest)!.length) longest = id;
  }
  return json({ conversations: model.conversations.size, longest });
}
