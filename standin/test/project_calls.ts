// A fresh state per test with the inbox's pushes caught, and API calls in p1 as a member.

import { afterEach, beforeEach } from 'node:test';
import { handleApi } from '../src/api.js';
import { setInboxPush, type Frame } from '../src/inbox/feed.js';
import { State } from '../src/state.js';

export interface ProjectCalls {
  state(): State;
  frames(): Frame[];
  call(user: string, method: string, path: string, body?: unknown, query?: Record<string, string | number>): { status: number; body: any };
}

export function projectCalls(): ProjectCalls {
  let state: State;
  let frames: Frame[];
  let previous: (frame: Frame) => void;
  const tokens = new Map<string, string>();
  beforeEach(() => {
    state = new State();
    tokens.clear();
    frames = [];
    previous = setInboxPush((frame) => frames.push(frame));
  });
  afterEach(() => setInboxPush(previous));
  return {
    state: () => state,
    frames: () => frames,
    call(user, method, path, body, query = {}) {
      let token = tokens.get(user);
      if (!token) tokens.set(user, (token = state.issueToken(user, 'p1')));
      const search = new URLSearchParams();
      for (const [name, value] of Object.entries(query)) search.set(name, String(value));
      const reply = handleApi({
        method, path: `/v1/projects/p1${path}`, query: search, headers: { authorization: `Bearer ${token}` },
        body: Buffer.from(body === undefined ? '' : JSON.stringify(body)),
      }, state);
      return { status: reply.status, body: typeof reply.body === 'string' ? JSON.parse(reply.body) : reply.body as any };
    },
  };
}
