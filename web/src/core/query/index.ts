// The query layer: the shared cache, writes with idempotency keys, cursor lists.

export { useAction } from './action';
export type { ActionOperation, ActionOptions } from './action';
export {
  clearOnSignOut, connectQueryEnv, createQueryClient, meKey, projectKey, queryClient, removeProjectQueries,
} from './client';
export type { KeyService, QueryEnv } from './client';
export { blockingError, cursorFromField, cursorFromLast, mergePages, useCursorList, useLoadMore } from './cursor';
export type { CursorList, CursorListOptions, PagedQuery } from './cursor';
